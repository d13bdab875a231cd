#pragma once
// The program's own application table over the real widgets, and where the initial view
// draws a given text, so scripted pointer events can hit it.
#include <optional>
#include <string_view>

#include "app/program.hpp"
#include "platform/gfx/geometry.hpp"

namespace quarnel::runner::testing {

using app::QuarnelApp;

// The centre of the first text run equal to `text` in the initial state's frame at 800x600.
std::optional<gfx::Point> locate_text(std::string_view text);

} // namespace quarnel::runner::testing
