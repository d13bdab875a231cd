#pragma once
// The widgets' input events (toolkit events), in logical pixels.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/base/input.hpp"
#include "platform/gfx/geometry.hpp"

namespace quarnel::ui {

// The shared input vocabulary, as the widgets see it.
using input::Character;
using input::Key;
using input::KeyLocation;
using input::Modifiers;
using input::MouseButton;
using input::NamedKey;
using input::Unidentified;

namespace window_ev {
struct Moved { std::int32_t x = 0; std::int32_t y = 0; };
struct Resized { std::uint32_t width = 0; std::uint32_t height = 0; };
struct CloseRequested {};
struct Focused {};
struct Unfocused {};
struct FileHovered { std::string path; };
struct FileDropped { std::string path; };
struct FilesHoveredLeft {};
// The window is being redrawn; carries the monotonic time of the redraw.
struct RedrawRequested { std::chrono::steady_clock::time_point now; };
} // namespace window_ev
using WindowEvent =
    std::variant<window_ev::Moved, window_ev::Resized, window_ev::CloseRequested, window_ev::Focused,
                 window_ev::Unfocused, window_ev::FileHovered, window_ev::FileDropped,
                 window_ev::FilesHoveredLeft, window_ev::RedrawRequested>;

namespace mouse_ev {
struct CursorEntered {};
struct CursorLeft {};
struct CursorMoved { gfx::Point position; };
struct ButtonPressed { MouseButton button; };
struct ButtonReleased { MouseButton button; };
struct WheelScrolled { bool in_lines = true; float x = 0.0f; float y = 0.0f; };
} // namespace mouse_ev
using MouseEvent = std::variant<mouse_ev::CursorEntered, mouse_ev::CursorLeft, mouse_ev::CursorMoved,
                                mouse_ev::ButtonPressed, mouse_ev::ButtonReleased,
                                mouse_ev::WheelScrolled>;

namespace keyboard_ev {
struct KeyPressed {
  Key key = Unidentified{};
  KeyLocation location = KeyLocation::Standard;
  Modifiers modifiers;
  std::optional<std::string> text;
};
struct KeyReleased {
  Key key = Unidentified{};
  KeyLocation location = KeyLocation::Standard;
  Modifiers modifiers;
};
struct ModifiersChanged { Modifiers modifiers; };
} // namespace keyboard_ev
using KeyboardEvent =
    std::variant<keyboard_ev::KeyPressed, keyboard_ev::KeyReleased, keyboard_ev::ModifiersChanged>;

namespace touch_ev {
struct FingerPressed { std::uint64_t id = 0; gfx::Point position; };
struct FingerMoved { std::uint64_t id = 0; gfx::Point position; };
struct FingerLifted { std::uint64_t id = 0; gfx::Point position; };
struct FingerLost { std::uint64_t id = 0; gfx::Point position; };
} // namespace touch_ev
using TouchEvent = std::variant<touch_ev::FingerPressed, touch_ev::FingerMoved,
                                touch_ev::FingerLifted, touch_ev::FingerLost>;

using Event = std::variant<WindowEvent, MouseEvent, KeyboardEvent, TouchEvent>;

enum class Status : std::uint8_t { Ignored, Captured };

// The pointer as the widgets see it: at a logical point, or unavailable.
using Cursor = std::optional<gfx::Point>;

// What the widget under the pointer is doing, as drawing reports it; 0 is idle. The runner
// picks the window's pointer icon for each.
enum class MouseInteraction : std::uint8_t {
  Idle = 0, Pointer = 1, Grab = 2, Text = 3, Crosshair = 4, Working = 5, Grabbing = 6,
  ResizingHorizontally = 7, ResizingVertically = 8, NotAllowed = 9, ZoomIn = 10,
};

} // namespace quarnel::ui
