#pragma once
// The runner's orderly stops: one line on standard error, then the process ends at once
// with fatal_exit_status. Every stop of the program goes through here.
#include <string_view>

namespace quarnel::runner {

// Distinct from 1, which app_main uses for a start-up error the runner returns.
inline constexpr int fatal_exit_status = 2;

// Writes `line` and a line feed to standard error (a failed write is ignored) and ends
// the process without running destructors: the window system may be mid-call.
[[noreturn]] void fatal_stop(std::string_view line);

} // namespace quarnel::runner
