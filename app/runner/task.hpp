#pragma once
// The runner task and its event handler.
//
// runner_event_handler queues each loop event on the event channel, resumes the task once
// with the do-nothing waker, then hands the loop at most one control-flow request from the
// control channel; once the task has ended it asks the loop to exit. runner_task is a
// coroutine resumed once per event: it starts on the first event, then turns window events
// into toolkit events, feeds each batch to the interface in one go, applies the published
// messages, rebuilds, and draws and presents on redraw events.
//
// The application table App (see runner.hpp) supplies the State, Message and Interface
// types and the callbacks; the Interface is the widget library's UserInterface or a test's.
#include <any>
#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/runner/channel.hpp"
#include "app/runner/fatal.hpp"
#include "app/runner/graphics.hpp"
#include "app/runner/window_state.hpp"
#include "platform/base/clipboard.hpp"
#include "platform/gfx/compositor.hpp"
#include "platform/gfx/renderer.hpp"
#include "platform/ui/event.hpp"
#include "platform/ui/user_interface.hpp"
#include "platform/winsys/event_loop.hpp"

namespace quarnel::runner {

// ---- pieces that do not depend on the application ----

// A window event other than a close or redraw request, first recorded (what it changes in
// the record: size, scale, pointer, held modifiers), then converted into the toolkit event
// it becomes (none for some kinds) with the scale and modifiers as recorded. `window` is
// asked for its scale on a resize.
void record_window_event(WindowRecord& record, const winsys::WindowEventKind& event,
                         const winsys::Window& window);
std::optional<ui::Event> convert_window_event(const winsys::WindowEventKind& event, double scale,
                                              const winsys::HeldModifiers& held);

// The four modifiers the widgets see; the window system's other flags are dropped.
input::Modifiers reduce_modifiers(const winsys::HeldModifiers& m);

// The pointer icon that stands for what the widget under the pointer is doing.
input::CursorIcon cursor_icon_for(ui::MouseInteraction interaction);

// Background work: start-up work, follow-up work of updates, and subscriptions. This
// platform offers no kind of background work: a command holds no action and the
// application lists no subscription, so the executor (run_command) runs nothing, and the
// subscription tracker (track) starts empty and stays so, with nothing to hold.
struct CommandRuntime {
  winsys::LoopProxy proxy; // where finished work would report back

  template <class Subscriptions> void track(const Subscriptions&) {}
  void broadcast(const ui::Event&, ui::Status) const {}
};

template <class Command> void run_command(Command&&, bool& /*exit_requested*/) {}

// What the task needs from the platform beyond its inputs.
struct TaskServices {
  // The clipboard for the window's display; none means unavailable.
  std::function<std::unique_ptr<base::Clipboard>(const winsys::Window&)> connect_clipboard;
  std::function<winsys::Instant()> now = [] { return winsys::Clock::now(); };
};

template <class App> struct TaskInputs {
  typename App::State state;
  decltype(App::new_().command) startup;
  CommandRuntime runtime;
  winsys::LoopProxy proxy;
  GraphicsCompositor compositor;
  std::unique_ptr<gfx::Renderer> renderer;
  std::shared_ptr<winsys::Window> window;
  Receiver<winsys::LoopEvent> events;
  Sender<winsys::ControlFlow> control;
  bool show_window = true;
  bool exit_on_close = true;
  TaskServices services;
};

// The handler the event loop calls for every event.
class RunnerEventHandler {
public:
  RunnerEventHandler(PolledTask task, Waker waker, Sender<winsys::LoopEvent> events,
                     Receiver<winsys::ControlFlow> control)
      : task_(std::move(task)), waker_(waker), events_(std::move(events)), control_(std::move(control)) {}

  void operator()(winsys::LoopEvent&& event, winsys::LoopControl& loop);

private:
  PolledTask task_;
  Waker waker_;
  Sender<winsys::LoopEvent> events_;
  Receiver<winsys::ControlFlow> control_;
  bool control_closed_ = false; // once found closed, never looked at again
};

// The event loop's Handler is copyable; the handler itself is not, so it is shared.
winsys::Handler make_loop_handler(std::shared_ptr<RunnerEventHandler> handler);

// ---- the task ----

template <class App> PolledTask runner_task(TaskInputs<App> in) {
  using State = typename App::State;
  using Message = typename App::Message;
  using Interface = typename App::Interface;
  using Cache = decltype(std::declval<Interface&&>().into_cache());

  // Declared in the reverse of their release order, so that a task released unfinished
  // lets go of them in the same order as one that ends.
  std::optional<State> state(std::move(in.state));
  std::optional<GraphicsCompositor> compositor(std::move(in.compositor));
  std::unique_ptr<gfx::Renderer> renderer = std::move(in.renderer);
  std::optional<CommandRuntime> runtime(std::move(in.runtime));
  std::optional<winsys::LoopProxy> proxy(std::move(in.proxy));
  std::optional<Receiver<winsys::LoopEvent>> events(std::move(in.events));
  std::optional<Sender<winsys::ControlFlow>> control(std::move(in.control));
  std::shared_ptr<winsys::Window> window = std::move(in.window);
  const bool exit_on_close = in.exit_on_close;
  const TaskServices services = std::move(in.services);

  // Start.
  auto window_state = make_window_state<App>(*state, *window);
  std::uint64_t seen_geometry_version = 0;
  std::unique_ptr<base::Clipboard> clipboard =
      services.connect_clipboard ? services.connect_clipboard(*window) : nullptr;
  if (!clipboard) clipboard = std::make_unique<base::UnavailableClipboard>();
  Cache cache = Cache::empty(services.now); // the widgets read the runner's clock
  std::unique_ptr<gfx::Surface> surface = compositor->backend->create_surface(
      window, window_state.physical_size.width, window_state.physical_size.height);
  bool exit_requested = false;
  // A Wayland window shows with its first frame; only X11 is asked.
  if (in.show_window && window->backend() == winsys::Backend::X11) window->set_visible(true);
  run_command(std::move(in.startup), exit_requested);
  runtime->track(App::subscription(*state));
  std::vector<ui::Event> pending_events;
  std::vector<Message> pending_messages;
  std::vector<Message> applying; // the update step's working sequence; keeps its storage
  std::optional<Interface> built(
      Interface::build(App::view(*state), std::move(cache), *renderer, window_state.logical_size));
  ui::MouseInteraction cursor_interaction = ui::MouseInteraction::Idle;
  bool redraw_requested = false;

  auto request_redraw_once = [&] {
    if (redraw_requested) return;
    window->request_redraw();
    redraw_requested = true;
  };

  for (bool running = true; running;) {
    std::optional<winsys::LoopEvent> next = co_await events->recv();
    if (!next) {
      if (events->finished()) break;
      continue; // polled without a new event
    }
    winsys::LoopEvent& event = *next;

    if (auto* notice = std::get_if<winsys::le::NewEvents>(&event)) {
      if (std::holds_alternative<winsys::cause::Init>(notice->cause) ||
          std::holds_alternative<winsys::cause::ResumeTimeReached>(notice->cause))
        request_redraw_once();
    } else if (auto* user = std::get_if<winsys::le::UserEvent>(&event)) {
      if (auto* message = std::any_cast<Message>(&user->payload)) pending_messages.push_back(std::move(*message));
    } else if (auto* we = std::get_if<winsys::WindowEvent>(&event)) {
      if (std::holds_alternative<winsys::we::RedrawRequested>(we->event)) {
        // Redraw.
        const auto size = window_state.physical_size;
        if (size.width == 0 || size.height == 0) continue;
        if (window_state.geometry_version != seen_geometry_version) {
          built->relayout(*renderer, window_state.logical_size);
          compositor->backend->configure_surface(*surface, size.width, size.height);
          seen_geometry_version = window_state.geometry_version;
        }
        const ui::Event frame = ui::WindowEvent(ui::window_ev::RedrawRequested{services.now()});
        const auto fed = built->update(std::span<const ui::Event>(&frame, 1), window_state.cursor(), *renderer,
                                       *clipboard, pending_messages);
        winsys::ControlFlow flow = winsys::flow::Wait{};
        if (fed.state.kind == ui::InterfaceState::Kind::UpToDate) {
          if (fed.state.redraw == ui::Redraw::NextFrame) window->request_redraw();
          else if (fed.state.redraw == ui::Redraw::At) flow = winsys::flow::WaitUntil{fed.state.at};
        }
        control->send(flow); // dropped when the handler is gone
        runtime->broadcast(frame, ui::Status::Ignored);
        const ui::MouseInteraction interaction =
            built->draw(*renderer, *window_state.current_theme, window_state.text_color, window_state.cursor());
        redraw_requested = false;
        if (interaction != cursor_interaction) {
          window->set_cursor(cursor_icon_for(interaction));
          cursor_interaction = interaction;
        }
        auto presented = compositor->backend->present(*renderer, *surface, window_state.viewport(),
                                                      window_state.background_color);
        if (!presented) {
          if (presented.error() == gfx::PresentError::OutOfMemory) fatal_stop("OutOfMemory");
          window->request_redraw(); // timed out, outdated or lost: try the frame again
        }
      } else if (exit_on_close && std::holds_alternative<winsys::we::CloseRequested>(we->event)) {
        running = false; // dropped: nothing of it reaches the widgets
      } else {
        record_window_event(window_state, we->event, *window);
        if (auto converted = convert_window_event(we->event, window_state.effective_scale,
                                                  window_state.held_modifiers))
          pending_events.push_back(std::move(*converted));
      }
    } else if (std::holds_alternative<winsys::le::AboutToWait>(event)) {
      // End of a batch.
      if (pending_events.empty() && pending_messages.empty()) continue;
      auto fed = built->update(pending_events, window_state.cursor(), *renderer, *clipboard, pending_messages);
      for (std::size_t i = 0; i < pending_events.size(); ++i)
        runtime->broadcast(pending_events[i], i < fed.statuses.size() ? fed.statuses[i] : ui::Status::Ignored);
      pending_events.clear();
      if (fed.state.kind == ui::InterfaceState::Kind::Outdated || !pending_messages.empty()) {
        // No widget of the old tree exists while the state changes.
        Cache kept = std::move(*built).into_cache();
        built.reset();
        std::swap(applying, pending_messages);
        for (Message& message : applying) run_command(App::update(*state, std::move(message)), exit_requested);
        applying.clear();
        synchronize<App>(window_state, *state, *window);
        runtime->track(App::subscription(*state));
        built.emplace(Interface::build(App::view(*state), std::move(kept), *renderer, window_state.logical_size));
        if (exit_requested) break;
      }
      request_redraw_once();
    }
    // Everything else (resume, suspend, device events, loop exiting, memory warnings) is dropped.
  }

  // End: pending events and messages are not applied. Release in this order.
  built.reset();
  pending_messages = {};
  applying = {};
  pending_events = {};
  surface.reset();
  clipboard.reset();
  window_state.window_title = {};
  window_state.current_theme = {};
  window.reset();
  control.reset();
  events.reset();
  proxy.reset();
  runtime.reset();
  renderer.reset();
  compositor.reset();
  state.reset();
}

} // namespace quarnel::runner
