/*
 * Fills in the fixed window and renderer settings and starts the runner for QuarnelApp with them
 * on the given platform. Every window value written here matches the WindowSettings default, and
 * run_program builds both settings afresh on each call.
 */
#include "app/program.hpp"

#include <utility>

namespace quarnel::app {

runner::RunnerSettings runner_settings() {
  runner::RunnerSettings settings;
  runner::WindowSettings& window = settings.window;
  window.content_size = {800.0f, 600.0f};
  window.placement = runner::placement::SystemChosen{};
  window.minimum_size = std::nullopt;
  window.maximum_size = std::nullopt;
  window.show_at_start = true;
  window.user_resizable = false;
  window.decorated = true;
  window.transparent_surface = false;
  window.stacking = runner::WindowStacking::Ordinary;
  window.icon_image = std::nullopt;
  window.close_request_ends_run = true;
  window.desktop_app_id = "";
  return settings;
}

runner::RendererSettings renderer_settings() {
  runner::RendererSettings renderer;
  renderer.base_font = text::FontSpec{text::GenericFamily::SansSerif, 400, text::Stretch::Normal, text::Style::Normal};
  renderer.base_text_size = 16.0f;
  renderer.multisampling = std::nullopt; // antialiasing off
  return renderer;
}

std::expected<void, runner::RunError> run_program(const runner::Platform& platform) {
  // runner_start takes the runner settings by value and clears their font list after loading it,
  // so each call needs its own copy.
  return runner::runner_start<QuarnelApp>(runner_settings(), renderer_settings(), platform);
}

} // namespace quarnel::app
