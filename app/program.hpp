#pragma once
// What the program runs: its application table over the real widgets, and the fixed
// settings of its one window and of the renderer. main.cpp starts the runner with them on
// the real platform; tests read the settings and run the table on fakes.
#include <expected>

#include "app/runner/runner.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "app/view.hpp"
#include "platform/ui/user_interface.hpp"

namespace quarnel::app {

// The application table the runner drives.
struct QuarnelApp : Application {
  using Interface = ui::UserInterface<Message>;
  static WidgetTree view(const State& state) { return app::view(state); }
};

// One 800x600 window, placed by the display server, not resizable, decorated, shown by the
// runner task, ended by a close request, with an empty desktop id; no fonts of its own.
runner::RunnerSettings runner_settings();

// Sans-serif at normal weight, stretch and style, 16 logical pixels, no multisampling.
runner::RendererSettings renderer_settings();

// Runs QuarnelApp with both settings on `platform` until the event loop stops.
std::expected<void, runner::RunError> run_program(const runner::Platform& platform);

} // namespace quarnel::app
