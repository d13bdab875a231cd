#pragma once
// The program's own application table over the real widgets, and where the initial view
// draws a given text, so scripted pointer events can hit it.
#include <optional>
#include <string_view>

#include "app/state.hpp"
#include "app/view.hpp"
#include "platform/gfx/geometry.hpp"
#include "platform/ui/user_interface.hpp"

namespace quarnel::runner::testing {

struct QuarnelApp : app::Application {
  using Interface = ui::UserInterface<app::Message>;
  static app::WidgetTree view(const State& state) { return app::view(state); }
};

// The centre of the first text run equal to `text` in the initial state's frame at 800x600.
std::optional<gfx::Point> locate_text(std::string_view text);

} // namespace quarnel::runner::testing
