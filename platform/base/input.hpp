#pragma once
// The input vocabulary that the window-system layer reports and the widgets read: keys,
// modifiers, mouse buttons and pointer icons. Both layers use these types as they are; the
// runner converts only where the two mean different things (the widgets' mouse
// interaction against the window's pointer icon, the window system's extra modifiers).
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace quarnel::input {

// The named (non-character) keys, by their W3C key names.
#define QUARNEL_NAMED_KEYS(X)                                                                      \
  X(Alt) X(AltGraph) X(CapsLock) X(Control) X(Fn) X(NumLock) X(ScrollLock) X(Shift) X(Super)      \
  X(Enter) X(Tab) X(Space) X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp) X(End) X(Home)      \
  X(PageDown) X(PageUp) X(Backspace) X(Clear) X(Copy) X(Cut) X(Delete) X(Insert) X(Paste)         \
  X(Redo) X(Undo) X(Again) X(Cancel) X(ContextMenu) X(Escape) X(Execute) X(Find) X(Help)          \
  X(Pause) X(Select) X(PrintScreen) X(Power) X(Sleep) X(BrightnessDown) X(BrightnessUp)           \
  X(Eject) X(ModeChange) X(AudioVolumeDown) X(AudioVolumeUp) X(AudioVolumeMute)                   \
  X(MediaPlayPause) X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious) X(MediaSelect)           \
  X(BrowserBack) X(BrowserForward) X(BrowserHome) X(BrowserRefresh) X(BrowserSearch)              \
  X(BrowserStop) X(BrowserFavorites) X(LaunchMail) X(LaunchApplication1) X(LaunchApplication2)    \
  X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14)        \
  X(F15) X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24)

enum class NamedKey : std::uint16_t {
#define QUARNEL_X(name) name,
  QUARNEL_NAMED_KEYS(QUARNEL_X)
#undef QUARNEL_X
};

const char* named_key_name(NamedKey key);

// A logical key: named, a character key with its text, or unidentified (dead keys too).
struct Character {
  std::string text;
  friend bool operator==(const Character&, const Character&) = default;
};
struct Unidentified {
  friend bool operator==(const Unidentified&, const Unidentified&) = default;
};
using Key = std::variant<NamedKey, Character, Unidentified>;

enum class KeyLocation : std::uint8_t { Standard, Left, Right, Numpad };

// The modifier keys the widgets see. The window system reports more
// (winsys::HeldModifiers); the other flags never reach the widgets.
struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool logo = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct MouseButton {
  enum class Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
  Kind kind = Kind::Left;
  std::uint16_t other = 0; // the button's number when kind is Other
  friend bool operator==(const MouseButton&, const MouseButton&) = default;
};

// Pointer icons by their CSS cursor keywords.
enum class CursorIcon : std::uint8_t {
  Default, Pointer, Grab, Text, Crosshair, Progress, Grabbing, EwResize, NsResize, NotAllowed, ZoomIn,
};
// The number of icons: ZoomIn is the last.
inline constexpr std::size_t cursor_icon_count = static_cast<std::size_t>(CursorIcon::ZoomIn) + 1;

} // namespace quarnel::input
