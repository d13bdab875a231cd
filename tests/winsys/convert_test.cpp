// SDL event conversion on synthetic SDL events: no display involved.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/winsys/native.hpp"
#include "platform/winsys/sdl_convert.hpp"

using namespace quarnel::winsys;
using quarnel::winsys::sdl::EventConverter;
using quarnel::winsys::sdl::WindowGeometry;

namespace {

// The window id used by every event helper and checked by kind(); the fixture tracks this window.
constexpr std::uint32_t win = 7;

// The converter reads window geometry and modifier state through callbacks, so tests set geometry
// and mod_state directly and the converter picks them up when it next asks.
struct Fixture {
  std::map<std::uint32_t, WindowGeometry> geometry{{win, WindowGeometry{}}};
  std::uint16_t mod_state = 0;
  // An id that is not in the map yields nullopt.
  EventConverter converter{[this](std::uint32_t id) -> std::optional<WindowGeometry> {
                             auto it = geometry.find(id);
                             if (it == geometry.end()) return std::nullopt;
                             return it->second;
                           },
                           [this] { return mod_state; }};
  std::vector<LoopEvent> out;

  // Tracks the window with its current geometry; later geometry is compared against what was
  // tracked to find scale and size changes.
  Fixture() { converter.track_window(win, geometry[win]); }
  void feed(const SDL_Event& e) { converter.convert(e, out); }
  // flush emits whatever the converter is still holding, such as a key press waiting for text, and
  // checks the geometry; the output is then taken and left empty.
  std::vector<LoopEvent> batch() {
    converter.flush(out);
    return std::exchange(out, {});
  }
};

// Builds a keyboard event for win, with the state pressed for SDL_KEYDOWN and released otherwise.
SDL_Event key(std::uint32_t type, SDL_Keycode sym, std::uint16_t mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = win;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event text(const char* t, std::uint32_t window = win) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window;
  // strncpy leaves room for the terminator, and the zero-initialised event supplies it.
  std::strncpy(e.text.text, t, sizeof e.text.text - 1);
  return e;
}

SDL_Event window_event(std::uint8_t kind, int a = 0, int b = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = win;
  e.window.event = kind;
  e.window.data1 = a;
  e.window.data2 = b;
  return e;
}

// Unwraps a LoopEvent as a WindowEvent for win of kind T, recording a test failure when the
// variant or the window differs.
template <class T> const T& kind(const LoopEvent& e) {
  const auto* w = std::get_if<WindowEvent>(&e);
  EXPECT_NE(w, nullptr);
  EXPECT_EQ(w->window, win);
  const T* k = std::get_if<T>(&w->event);
  EXPECT_NE(k, nullptr) << "window event of another kind, index " << w->event.index();
  return *k;
}

} // namespace

TEST(SdlConvert, KeyPressCarriesTheTextThatFollowsIt) {
  Fixture f;
  f.feed(key(SDL_KEYDOWN, SDLK_a));
  EXPECT_TRUE(f.out.empty()) << "the press waits to see whether text follows";
  f.feed(text("a"));
  // The text joins the held press, so three SDL events give two: a press carrying "a" and a
  // release with no text.
  f.feed(key(SDL_KEYUP, SDLK_a));
  auto events = f.batch();
  ASSERT_EQ(events.size(), 2u);
  const auto& press = kind<we::KeyboardInput>(events[0]);
  EXPECT_EQ(press.state, ElementState::Pressed);
  EXPECT_EQ(press.logical_key, Key{Character{"a"}});
  EXPECT_EQ(press.text, std::optional<std::string>("a"));
  const auto& release = kind<we::KeyboardInput>(events[1]);
  EXPECT_EQ(release.state, ElementState::Released);
  EXPECT_EQ(release.text, std::nullopt);
}

TEST(SdlConvert, KeyWithoutTextIsReleasedByTheNextEventOrTheEndOfTheBatch) {
  Fixture f;
  f.feed(key(SDL_KEYDOWN, SDLK_LEFT));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = win;
  // A motion event releases the held Left press without text, ahead of its own CursorMoved.
  f.feed(motion);
  // The Right press, marked as a repeat, is still held when the batch ends, and flush emits it.
  f.feed(key(SDL_KEYDOWN, SDLK_RIGHT, 0, true));
  auto events = f.batch();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(kind<we::KeyboardInput>(events[0]).logical_key, Key{NamedKey::ArrowLeft});
  EXPECT_EQ(kind<we::KeyboardInput>(events[0]).text, std::nullopt);
  kind<we::CursorMoved>(events[1]);
  EXPECT_EQ(kind<we::KeyboardInput>(events[2]).logical_key, Key{NamedKey::ArrowRight});
  EXPECT_TRUE(kind<we::KeyboardInput>(events[2]).repeat);
}

TEST(SdlConvert, TextWithoutAKeyPressBecomesACharacterPress) {
  Fixture f;
  // Text with no held press becomes its own Character press carrying that text, one for each text
  // event.
  f.feed(text("é"));
  f.feed(text("ü"));
  auto events = f.batch();
  ASSERT_EQ(events.size(), 2u) << "two commits are two presses";
  EXPECT_EQ(kind<we::KeyboardInput>(events[0]).logical_key, Key{Character{"é"}});
  EXPECT_EQ(kind<we::KeyboardInput>(events[0]).text, std::optional<std::string>("é"));
  EXPECT_EQ(kind<we::KeyboardInput>(events[1]).text, std::optional<std::string>("ü"));
}

TEST(SdlConvert, ModifiersNoticeComesBeforeTheShiftedKeyAndOnlyOnChange) {
  Fixture f;
  // The Shift press changes the modifiers, so ModifiersChanged is emitted before the key itself.
  f.feed(key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT));
  f.feed(key(SDL_KEYDOWN, SDLK_b, KMOD_LSHIFT));
  f.feed(text("B"));
  f.feed(key(SDL_KEYUP, SDLK_b, KMOD_LSHIFT));
  f.feed(key(SDL_KEYUP, SDLK_LSHIFT, KMOD_NONE));
  auto events = f.batch();
  // Six events: modifiers on, Shift press, b press with text B, b release, modifiers off, Shift
  // release; the b release brings no notice because the modifiers did not change.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_TRUE(kind<we::ModifiersChanged>(events[0]).modifiers.shift);
  EXPECT_EQ(kind<we::KeyboardInput>(events[1]).logical_key, Key{NamedKey::Shift});
  EXPECT_EQ(kind<we::KeyboardInput>(events[1]).location, KeyLocation::Left);
  const auto& b = kind<we::KeyboardInput>(events[2]);
  EXPECT_EQ(b.logical_key, Key{Character{"b"}}) << "the key is the unshifted character";
  EXPECT_EQ(b.text, std::optional<std::string>("B"));
  EXPECT_TRUE(b.modifiers.shift);
  EXPECT_EQ(kind<we::KeyboardInput>(events[3]).state, ElementState::Released);
  EXPECT_EQ(kind<we::ModifiersChanged>(events[4]).modifiers, HeldModifiers{});
  EXPECT_EQ(kind<we::KeyboardInput>(events[5]).logical_key, Key{NamedKey::Shift});
}

TEST(SdlConvert, FocusChangesReportTheModifiers) {
  Fixture f;
  // Focus events read the modifiers from the mod_state callback: gaining focus reports the held
  // Ctrl after Focused, and losing focus reports none before Focused(false).
  f.mod_state = KMOD_LCTRL;
  f.feed(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
  f.feed(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
  auto events = f.batch();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(kind<we::Focused>(events[0]).focused);
  EXPECT_TRUE(kind<we::ModifiersChanged>(events[1]).modifiers.control);
  EXPECT_EQ(kind<we::ModifiersChanged>(events[2]).modifiers, HeldModifiers{});
  EXPECT_FALSE(kind<we::Focused>(events[3]).focused);
}

TEST(SdlConvert, PositionsAndSizesAreInPhysicalPixels) {
  Fixture f;
  // Wayland at output scale 2: SDL speaks in points, the window has twice as many pixels.
  f.geometry[win] = WindowGeometry{2.0, 2.0, {1000, 600}, 2.0};
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = win;
  motion.motion.x = 50;
  motion.motion.y = 25;
  f.feed(motion);
  f.feed(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 500, 300));
  f.feed(window_event(SDL_WINDOWEVENT_MOVED, -10, 20));
  auto events = f.batch();
  ASSERT_EQ(events.size(), 4u);
  const auto& moved = kind<we::CursorMoved>(events[0]);
  // Motion at 50,25 times the scale of 2 gives 100,50.
  EXPECT_EQ(moved.x, 100.0);
  EXPECT_EQ(moved.y, 50.0);
  // The tracked scale was 1: the size change reports the new scale first.
  EXPECT_EQ(kind<we::ScaleFactorChanged>(events[1]).scale_factor, 2.0);
  // The size reported is the geometry's 1000x600, not the 500x300 carried by the event.
  EXPECT_EQ(kind<we::Resized>(events[2]).size, (PhysicalSize{1000, 600}));
  // The move of -10,20 also scales by 2, to -20,40.
  EXPECT_EQ(kind<we::Moved>(events[3]).position, (PhysicalPosition{-20, 40}));
}

TEST(SdlConvert, ScaleChangeWithoutSizeEventIsFoundAtTheEndOfTheBatch) {
  Fixture f;
  f.geometry[win] = WindowGeometry{1.5, 1.5, {1200, 900}, 1.5};
  // With no SDL events at all, flush alone compares the geometry with what was tracked and reports
  // the scale, then the size.
  auto events = f.batch();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(kind<we::ScaleFactorChanged>(events[0]).scale_factor, 1.5);
  EXPECT_EQ(kind<we::Resized>(events[1]).size, (PhysicalSize{1200, 900}));
  EXPECT_TRUE(f.batch().empty()) << "reported once";
}

TEST(SdlConvert, TouchIsNormalisedToThePhysicalSize) {
  Fixture f;
  f.geometry[win] = WindowGeometry{2.0, 2.0, {1600, 1200}, 2.0};
  // Tracking the new geometry first means no scale or size change is found, which leaves only the
  // three touch events.
  f.converter.track_window(win, f.geometry[win]);
  const std::uint32_t types[] = {SDL_FINGERDOWN, SDL_FINGERMOTION, SDL_FINGERUP};
  const TouchPhase phases[] = {TouchPhase::Started, TouchPhase::Moved, TouchPhase::Ended};
  for (auto type : types) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.windowID = win;
    e.tfinger.fingerId = 42;
    e.tfinger.x = 0.25f;
    e.tfinger.y = 0.5f;
    f.feed(e);
  }
  // A mouse event SDL made up from the touch is not reported twice.
  SDL_Event fake{};
  fake.type = SDL_MOUSEBUTTONDOWN;
  fake.button.windowID = win;
  fake.button.which = SDL_TOUCH_MOUSEID;
  f.feed(fake);
  auto events = f.batch();
  ASSERT_EQ(events.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const auto& t = kind<we::Touch>(events[i]);
    EXPECT_EQ(t.phase, phases[i]);
    EXPECT_EQ(t.id, 42u);
    // Touch x of 0.25 times 1600 is 400, and y of 0.5 times 1200 is 600.
    EXPECT_EQ(t.x, 400.0);
    EXPECT_EQ(t.y, 600.0);
  }
}

TEST(SdlConvert, MouseButtonsWheelAndWindowNotices) {
  Fixture f;
  struct Case { std::uint8_t sdl; MouseButton expected; };
  // Buttons beyond X2 are kept as Other with their number, here 9.
  const Case buttons[] = {{SDL_BUTTON_LEFT, {MouseButton::Kind::Left, 0}}, {SDL_BUTTON_MIDDLE, {MouseButton::Kind::Middle, 0}},
                          {SDL_BUTTON_RIGHT, {MouseButton::Kind::Right, 0}}, {SDL_BUTTON_X1, {MouseButton::Kind::Back, 0}},
                          {SDL_BUTTON_X2, {MouseButton::Kind::Forward, 0}}, {9, {MouseButton::Kind::Other, 9}}};
  for (const auto& c : buttons) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = win;
    e.button.button = c.sdl;
    f.feed(e);
  }
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = win;
  wheel.wheel.preciseX = 0.5f;
  wheel.wheel.preciseY = -2.0f;
  // The flipped direction negates both axes, so 0.5,-2 becomes -0.5,2, reported in lines.
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  f.feed(wheel);
  f.feed(window_event(SDL_WINDOWEVENT_CLOSE));
  f.feed(window_event(SDL_WINDOWEVENT_ENTER));
  f.feed(window_event(SDL_WINDOWEVENT_LEAVE));
  // EXPOSED adds no event to the batch; it is collected for take_exposed.
  f.feed(window_event(SDL_WINDOWEVENT_EXPOSED));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // SDL_QUIT gives no window event, so the ten events are six buttons, the wheel, close, enter and
  // leave.
  f.feed(quit);
  auto events = f.batch();
  ASSERT_EQ(events.size(), 10u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kind<we::MouseInput>(events[i]).button, buttons[i].expected);
  const auto& w = kind<we::MouseWheel>(events[6]);
  EXPECT_TRUE(w.in_lines);
  EXPECT_EQ(w.x, -0.5);
  EXPECT_EQ(w.y, 2.0);
  kind<we::CloseRequested>(events[7]);
  kind<we::CursorEntered>(events[8]);
  kind<we::CursorLeft>(events[9]);
  EXPECT_EQ(f.converter.take_exposed(), std::vector<std::uint32_t>{win}) << "an expose is a redraw request";
}

TEST(SdlConvert, EventsOfUntrackedWindowsAreDropped) {
  Fixture f;
  // Once the window is forgotten, its key, text and window events all yield nothing.
  f.converter.forget_window(win);
  f.feed(key(SDL_KEYDOWN, SDLK_a));
  f.feed(text("a"));
  f.feed(window_event(SDL_WINDOWEVENT_CLOSE));
  EXPECT_TRUE(f.batch().empty());
}

TEST(SdlConvert, UserEventsCarryTheirPayloadInOrder) {
  Fixture f;
  const std::uint32_t user = SDL_USEREVENT + 3;
  // User events of the registered type are turned into payloads by the callback, and nullopt drops
  // the event.
  f.converter.set_user_events(user, [](const SDL_UserEvent& e) -> std::optional<std::any> {
    if (e.code == 0) return std::nullopt; // payload already gone
    return std::any(e.code);
  });
  f.feed(key(SDL_KEYDOWN, SDLK_a));
  for (int code : {5, 0}) {
    SDL_Event e{};
    e.type = user;
    e.user.code = code;
    f.feed(e);
  }
  // The user event releases the held key press first, so the order is the key, then payload 5;
  // code 0 is dropped.
  auto events = f.batch();
  ASSERT_EQ(events.size(), 2u);
  kind<we::KeyboardInput>(events[0]);
  ASSERT_TRUE(std::holds_alternative<le::UserEvent>(events[1]));
  EXPECT_EQ(std::any_cast<int>(std::get<le::UserEvent>(events[1]).payload), 5);
}

TEST(SdlKeys, NamedKeyTable) {
  struct Case { SDL_Keycode sdl; Key key; KeyLocation location; };
  // Keypad keys keep their character but report the Numpad location, and keycodes with no table
  // entry, including ones under SDLK_SCANCODE_MASK, become Unidentified.
  const Case cases[] = {
      {SDLK_RETURN, NamedKey::Enter, KeyLocation::Standard},
      {SDLK_KP_ENTER, NamedKey::Enter, KeyLocation::Numpad},
      {SDLK_BACKSPACE, NamedKey::Backspace, KeyLocation::Standard},
      {SDLK_ESCAPE, NamedKey::Escape, KeyLocation::Standard},
      {SDLK_SPACE, NamedKey::Space, KeyLocation::Standard},
      {SDLK_TAB, NamedKey::Tab, KeyLocation::Standard},
      {SDLK_DELETE, NamedKey::Delete, KeyLocation::Standard},
      {SDLK_RCTRL, NamedKey::Control, KeyLocation::Right},
      {SDLK_LALT, NamedKey::Alt, KeyLocation::Left},
      {SDLK_RGUI, NamedKey::Super, KeyLocation::Right},
      {SDLK_HOME, NamedKey::Home, KeyLocation::Standard},
      {SDLK_F24, NamedKey::F24, KeyLocation::Standard},
      {SDLK_APPLICATION, NamedKey::ContextMenu, KeyLocation::Standard},
      {SDLK_AUDIOPLAY, NamedKey::MediaPlayPause, KeyLocation::Standard},
      {SDLK_KP_7, Character{"7"}, KeyLocation::Numpad},
      {SDLK_KP_PLUS, Character{"+"}, KeyLocation::Numpad},
      {SDLK_z, Character{"z"}, KeyLocation::Standard},
      {SDLK_SLASH, Character{"/"}, KeyLocation::Standard},
      {0xE9, Character{"é"}, KeyLocation::Standard},
      {SDLK_UNKNOWN, Unidentified{}, KeyLocation::Standard},
      {SDLK_SCANCODE_MASK | 400, Unidentified{}, KeyLocation::Standard},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sdl::key_from_sdl(c.sdl), c.key) << "keycode " << c.sdl;
    EXPECT_EQ(sdl::location_from_sdl(c.sdl), c.location) << "keycode " << c.sdl;
  }
}

TEST(SdlKeys, EveryNamedKeyHasItsOwnName) {
  std::map<std::string, int> seen;
// For each named key, counts its name and checks that it matches the enumerator's spelling; the
// loop after it then requires each name to appear exactly once.
#define QUARNEL_X(name) ++seen[named_key_name(NamedKey::name)]; EXPECT_STREQ(named_key_name(NamedKey::name), #name);
  QUARNEL_NAMED_KEYS(QUARNEL_X)
#undef QUARNEL_X
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
}

TEST(SdlKeys, ModifierFlags) {
  // Shift from either side sets shift, GUI sets logo, CAPS sets caps_lock and MODE sets alt_graph;
  // no Ctrl, Alt or NUM bit is given.
  const HeldModifiers m = sdl::modifiers_from_sdl(KMOD_RSHIFT | KMOD_LGUI | KMOD_CAPS | KMOD_MODE);
  EXPECT_TRUE(m.shift);
  EXPECT_FALSE(m.control);
  EXPECT_FALSE(m.alt);
  EXPECT_TRUE(m.logo);
  EXPECT_TRUE(m.caps_lock);
  EXPECT_FALSE(m.num_lock);
  EXPECT_TRUE(m.alt_graph);
}

TEST(X11Scale, XftDpiText) {
  struct Case { const char* text; double scale; };
  // The scale is dpi divided by 96, so 144 gives 1.5; zero, negative, non-numeric, missing and NaN
  // text all fall back to 1.
  const Case cases[] = {{"96", 1.0}, {"192", 2.0}, {"144.0", 1.5}, {"0", 1.0}, {"-96", 1.0}, {"abc", 1.0}, {nullptr, 1.0}, {"nan", 1.0}};
  for (const auto& c : cases) EXPECT_EQ(native::x11::scale_from_dpi_text(c.text), c.scale) << (c.text ? c.text : "(unset)");
}
