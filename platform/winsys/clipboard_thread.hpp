#pragma once
// The clipboard workers' threads: the standard 2 MiB stack, an optional name, joinable or
// detached.
#include <cstddef>
#include <functional>
#include <optional>
#include <pthread.h>

namespace quarnel::winsys {

inline constexpr std::size_t clipboard_worker_stack_bytes = std::size_t{2} << 20;

// Starts `body` on a new thread; none when the thread cannot be created. A detached thread
// gives back no handle worth joining. `name` (at most 15 bytes) labels it for debuggers.
std::optional<pthread_t> start_clipboard_thread(std::function<void()> body, const char* name,
                                                bool detached);

} // namespace quarnel::winsys
