#pragma once
// The runner: runner_start chooses the display server, creates the event loop, the hidden
// window and the graphics, builds the runner task and its handler, and runs the loop until
// it stops.
//
// It is written against an application table App, a type with:
//   State, Message (copyable), Interface (the widget library's UserInterface<Message> or a
//   test's), and the static callbacks
//   new_() -> {state, command}        title(state) -> std::string
//   theme(state) -> shared theme      style(state) -> callable(theme) -> {background_color, text_color}
//   scale_factor(state) -> double     subscription(state) -> subscriptions
//   view(state) -> root element       update(state&, Message) -> command
// and against a Platform: the window system, graphics back ends, fonts and clipboard,
// which tests replace with fakes.
#include <atomic>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "app/runner/channel.hpp"
#include "app/runner/environment.hpp"
#include "app/runner/fatal.hpp"
#include "app/runner/graphics.hpp"
#include "app/runner/settings.hpp"
#include "app/runner/task.hpp"
#include "app/runner/window_request.hpp"
#include "platform/text/font_system.hpp"
#include "platform/winsys/event_loop.hpp"

namespace quarnel::runner {

struct WindowCreationFailed {
  winsys::WindowError error;
};
struct GraphicsCreationFailed {
  GraphicsError error;
};
using RunError = std::variant<WindowCreationFailed, GraphicsCreationFailed>;

// "WindowCreationFailed(<the window system's text>)", "GraphicsCreationFailed(GraphicsAdapterNotFound)".
std::string describe(const RunError& error);

// Once per process: the process-wide mark, and whether this is the thread whose id is the
// process id.
bool claim_process_event_loop();
bool on_process_main_thread();

struct Platform {
  EnvLookup env = process_env;
  // Marks the event loop as created; false when it already was.
  std::function<bool()> claim_event_loop = claim_process_event_loop;
  std::function<bool()> on_main_thread = on_process_main_thread;
  std::function<std::expected<std::unique_ptr<winsys::EventLoop>, std::string>(winsys::Backend)> create_event_loop;
  GraphicsBackends graphics;
  std::function<std::shared_ptr<text::FontSystem>()> font_system;
  TaskServices task;
};

// The real window system, graphics, fonts and clipboard (app/runner/system_platform.cpp).
Platform system_platform();

// Reading the desktop's font configuration takes milliseconds; it runs on a helper thread
// while the display connection and the window are made, and the renderer takes the result.
// Without a thread it runs when the result is asked for. Invalid when there is no factory.
std::future<std::shared_ptr<text::FontSystem>> start_font_system(
    const std::function<std::shared_ptr<text::FontSystem>()>& make);

// Returns once the event loop has stopped (success, whatever stopped it), or earlier with
// the error when the window or the graphics cannot be created. Stops the program when no
// event loop can be created.
template <class App>
std::expected<void, RunError> runner_start(RunnerSettings settings, const RendererSettings& renderer_settings,
                                           const Platform& platform) {
  if (!platform.claim_event_loop())
    fatal_stop("Create event loop: an event loop was already created in this process");
  if (!platform.on_main_thread()) fatal_stop("Create event loop: the event loop must be created on the main thread");
  auto backend = choose_backend(platform.env);
  if (!backend) fatal_stop("Create event loop: " + backend.error());
  std::future<std::shared_ptr<text::FontSystem>> fonts = start_font_system(platform.font_system);
  auto created = platform.create_event_loop(*backend);
  if (!created) fatal_stop("Create event loop: " + created.error());

  // Locals are declared in the reverse of their release order on a failed start.
  std::unique_ptr<winsys::EventLoop> loop = std::move(*created);
  winsys::LoopProxy task_proxy = loop->make_proxy();
  CommandRuntime runtime{loop->make_proxy()};
  auto [state, startup] = App::new_();
  const bool show_window = settings.window.show_at_start;
  const bool exit_on_close = settings.window.close_request_ends_run;

  const std::string title = App::title(state);
  const auto monitor = loop->primary_monitor();
  auto made = loop->create_window(build_window_request(settings.window, title, monitor));
  if (!made) return std::unexpected(RunError(WindowCreationFailed{std::move(made.error())}));
  std::shared_ptr<winsys::Window> window = std::move(*made);

  auto compositor = create_compositor(renderer_settings, window, platform.graphics, platform.env);
  if (!compositor) return std::unexpected(RunError(GraphicsCreationFailed{compositor.error()}));
  std::unique_ptr<gfx::Renderer> renderer =
      create_renderer(*compositor, fonts.valid() ? fonts.get() : nullptr);
  for (const auto& font : settings.fonts) renderer->fonts().load_font(std::span<const std::byte>(font));
  settings.fonts.clear();

  auto [event_tx, event_rx] = make_channel<winsys::LoopEvent>();
  auto [control_tx, control_rx] = make_channel<winsys::ControlFlow>();
  PolledTask task = runner_task<App>(TaskInputs<App>{
      std::move(state), std::move(startup), std::move(runtime), std::move(task_proxy), std::move(*compositor),
      std::move(renderer), std::move(window), std::move(event_rx), std::move(control_tx), show_window,
      exit_on_close, platform.task});
  winsys::Handler handler = make_loop_handler(std::make_shared<RunnerEventHandler>(
      std::move(task), noop_waker(), std::move(event_tx), std::move(control_rx)));

  if (loop->backend() == winsys::Backend::X11) {
    loop->run(handler);
  } else {
    while (loop->pump(handler) == winsys::PumpStatus::Continue) {
    }
  }
  loop->sync_display(); // the last requests reach the server; a failure is of no interest now
  // The handler (with the task and all it still owns) goes before the loop.
  handler = nullptr;
  loop.reset();
  return {};
}

} // namespace quarnel::runner
