#pragma once
// Turning SDL's events into loop events. Plain code over SDL_Event values, so it runs (and is
// tested) without a display: the loop hands in each window's geometry through a lookup.
#include <SDL.h>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/winsys/events.hpp"

namespace quarnel::winsys::sdl {

// One to one, SDL keycode to named key; none for character keys and unknown ones.
std::optional<NamedKey> named_key_from_sdl(SDL_Keycode keycode);
// Named, else the key's character (keypad keys by the character they type), else unidentified.
Key key_from_sdl(SDL_Keycode keycode);
KeyLocation location_from_sdl(SDL_Keycode keycode);
HeldModifiers modifiers_from_sdl(std::uint16_t mod);
// The Unicode code point as UTF-8; empty for surrogates and values past U+10FFFF.
std::string utf8_from_code_point(std::uint32_t cp);

// What the converter needs to know about a window to turn SDL's units into physical pixels.
struct WindowGeometry {
  double ratio_x = 1.0;     // physical pixels per SDL window coordinate
  double ratio_y = 1.0;
  PhysicalSize physical;    // the inner size in physical pixels
  double scale_factor = 1.0;
};

// Stateful: it holds a key press back until it knows whether text follows, and remembers the
// held modifiers and each window's last reported scale and size.
class EventConverter {
public:
  using GeometryLookup = std::function<std::optional<WindowGeometry>(std::uint32_t sdl_window_id)>;
  // The payload of a user event of ours, taken out of the side queue; none for a bare wake.
  using PayloadTaker = std::function<std::optional<std::any>(const SDL_UserEvent&)>;
  using ModState = std::function<std::uint16_t()>;

  EventConverter(GeometryLookup geometry, ModState mod_state = {});

  // Events of `user_type` go through `take_payload`; others of SDL's user range are dropped.
  void set_user_events(std::uint32_t user_type, PayloadTaker take_payload);

  // Starts tracking a window (events of untracked windows are dropped).
  void track_window(std::uint32_t sdl_window_id, const WindowGeometry& geometry);
  void forget_window(std::uint32_t sdl_window_id);

  // Appends what `event` turns into. A key press may stay held until the next call or flush().
  void convert(const SDL_Event& event, std::vector<LoopEvent>& out);
  // Ends a batch: releases a held key press, then reports windows whose scale or physical size
  // changed without SDL saying so (a Wayland output scale change keeps the size in points).
  void flush(std::vector<LoopEvent>& out);

  // Windows whose expose SDL reported since the last call (an expose asks for a redraw).
  std::vector<std::uint32_t> take_exposed();

  const HeldModifiers& held_modifiers() const { return held_; }

private:
  struct Tracked {
    double scale_factor = 1.0;
    PhysicalSize physical;
  };
  struct HeldPress {
    std::uint32_t window = 0;
    we::KeyboardInput input;
  };

  void release_held(std::vector<LoopEvent>& out);
  void update_modifiers(std::uint32_t window, const HeldModifiers& mods, std::vector<LoopEvent>& out);
  void window_event(const SDL_WindowEvent& event, std::vector<LoopEvent>& out);
  void key_event(const SDL_KeyboardEvent& event, std::vector<LoopEvent>& out);
  void text_event(const SDL_TextInputEvent& event, std::vector<LoopEvent>& out);
  std::optional<WindowGeometry> geometry_of(std::uint32_t window) const;

  GeometryLookup geometry_;
  ModState mod_state_;
  std::uint32_t user_type_ = 0; // 0: no user events registered
  PayloadTaker take_payload_;
  std::map<std::uint32_t, Tracked> windows_;
  std::optional<HeldPress> held_press_;
  HeldModifiers held_;
  std::vector<std::uint32_t> exposed_;
};

} // namespace quarnel::winsys::sdl
