/*
 * Translates window-system events into toolkit events and drives the runner coroutine from the
 * event loop. record_window_event updates the WindowRecord first, and convert_window_event then
 * maps the same event into a ui::Event using the recorded scale and held modifiers, dividing
 * physical coordinates by that scale. RunnerEventHandler queues each loop event, resumes the task
 * once, ends the loop when the task finishes, and forwards at most one control-flow request per
 * event. make_loop_handler wraps the handler in a copyable callable.
 */
#include "app/runner/task.hpp"

#include <cmath>
#include <limits>

#include "platform/gfx/overloaded.hpp"

namespace quarnel::runner {
namespace {

using gfx::Overloaded;

// Rounded half away from zero, held in the i32 range; NaN becomes 0.
std::int32_t round_to_i32(double v) {
  // Example: 2.5 becomes 3 and -2.5 becomes -3; values at or beyond either limit return that
  // limit, so the final cast never sees an out-of-range value.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::uint32_t round_to_u32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // Any negative result, including -0.0 from rounding -0.4, clamps to 0.
  if (r <= 0.0) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

gfx::Point logical_point(double x, double y, double s) {
  // Physical to logical: x 300 at scale 1.5 gives 200; the division is done in double before
  // narrowing to float.
  return {static_cast<float>(x / s), static_cast<float>(y / s)};
}

} // namespace

// The widgets' four are the base of what the window system reports; the rest is cut off.
input::Modifiers reduce_modifiers(const winsys::HeldModifiers& m) {
  return static_cast<const input::Modifiers&>(m);
}

void record_window_event(WindowRecord& record, const winsys::WindowEventKind& event, const winsys::Window& window) {
  namespace we = winsys::we;
  // Only the six kinds listed change the record; every other kind falls to the generic lambda and
  // leaves it untouched.
  std::visit(Overloaded{
                 [&](const we::Resized& e) {
                   // The scale is rebuilt from the window's current factor times the recorded
                   // application factor, not taken from the record.
                   record.remake_geometry(e.size, window.scale_factor() * record.app_scale_factor);
                 },
                 [&](const we::ScaleFactorChanged& e) {
                   // The proposed size is not answered; the size stays.
                   record.remake_geometry(record.physical_size, e.scale_factor * record.app_scale_factor);
                 },
                 [&](const we::CursorMoved& e) { record.pointer_position = std::pair{e.x, e.y}; },
                 [&](const we::Touch& e) { record.pointer_position = std::pair{e.x, e.y}; },
                 [&](const we::CursorLeft&) { record.pointer_position.reset(); },
                 [&](const we::ModifiersChanged& e) { record.held_modifiers = e.modifiers; },
                 [](const auto&) {},
             },
             event);
}

// Kinds without a lambda here, including RedrawRequested, yield nullopt; the task handles redraws
// itself before it calls this.
std::optional<ui::Event> convert_window_event(const winsys::WindowEventKind& event, double s,
                                              const winsys::HeldModifiers& held) {
  namespace we = winsys::we;
  using R = std::optional<ui::Event>;
  auto window_event = [](auto e) -> R { return ui::Event(ui::WindowEvent(std::move(e))); };
  auto mouse_event = [](auto e) -> R { return ui::Event(ui::MouseEvent(std::move(e))); };
  auto keyboard_event = [](auto e) -> R { return ui::Event(ui::KeyboardEvent(std::move(e))); };
  auto touch_event = [](auto e) -> R { return ui::Event(ui::TouchEvent(std::move(e))); };
  return std::visit(
      Overloaded{
          [&](const we::Moved& e) {
            // Rounded per axis: a physical x of 301 at scale 2 gives 150.5, which becomes 151.
            return window_event(ui::window_ev::Moved{round_to_i32(e.position.x / s), round_to_i32(e.position.y / s)});
          },
          [&](const we::Resized& e) {
            // Negative or NaN quotients clamp to 0 through round_to_u32.
            return window_event(ui::window_ev::Resized{round_to_u32(e.size.width / s), round_to_u32(e.size.height / s)});
          },
          [&](const we::CloseRequested&) { return window_event(ui::window_ev::CloseRequested{}); },
          [&](const we::Focused& e) {
            return e.focused ? window_event(ui::window_ev::Focused{}) : window_event(ui::window_ev::Unfocused{});
          },
          [&](const we::HoveredFile& e) { return window_event(ui::window_ev::FileHovered{e.path}); },
          [&](const we::DroppedFile& e) { return window_event(ui::window_ev::FileDropped{e.path}); },
          [&](const we::HoveredFileCancelled&) { return window_event(ui::window_ev::FilesHoveredLeft{}); },
          [&](const we::KeyboardInput& e) {
            // Modifiers come from the last modifiers notice, never from the key event.
            const input::Modifiers mods = reduce_modifiers(held);
            // Only a press carries the key's text; a release sends just the key, its location and
            // the modifiers.
            if (e.state == winsys::ElementState::Pressed)
              return keyboard_event(ui::keyboard_ev::KeyPressed{e.logical_key, e.location, mods, e.text});
            return keyboard_event(ui::keyboard_ev::KeyReleased{e.logical_key, e.location, mods});
          },
          [&](const we::ModifiersChanged& e) {
            // Unlike key events, this uses the modifiers carried by the notice itself.
            return keyboard_event(ui::keyboard_ev::ModifiersChanged{reduce_modifiers(e.modifiers)});
          },
          [&](const we::CursorMoved& e) { return mouse_event(ui::mouse_ev::CursorMoved{logical_point(e.x, e.y, s)}); },
          [&](const we::CursorEntered&) { return mouse_event(ui::mouse_ev::CursorEntered{}); },
          [&](const we::CursorLeft&) { return mouse_event(ui::mouse_ev::CursorLeft{}); },
          [&](const we::MouseWheel& e) {
            // Pixel deltas stay physical.
            return mouse_event(ui::mouse_ev::WheelScrolled{e.in_lines, static_cast<float>(e.x), static_cast<float>(e.y)});
          },
          [&](const we::MouseInput& e) {
            if (e.state == winsys::ElementState::Pressed)
              return mouse_event(ui::mouse_ev::ButtonPressed{e.button});
            return mouse_event(ui::mouse_ev::ButtonReleased{e.button});
          },
          [&](const we::Touch& e) {
            const gfx::Point p = logical_point(e.x, e.y, s);
            // Started, Moved and Ended return directly; Cancelled, and any value outside the four
            // enumerators, falls through to FingerLost below.
            switch (e.phase) {
              case winsys::TouchPhase::Started: return touch_event(ui::touch_ev::FingerPressed{e.id, p});
              case winsys::TouchPhase::Moved: return touch_event(ui::touch_ev::FingerMoved{e.id, p});
              case winsys::TouchPhase::Ended: return touch_event(ui::touch_ev::FingerLifted{e.id, p});
              case winsys::TouchPhase::Cancelled: break;
            }
            return touch_event(ui::touch_ev::FingerLost{e.id, p});
          },
          [&](const auto&) -> R { return std::nullopt; },
      },
      event);
}

input::CursorIcon cursor_icon_for(ui::MouseInteraction interaction) {
  using enum ui::MouseInteraction;
  using Icon = input::CursorIcon;
  // One case per interaction; the names map one to one except Idle to Default, Working to Progress
  // and the two resize cases to the EW and NS icons.
  switch (interaction) {
    case Idle: return Icon::Default;
    case Pointer: return Icon::Pointer;
    case Grab: return Icon::Grab;
    case Text: return Icon::Text;
    case Crosshair: return Icon::Crosshair;
    case Working: return Icon::Progress;
    case Grabbing: return Icon::Grabbing;
    case ResizingHorizontally: return Icon::EwResize;
    case ResizingVertically: return Icon::NsResize;
    case NotAllowed: return Icon::NotAllowed;
    case ZoomIn: return Icon::ZoomIn;
  }
  return Icon::Default; // a code no widget reports
}

void RunnerEventHandler::operator()(winsys::LoopEvent&& event, winsys::LoopControl& loop) {
  if (loop.exiting()) return; // an ended task is never resumed
  // The event is queued before the task is resumed, so the recv the task is suspended on can see
  // it.
  events_.send(std::move(event));
  // A true poll means the coroutine has finished; the loop is then asked to exit with code 0 and
  // the control channel is not read.
  if (task_.poll(waker_)) {
    loop.exit(0);
    return;
  }
  if (control_closed_) return;
  std::optional<winsys::ControlFlow> flow;
  // Reads without blocking and takes at most one request per loop event; a closed channel sets
  // control_closed_ so later events skip this.
  switch (control_.try_recv(flow)) {
    case TryRecv::Item: loop.set_control_flow(std::move(*flow)); break;
    case TryRecv::Closed: control_closed_ = true; break;
    case TryRecv::Empty: break;
  }
}

winsys::Handler make_loop_handler(std::shared_ptr<RunnerEventHandler> handler) {
  // The lambda owns a shared pointer, so every copy of the Handler calls the same handler object.
  return [h = std::move(handler)](winsys::LoopEvent&& event, winsys::LoopControl& loop) { (*h)(std::move(event), loop); };
}

} // namespace quarnel::runner
