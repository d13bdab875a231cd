#pragma once
// A text input alone in a window, driven like the runner drives an interface: events are
// fed in batches, published texts become the next value, and the tree is rebuilt.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clipboard.hpp"
#include "platform/gfx/renderer.hpp"
#include "platform/text/font_system.hpp"
#include "platform/ui/user_interface.hpp"

namespace quarnel::ui::testing {

inline std::shared_ptr<text::FontSystem> test_fonts() {
  static const std::shared_ptr<text::FontSystem> fonts = [] {
    const std::vector<std::string> files = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                            "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
                                            "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
    return text::FontSystem::create_with_files(files);
  }();
  return fonts;
}

class FakeClipboard final : public base::Clipboard {
public:
  std::optional<std::string> content;
  std::optional<std::string> read() override { return content; }
  void write(std::string text) override { content = std::move(text); }
};

inline Event press() {
  return MouseEvent{mouse_ev::ButtonPressed{}};
}
inline Event release() {
  return MouseEvent{mouse_ev::ButtonReleased{}};
}
inline Event move_to(gfx::Point p) {
  return MouseEvent{mouse_ev::CursorMoved{p}};
}
inline Event key(NamedKey k, Modifiers m = {}) {
  return KeyboardEvent{keyboard_ev::KeyPressed{k, KeyLocation::Standard, m, std::nullopt}};
}
inline Event type(std::string text, Modifiers m = {}) {
  return KeyboardEvent{keyboard_ev::KeyPressed{Character{text}, KeyLocation::Standard, m, text}};
}
// Ctrl plus a letter: no text, as the window system reports shortcuts.
inline Event ctrl(const char* letter) {
  return KeyboardEvent{keyboard_ev::KeyPressed{Character{letter}, KeyLocation::Standard,
                                               Modifiers{.control = true}, std::nullopt}};
}
inline Event frame(std::chrono::steady_clock::time_point t) {
  return WindowEvent{window_ev::RedrawRequested{t}};
}
constexpr Modifiers shift{.shift = true};
constexpr Modifiers control{.control = true};
constexpr Modifiers control_shift{.shift = true, .control = true};

struct InputHarness {
  using UI = UserInterface<std::string>;
  // The input spans x = 250..550, y = 100..130.8 in an 800 x 600 window.
  static constexpr gfx::Rectangle box{250.0f, 100.0f, 300.0f, 30.8f};

  explicit InputHarness(std::string initial, base::Clipboard* board = nullptr)
      : value(std::move(initial)), clipboard_(board ? board : &clipboard) {
    rebuild();
  }
  InputHarness(const InputHarness&) = delete; // the interface reads `now` through `this`
  InputHarness& operator=(const InputHarness&) = delete;

  Element<std::string> make() const {
    auto input = text_input<std::string>("Search", value);
    input->on_input([](std::string s) { return s; }).width(Length::fixed(300.0f));
    auto column = ui::column<std::string>();
    column->width(Length::fill())
        .padding({100.0f, 0.0f, 0.0f, 0.0f})
        .align_items(Horizontal::Center);
    column->push(std::move(input));
    return column;
  }
  void rebuild() {
    InterfaceCache cache = ui ? std::move(*ui).into_cache() : InterfaceCache::empty([this] { return now; });
    ui.reset();
    ui.emplace(UI::build(make(), std::move(cache), renderer, {800.0f, 600.0f}));
  }
  // One batch; the pointer ends at `cursor`.
  UI::Update feed(std::vector<Event> events, Cursor cursor = std::nullopt) {
    std::vector<std::string> messages;
    UI::Update update = ui->update(events, cursor, renderer, *clipboard_, messages);
    for (std::string& m : messages) {
      published.push_back(m);
      value = std::move(m);
    }
    if (!messages.empty() || update.state.kind == InterfaceState::Kind::Outdated) rebuild();
    return update;
  }
  // The window x of the caret position at byte `offset` of the current value.
  float x_of(std::size_t offset) const {
    auto line = test_fonts()->shape(value, text::FontSpec{}, 16.0f);
    return box.x + 5.0f + text::FontSystem::caret_x(*line, offset);
  }
  void click_at(float x, std::size_t times = 1) {
    const gfx::Point p{x, box.y + 15.0f};
    std::vector<Event> events{move_to(p)};
    for (std::size_t i = 0; i < times; ++i) {
      events.push_back(press());
      events.push_back(release());
    }
    feed(events, p);
  }
  const TextInputState& state() const { return ui->tree().children.at(0).get<TextInputState>(); }

  std::shared_ptr<text::FontSystem> fonts = test_fonts();
  gfx::Renderer renderer{fonts, text::FontSpec{}, 16.0f};
  // What the widgets read as the time; tests move it.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  FakeClipboard clipboard;
  std::string value;
  std::vector<std::string> published;
  std::optional<UI> ui;

private:
  base::Clipboard* clipboard_;
};

} // namespace quarnel::ui::testing
