// The program entry: fixes the window and renderer settings, runs the runner, and turns
// its result into the exit status.
#include <unistd.h>

#include <expected>
#include <string>

#include "app/runner/runner.hpp"
#include "app/runner/settings.hpp"
#include "app/state.hpp"
#include "app/view.hpp"
#include "platform/ui/user_interface.hpp"

namespace quarnel::app {

// The application table the runner drives.
struct QuarnelApp : Application {
  using Interface = ui::UserInterface<Message>;
  static WidgetTree view(const State& state) { return app::view(state); }
};

std::expected<void, runner::RunError> app_main() {
  runner::RunnerSettings settings;
  settings.window.content_size = {800.0f, 600.0f};
  settings.window.placement = runner::placement::SystemChosen{};
  settings.window.minimum_size = std::nullopt;
  settings.window.maximum_size = std::nullopt;
  settings.window.show_at_start = true;
  settings.window.user_resizable = false;
  settings.window.decorated = true;
  settings.window.transparent_surface = false;
  settings.window.stacking = runner::WindowStacking::Ordinary;
  settings.window.icon_image = std::nullopt;
  settings.window.close_request_ends_run = true;
  settings.window.desktop_app_id = "";

  runner::RendererSettings renderer;
  renderer.base_font = text::FontSpec{text::GenericFamily::SansSerif, 400, text::Stretch::Normal, text::Style::Normal};
  renderer.base_text_size = 16.0f;
  renderer.multisampling = std::nullopt; // antialiasing off

  return runner::runner_start<QuarnelApp>(std::move(settings), renderer, runner::system_platform());
}

} // namespace quarnel::app

int main() {
  const auto result = quarnel::app::app_main();
  if (result) return 0;
  const std::string line = "Error: " + quarnel::runner::describe(result.error()) + "\n";
  // A failure to write the line is ignored.
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
  return 1;
}
