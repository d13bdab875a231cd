/*
 * Translates SDL2 events into the loop's LoopEvent values: key codes into logical keys and
 * locations, modifier bits into HeldModifiers, and window, mouse, touch and drop events into
 * window events in physical pixels. EventConverter keeps each tracked window's last reported scale
 * and size, the last reported modifiers, and one held-back key press, which waits for the next SDL
 * event so that following SDL_TEXTINPUT text can join it. Events for untracked windows, or whose
 * geometry lookup fails, are dropped. Callers track a window before its events arrive, pass every
 * SDL event to convert in order, and call flush at the end of a batch.
 */
#include "platform/winsys/sdl_convert.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/text/utf8.hpp"

namespace quarnel::winsys::sdl {

namespace {

// Several keycodes may share one NamedKey (left and right, keypad variants); location_from_sdl
// tells them apart.
struct NamedEntry {
  SDL_Keycode keycode;
  NamedKey key;
};

// SDL has no key for Fn, Redo or a separate mode switch; SDLK_MODE is what AltGr gives.
constexpr NamedEntry named_table[] = {
    {SDLK_LALT, NamedKey::Alt}, {SDLK_RALT, NamedKey::Alt}, {SDLK_MODE, NamedKey::AltGraph},
    {SDLK_CAPSLOCK, NamedKey::CapsLock}, {SDLK_LCTRL, NamedKey::Control}, {SDLK_RCTRL, NamedKey::Control},
    {SDLK_NUMLOCKCLEAR, NamedKey::NumLock}, {SDLK_SCROLLLOCK, NamedKey::ScrollLock},
    {SDLK_LSHIFT, NamedKey::Shift}, {SDLK_RSHIFT, NamedKey::Shift}, {SDLK_LGUI, NamedKey::Super},
    {SDLK_RGUI, NamedKey::Super}, {SDLK_RETURN, NamedKey::Enter}, {SDLK_RETURN2, NamedKey::Enter},
    {SDLK_KP_ENTER, NamedKey::Enter}, {SDLK_TAB, NamedKey::Tab}, {SDLK_KP_TAB, NamedKey::Tab},
    {SDLK_SPACE, NamedKey::Space}, {SDLK_KP_SPACE, NamedKey::Space}, {SDLK_DOWN, NamedKey::ArrowDown},
    {SDLK_LEFT, NamedKey::ArrowLeft}, {SDLK_RIGHT, NamedKey::ArrowRight}, {SDLK_UP, NamedKey::ArrowUp},
    {SDLK_END, NamedKey::End}, {SDLK_HOME, NamedKey::Home}, {SDLK_PAGEDOWN, NamedKey::PageDown},
    {SDLK_PAGEUP, NamedKey::PageUp}, {SDLK_BACKSPACE, NamedKey::Backspace},
    {SDLK_KP_BACKSPACE, NamedKey::Backspace}, {SDLK_CLEAR, NamedKey::Clear}, {SDLK_KP_CLEAR, NamedKey::Clear},
    {SDLK_CLEARAGAIN, NamedKey::Clear}, {SDLK_COPY, NamedKey::Copy}, {SDLK_CUT, NamedKey::Cut},
    {SDLK_DELETE, NamedKey::Delete}, {SDLK_INSERT, NamedKey::Insert}, {SDLK_PASTE, NamedKey::Paste},
    {SDLK_UNDO, NamedKey::Undo}, {SDLK_AGAIN, NamedKey::Again}, {SDLK_CANCEL, NamedKey::Cancel},
    {SDLK_APPLICATION, NamedKey::ContextMenu}, {SDLK_MENU, NamedKey::ContextMenu},
    {SDLK_ESCAPE, NamedKey::Escape}, {SDLK_EXECUTE, NamedKey::Execute}, {SDLK_FIND, NamedKey::Find},
    {SDLK_HELP, NamedKey::Help}, {SDLK_PAUSE, NamedKey::Pause}, {SDLK_SELECT, NamedKey::Select},
    {SDLK_PRINTSCREEN, NamedKey::PrintScreen}, {SDLK_SYSREQ, NamedKey::PrintScreen},
    {SDLK_POWER, NamedKey::Power}, {SDLK_SLEEP, NamedKey::Sleep},
    {SDLK_BRIGHTNESSDOWN, NamedKey::BrightnessDown}, {SDLK_BRIGHTNESSUP, NamedKey::BrightnessUp},
    {SDLK_EJECT, NamedKey::Eject}, {SDLK_VOLUMEDOWN, NamedKey::AudioVolumeDown},
    {SDLK_VOLUMEUP, NamedKey::AudioVolumeUp}, {SDLK_MUTE, NamedKey::AudioVolumeMute},
    {SDLK_AUDIOMUTE, NamedKey::AudioVolumeMute}, {SDLK_AUDIOPLAY, NamedKey::MediaPlayPause},
    {SDLK_AUDIOSTOP, NamedKey::MediaStop}, {SDLK_AUDIONEXT, NamedKey::MediaTrackNext},
    {SDLK_AUDIOPREV, NamedKey::MediaTrackPrevious}, {SDLK_MEDIASELECT, NamedKey::MediaSelect},
    {SDLK_AC_BACK, NamedKey::BrowserBack}, {SDLK_AC_FORWARD, NamedKey::BrowserForward},
    {SDLK_AC_HOME, NamedKey::BrowserHome}, {SDLK_AC_REFRESH, NamedKey::BrowserRefresh},
    {SDLK_AC_SEARCH, NamedKey::BrowserSearch}, {SDLK_AC_STOP, NamedKey::BrowserStop},
    {SDLK_AC_BOOKMARKS, NamedKey::BrowserFavorites}, {SDLK_MAIL, NamedKey::LaunchMail},
    {SDLK_COMPUTER, NamedKey::LaunchApplication1}, {SDLK_CALCULATOR, NamedKey::LaunchApplication2},
    {SDLK_F1, NamedKey::F1}, {SDLK_F2, NamedKey::F2}, {SDLK_F3, NamedKey::F3}, {SDLK_F4, NamedKey::F4},
    {SDLK_F5, NamedKey::F5}, {SDLK_F6, NamedKey::F6}, {SDLK_F7, NamedKey::F7}, {SDLK_F8, NamedKey::F8},
    {SDLK_F9, NamedKey::F9}, {SDLK_F10, NamedKey::F10}, {SDLK_F11, NamedKey::F11}, {SDLK_F12, NamedKey::F12},
    {SDLK_F13, NamedKey::F13}, {SDLK_F14, NamedKey::F14}, {SDLK_F15, NamedKey::F15},
    {SDLK_F16, NamedKey::F16}, {SDLK_F17, NamedKey::F17}, {SDLK_F18, NamedKey::F18},
    {SDLK_F19, NamedKey::F19}, {SDLK_F20, NamedKey::F20}, {SDLK_F21, NamedKey::F21},
    {SDLK_F22, NamedKey::F22}, {SDLK_F23, NamedKey::F23}, {SDLK_F24, NamedKey::F24},
};

// Lets keypad keycodes give the same Character as the main keys, so KP_7 and 7 both yield "7"
// while the location differs.
struct KeypadEntry {
  SDL_Keycode keycode;
  const char* text;
};

// Keypad keys carry the scancode mask in SDL; as keys they are the characters they type.
constexpr KeypadEntry keypad_table[] = {
    {SDLK_KP_0, "0"}, {SDLK_KP_1, "1"}, {SDLK_KP_2, "2"}, {SDLK_KP_3, "3"}, {SDLK_KP_4, "4"},
    {SDLK_KP_5, "5"}, {SDLK_KP_6, "6"}, {SDLK_KP_7, "7"}, {SDLK_KP_8, "8"}, {SDLK_KP_9, "9"},
    {SDLK_KP_PERIOD, "."}, {SDLK_KP_COMMA, ","}, {SDLK_KP_DIVIDE, "/"}, {SDLK_KP_MULTIPLY, "*"},
    {SDLK_KP_MINUS, "-"}, {SDLK_KP_PLUS, "+"}, {SDLK_KP_EQUALS, "="}, {SDLK_KP_EQUALSAS400, "="},
    {SDLK_KP_LEFTPAREN, "("}, {SDLK_KP_RIGHTPAREN, ")"}, {SDLK_KP_LEFTBRACE, "{"},
    {SDLK_KP_RIGHTBRACE, "}"}, {SDLK_KP_PERCENT, "%"}, {SDLK_KP_LESS, "<"}, {SDLK_KP_GREATER, ">"},
    {SDLK_KP_AMPERSAND, "&"}, {SDLK_KP_VERTICALBAR, "|"}, {SDLK_KP_COLON, ":"}, {SDLK_KP_HASH, "#"},
    {SDLK_KP_AT, "@"}, {SDLK_KP_EXCLAM, "!"}, {SDLK_KP_000, "000"}, {SDLK_KP_00, "00"},
};

// Keypad keycodes are scancodes with SDLK_SCANCODE_MASK set, so an unmasked keycode is never
// keypad. The ranges follow SDL's scancode order: KP_DIVIDE..KP_PERIOD is the main keypad block,
// KP_00..KP_HEXADECIMAL the extended keys.
bool is_keypad(SDL_Keycode keycode) {
  if (!(keycode & SDLK_SCANCODE_MASK)) return false;
  const auto scancode = static_cast<SDL_Scancode>(keycode & ~SDLK_SCANCODE_MASK);
  return (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD) ||
         scancode == SDL_SCANCODE_KP_EQUALS || scancode == SDL_SCANCODE_KP_COMMA ||
         scancode == SDL_SCANCODE_KP_EQUALSAS400 ||
         (scancode >= SDL_SCANCODE_KP_00 && scancode <= SDL_SCANCODE_KP_HEXADECIMAL);
}

// Converts a logical size to physical pixels per axis, rounding to nearest and clamping to
// 0..UINT32_MAX. E.g. 800x600 at ratio 1.5 gives 1200x900; 3 at ratio 0.5 gives 2, as lround
// rounds halves away from zero.
PhysicalSize scaled(double ratio_x, double ratio_y, std::int32_t w, std::int32_t h) {
  auto clamp_round = [](double v) -> std::uint32_t {
    // The negated comparison also sends NaN to 0.
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::lround(v));
  };
  return {clamp_round(w * ratio_x), clamp_round(h * ratio_y)};
}

// Rounds a scaled position to the nearest int32, saturating at the int32 limits; NaN, caught by r
// != r, gives 0. E.g. -10.5 becomes -11.
std::int32_t scaled_coord(double v) {
  const double r = std::round(v);
  if (!(r == r)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

} // namespace

// Linear search; the first matching entry wins.
std::optional<NamedKey> named_key_from_sdl(SDL_Keycode keycode) {
  for (const auto& entry : named_table)
    if (entry.keycode == keycode) return entry.key;
  return std::nullopt;
}

// Surrogates (0xD800 to 0xDFFF) and values above 0x10FFFF cannot be UTF-8, so they give an empty
// string.
std::string utf8_from_code_point(std::uint32_t cp) {
  std::string out;
  if ((cp < 0xD800 || cp > 0xDFFF) && cp <= 0x10FFFF) text::append_utf8(out, cp);
  return out;
}

// Named keys first, then the keypad table, then a plain keycode as a character. E.g. SDLK_a (0x61)
// gives Character "a", SDLK_KP_PLUS gives "+", and a masked keycode in neither table gives
// Unidentified.
Key key_from_sdl(SDL_Keycode keycode) {
  if (auto named = named_key_from_sdl(keycode)) return *named;
  for (const auto& entry : keypad_table)
    if (entry.keycode == keycode) return Character{entry.text};
  // Below the scancode mask a keycode is the code point the key types without modifiers.
  if (keycode > 0 && !(keycode & SDLK_SCANCODE_MASK) && keycode >= 0x20 && keycode != 0x7F) {
    std::string text = utf8_from_code_point(static_cast<std::uint32_t>(keycode));
    // Empty text means the code point was a surrogate or out of range.
    if (!text.empty()) return Character{std::move(text)};
  }
  return Unidentified{};
}

// Only the eight side-specific modifier keys get Left or Right; everything else, AltGr included,
// is Numpad when is_keypad says so, else Standard.
KeyLocation location_from_sdl(SDL_Keycode keycode) {
  switch (keycode) {
  case SDLK_LSHIFT: case SDLK_LCTRL: case SDLK_LALT: case SDLK_LGUI:
    return KeyLocation::Left;
  case SDLK_RSHIFT: case SDLK_RCTRL: case SDLK_RALT: case SDLK_RGUI:
    return KeyLocation::Right;
  default:
    return is_keypad(keycode) ? KeyLocation::Numpad : KeyLocation::Standard;
  }
}

// KMOD_SHIFT, KMOD_CTRL, KMOD_ALT and KMOD_GUI each cover both sides, so either key sets the flag.
HeldModifiers modifiers_from_sdl(std::uint16_t mod) {
  HeldModifiers m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.control = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.logo = (mod & KMOD_GUI) != 0;
  m.caps_lock = (mod & KMOD_CAPS) != 0;
  m.num_lock = (mod & KMOD_NUM) != 0;
  m.alt_graph = (mod & KMOD_MODE) != 0;
  return m;
}

// Either callback may be empty: geometry_of and flush then report nothing, and focus gain treats
// the mod state as 0.
EventConverter::EventConverter(GeometryLookup geometry, ModState mod_state)
    : geometry_(std::move(geometry)), mod_state_(std::move(mod_state)) {}

// A user_type of 0 leaves user events unrecognised.
void EventConverter::set_user_events(std::uint32_t user_type, PayloadTaker take_payload) {
  user_type_ = user_type;
  take_payload_ = std::move(take_payload);
}

// Records the starting geometry so that the first size event or flush reports only real
// differences; re-tracking an id overwrites its record.
void EventConverter::track_window(std::uint32_t id, const WindowGeometry& geometry) {
  windows_[id] = Tracked{geometry.scale_factor, geometry.physical};
}

// A held press for the window is discarded too, so it is never delivered after the window is
// forgotten.
void EventConverter::forget_window(std::uint32_t id) {
  windows_.erase(id);
  if (held_press_ && held_press_->window == id) held_press_.reset();
}

// Only tracked windows get a geometry; this check is what drops events for unknown windows.
std::optional<WindowGeometry> EventConverter::geometry_of(std::uint32_t window) const {
  if (!windows_.contains(window) || !geometry_) return std::nullopt;
  return geometry_(window);
}

// Hands over and empties the list; one id is added per EXPOSED event, so an id can appear more
// than once.
std::vector<std::uint32_t> EventConverter::take_exposed() { return std::exchange(exposed_, {}); }

// Emits the held press with whatever text has joined it so far, or none.
void EventConverter::release_held(std::vector<LoopEvent>& out) {
  if (!held_press_) return;
  out.emplace_back(WindowEvent{held_press_->window, std::move(held_press_->input)});
  held_press_.reset();
}

// held_ is one value for all windows, so a change is reported against the last set seen anywhere.
void EventConverter::update_modifiers(std::uint32_t window, const HeldModifiers& mods, std::vector<LoopEvent>& out) {
  if (mods == held_) return;
  held_ = mods;
  out.emplace_back(WindowEvent{window, we::ModifiersChanged{mods}});
}

void EventConverter::convert(const SDL_Event& event, std::vector<LoopEvent>& out) {
  // Text belongs to the key press held back just before it; anything else releases that press.
  if (event.type == SDL_TEXTINPUT) {
    text_event(event.text, out);
    return;
  }
  // Releasing first keeps order: e.g. KEYDOWN then MOUSEMOTION yields the KeyboardInput before the
  // CursorMoved, and a second KEYDOWN releases the first.
  release_held(out);

  switch (event.type) {
  case SDL_WINDOWEVENT:
    window_event(event.window, out);
    return;
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    key_event(event.key, out);
    return;
  case SDL_MOUSEMOTION: {
    if (event.motion.which == SDL_TOUCH_MOUSEID) return; // the touch itself is reported
    auto g = geometry_of(event.motion.windowID);
    if (!g) return;
    // Multiplies by the per-axis ratio without rounding; e.g. x 100 at ratio_x 2.0 gives 200.0.
    out.emplace_back(WindowEvent{event.motion.windowID, we::CursorMoved{event.motion.x * g->ratio_x, event.motion.y * g->ratio_y}});
    return;
  }
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    if (event.button.which == SDL_TOUCH_MOUSEID || !geometry_of(event.button.windowID)) return;
    MouseButton button;
    switch (event.button.button) {
    case SDL_BUTTON_LEFT: button.kind = MouseButton::Kind::Left; break;
    case SDL_BUTTON_MIDDLE: button.kind = MouseButton::Kind::Middle; break;
    case SDL_BUTTON_RIGHT: button.kind = MouseButton::Kind::Right; break;
    case SDL_BUTTON_X1: button.kind = MouseButton::Kind::Back; break;
    case SDL_BUTTON_X2: button.kind = MouseButton::Kind::Forward; break;
    // Any other button keeps SDL's number, e.g. button 6 becomes Other with 6.
    default: button = {MouseButton::Kind::Other, event.button.button}; break;
    }
    const auto state = event.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released;
    out.emplace_back(WindowEvent{event.button.windowID, we::MouseInput{state, button}});
    return;
  }
  case SDL_MOUSEWHEEL: {
    if (event.wheel.which == SDL_TOUCH_MOUSEID || !geometry_of(event.wheel.windowID)) return;
    // SDL marks values reported inverted; multiplying by -1 restores the unflipped sense.
    const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
    // SDL2 reports wheels in lines (Wayland's axis values are divided down to lines by SDL).
    out.emplace_back(WindowEvent{event.wheel.windowID,
                                 we::MouseWheel{true, flip * event.wheel.preciseX, flip * event.wheel.preciseY}});
    return;
  }
  case SDL_FINGERDOWN:
  case SDL_FINGERMOTION:
  case SDL_FINGERUP: {
    auto g = geometry_of(event.tfinger.windowID);
    if (!g) return;
    // SDL2 reports no cancelled phase, so Cancelled never comes from here.
    const auto phase = event.type == SDL_FINGERDOWN ? TouchPhase::Started
                       : event.type == SDL_FINGERUP ? TouchPhase::Ended
                                                    : TouchPhase::Moved;
    // SDL gives finger positions normalised to 0..1 of the window; e.g. x 0.5 across a 1200-pixel
    // width becomes 600.0.
    out.emplace_back(WindowEvent{event.tfinger.windowID,
                                 we::Touch{phase, static_cast<std::uint64_t>(event.tfinger.fingerId),
                                           event.tfinger.x * g->physical.width, event.tfinger.y * g->physical.height}});
    return;
  }
  case SDL_DROPFILE: {
    // Drops without a file name are ignored.
    if (!event.drop.file || !geometry_of(event.drop.windowID)) return;
    out.emplace_back(WindowEvent{event.drop.windowID, we::DroppedFile{event.drop.file}});
    return;
  }
  default:
    break;
  }

  // Checked after the switch because the registered type is a runtime value and cannot be a case
  // label. The event is consumed even when no payload comes back.
  if (user_type_ != 0 && event.type == user_type_) {
    if (take_payload_) {
      if (auto payload = take_payload_(event.user)) out.emplace_back(le::UserEvent{std::move(*payload)});
    }
    return;
  }
  // SDL_QUIT never ends the loop by itself; a close request comes per window. Everything
  // else (text editing, clipboard updates, keymap changes, ...) has no loop event.
}

// Needs both the record, holding the last reported scale and size, and the live lookup holding the
// current ones.
void EventConverter::window_event(const SDL_WindowEvent& event, std::vector<LoopEvent>& out) {
  auto tracked = windows_.find(event.windowID);
  if (tracked == windows_.end()) return;
  auto g = geometry_of(event.windowID);
  if (!g) return;
  const WindowId id = event.windowID;
  switch (event.event) {
  case SDL_WINDOWEVENT_SIZE_CHANGED: {
    // data1 and data2 are SDL's logical size; e.g. 800x600 with ratios of 1.25 gives 1000x750.
    const PhysicalSize size = scaled(g->ratio_x, g->ratio_y, event.data1, event.data2);
    // A scale change goes out before its Resized, with the new size as the suggested size.
    if (g->scale_factor != tracked->second.scale_factor) {
      tracked->second.scale_factor = g->scale_factor;
      out.emplace_back(WindowEvent{id, we::ScaleFactorChanged{g->scale_factor, size}});
    }
    tracked->second.physical = size;
    out.emplace_back(WindowEvent{id, we::Resized{size}});
    return;
  }
  case SDL_WINDOWEVENT_MOVED:
    out.emplace_back(WindowEvent{id, we::Moved{{scaled_coord(event.data1 * g->ratio_x), scaled_coord(event.data2 * g->ratio_y)}}});
    return;
  case SDL_WINDOWEVENT_CLOSE:
    out.emplace_back(WindowEvent{id, we::CloseRequested{}});
    return;
  case SDL_WINDOWEVENT_FOCUS_GAINED:
    out.emplace_back(WindowEvent{id, we::Focused{true}});
    // Reads the live state because keys may have changed while the focus was elsewhere; after a
    // focus loss held_ is empty, so any held modifier is reported again.
    update_modifiers(event.windowID, modifiers_from_sdl(mod_state_ ? mod_state_() : 0), out);
    return;
  case SDL_WINDOWEVENT_FOCUS_LOST:
    // Keys held while the focus goes are released as far as we are concerned.
    update_modifiers(event.windowID, HeldModifiers{}, out);
    out.emplace_back(WindowEvent{id, we::Focused{false}});
    return;
  case SDL_WINDOWEVENT_ENTER:
    out.emplace_back(WindowEvent{id, we::CursorEntered{}});
    return;
  case SDL_WINDOWEVENT_LEAVE:
    out.emplace_back(WindowEvent{id, we::CursorLeft{}});
    return;
  case SDL_WINDOWEVENT_EXPOSED:
    // Collected for take_exposed rather than turned into an event here.
    exposed_.push_back(event.windowID);
    return;
  default:
    return;
  }
}

void EventConverter::key_event(const SDL_KeyboardEvent& event, std::vector<LoopEvent>& out) {
  // Keys for untracked windows are dropped without updating the modifiers.
  if (!geometry_of(event.windowID)) return;
  const HeldModifiers mods = modifiers_from_sdl(event.keysym.mod);
  // Emitted before the key so that handlers see the new modifiers first.
  update_modifiers(event.windowID, mods, out);
  we::KeyboardInput input;
  input.logical_key = key_from_sdl(event.keysym.sym);
  input.location = location_from_sdl(event.keysym.sym);
  input.state = event.type == SDL_KEYDOWN ? ElementState::Pressed : ElementState::Released;
  input.physical_key = static_cast<std::uint32_t>(event.keysym.scancode);
  input.repeat = event.repeat != 0;
  input.modifiers = mods;
  // A press is held until the next SDL event. E.g. KEYDOWN a, TEXTINPUT "a", KEYUP a yields a
  // press with text "a" and then a release; without the text event the press goes out with no
  // text.
  if (input.state == ElementState::Pressed) {
    held_press_ = HeldPress{event.windowID, std::move(input)};
  } else {
    out.emplace_back(WindowEvent{event.windowID, std::move(input)});
  }
}

void EventConverter::text_event(const SDL_TextInputEvent& event, std::vector<LoopEvent>& out) {
  const std::string text(event.text);
  if (text.empty()) return;
  // Text for another window releases the held press first and stands alone.
  if (held_press_ && held_press_->window == event.windowID) {
    auto& input = held_press_->input;
    // Several text events for one key (a long compose result) join up.
    input.text = input.text ? *input.text + text : text;
    return;
  }
  release_held(out);
  if (!geometry_of(event.windowID)) return;
  // The whole text becomes the logical key; location stays Standard and physical_key 0.
  we::KeyboardInput input;
  input.logical_key = Character{text};
  input.text = text;
  // With no key to read modifiers from, the last reported set is used.
  input.modifiers = held_;
  // Text without a key of its own (an input method's commit) is a press that is never held:
  // a second text must not join it.
  out.emplace_back(WindowEvent{event.windowID, std::move(input)});
}

// Ends a batch: releases a press no text followed, then compares every tracked window's live
// geometry with its record and reports changes that arrived without a size event, scale before
// size as in window_event.
void EventConverter::flush(std::vector<LoopEvent>& out) {
  release_held(out);
  if (!geometry_) return;
  for (auto& [id, tracked] : windows_) {
    auto g = geometry_(id);
    if (!g) continue;
    if (g->scale_factor != tracked.scale_factor) {
      tracked.scale_factor = g->scale_factor;
      out.emplace_back(WindowEvent{id, we::ScaleFactorChanged{g->scale_factor, g->physical}});
    }
    if (g->physical != tracked.physical) {
      tracked.physical = g->physical;
      out.emplace_back(WindowEvent{id, we::Resized{g->physical}});
    }
  }
}

} // namespace quarnel::winsys::sdl
