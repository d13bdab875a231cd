#pragma once
// What the event loop delivers to its handler.
#include <any>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/base/input.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::winsys {

// The shared input vocabulary, as the window system reports it.
using input::Character;
using input::Key;
using input::KeyLocation;
using input::MouseButton;
using input::NamedKey;
using input::Unidentified;

// Held modifiers as the window system reports them: the four the widgets see, and the
// lock and AltGr states, which the runner drops.
struct HeldModifiers : input::Modifiers {
  bool caps_lock = false;
  bool num_lock = false;
  bool alt_graph = false;
  friend bool operator==(const HeldModifiers&, const HeldModifiers&) = default;
};

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

enum class ElementState : std::uint8_t { Pressed, Released };

enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

namespace we {
struct RedrawRequested {};
struct CloseRequested {};
struct Destroyed {};
struct Resized { PhysicalSize size; };
struct Moved { PhysicalPosition position; };
struct ScaleFactorChanged { double scale_factor = 1.0; PhysicalSize suggested_size; };
struct Focused { bool focused = false; };
struct KeyboardInput {
  Key logical_key = Unidentified{};
  KeyLocation location = KeyLocation::Standard;
  ElementState state = ElementState::Pressed;
  std::optional<std::string> text; // what the key produced, presses only
  std::uint32_t physical_key = 0;  // scancode
  bool repeat = false;
  bool synthetic = false;
  HeldModifiers modifiers;         // as the window system saw them with this key
};
struct ModifiersChanged { HeldModifiers modifiers; };
struct CursorMoved { double x = 0.0; double y = 0.0; }; // physical pixels
struct CursorEntered {};
struct CursorLeft {};
struct MouseWheel {
  bool in_lines = true;
  double x = 0.0; // lines, or physical pixels
  double y = 0.0;
};
struct MouseInput { ElementState state = ElementState::Pressed; MouseButton button; };
struct Touch { TouchPhase phase = TouchPhase::Started; std::uint64_t id = 0; double x = 0.0; double y = 0.0; };
struct HoveredFile { std::string path; };
struct DroppedFile { std::string path; };
struct HoveredFileCancelled {};
struct ThemeChanged {};
struct Occluded { bool occluded = false; };
struct Ime {};
} // namespace we

using WindowEventKind =
    std::variant<we::RedrawRequested, we::CloseRequested, we::Destroyed, we::Resized, we::Moved,
                 we::ScaleFactorChanged, we::Focused, we::KeyboardInput, we::ModifiersChanged,
                 we::CursorMoved, we::CursorEntered, we::CursorLeft, we::MouseWheel, we::MouseInput,
                 we::Touch, we::HoveredFile, we::DroppedFile, we::HoveredFileCancelled,
                 we::ThemeChanged, we::Occluded, we::Ime>;

struct WindowEvent {
  WindowId window = 0;
  WindowEventKind event;
};

namespace cause {
struct Init {};
struct WaitCancelled { Instant start; std::optional<Instant> requested_resume; };
struct ResumeTimeReached { Instant start; Instant requested_resume; };
struct Poll {};
} // namespace cause
using StartCause = std::variant<cause::Init, cause::WaitCancelled, cause::ResumeTimeReached, cause::Poll>;

namespace le {
struct NewEvents { StartCause cause; };
struct Resumed {};
struct Suspended {};
struct UserEvent { std::any payload; };
struct DeviceEvent {};
struct AboutToWait {}; // the end of a batch
struct LoopExiting {};
struct MemoryWarning {};
} // namespace le

using LoopEvent = std::variant<le::NewEvents, le::Resumed, le::Suspended, WindowEvent, le::UserEvent,
                               le::DeviceEvent, le::AboutToWait, le::LoopExiting, le::MemoryWarning>;

namespace flow {
struct Wait {};
struct WaitUntil { Instant deadline; };
struct Poll {};
} // namespace flow
using ControlFlow = std::variant<flow::Wait, flow::WaitUntil, flow::Poll>;

} // namespace quarnel::winsys
