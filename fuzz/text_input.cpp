// The search box fed arbitrary event sequences through the real view, the way the runner
// drives it: events in batches, published messages applied with update(), the tree rebuilt
// from the cache after each batch. After every batch the value is valid UTF-8, the caret
// and the selection lie on grapheme boundaries of the shown text, and the last published
// text is what the next view shows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sanitizer/lsan_interface.h>

#include "fuzz/utf8_check.hpp"
#include "app/state.hpp"
#include "app/view.hpp"
#include "platform/base/clipboard.hpp"
#include "platform/gfx/renderer.hpp"
#include "platform/text/font_system.hpp"
#include "platform/text/utf8.hpp"
#include "platform/ui/text_input_state.hpp"
#include "platform/ui/user_interface.hpp"

namespace {

using namespace quarnel;
using UI = ui::UserInterface<app::Message>;

[[noreturn]] void fail(const char* what, std::string_view value, std::size_t a = 0, std::size_t b = 0) {
  std::fprintf(stderr, "text_input: %s (%zu, %zu) value \"", what, a, b);
  for (const char c : value) std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\"\n");
  std::abort();
}

std::shared_ptr<text::FontSystem> fonts() {
  static const std::shared_ptr<text::FontSystem> system = [] {
    const std::vector<std::string> files = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                            "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
                                            "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
    return text::FontSystem::create_with_files(files);
  }();
  return system;
}

using quarnel::fuzz::valid_utf8;

using quarnel::text::append_utf8;

// Reads the fuzz input front to back; zeros once it runs out.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  bool empty() const { return size == 0; }
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

// Pieces that make graphemes of more than one code point.
constexpr const char* pieces[] = {"e\xcc\x81",                 // e + combining acute
                                  "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", // thumbs up, skin tone
                                  "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", // ZWJ family
                                  "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",             // flag
                                  "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7",         // conjunct
                                  "\xe6\x96\x87", "a", " ", "\xd7\xa9", "\xcc\x81"};

// Typed text as a window system delivers it: valid UTF-8 without control characters.
std::string typed(Reader& in) {
  std::string out;
  const int count = in.byte() % 4 + 1;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t kind = in.byte();
    if (kind < 128) {
      out += pieces[kind % std::size(pieces)];
      continue;
    }
    std::uint32_t cp = (static_cast<std::uint32_t>(in.byte()) << 16 | static_cast<std::uint32_t>(in.byte()) << 8 |
                        in.byte()) % 0x110000;
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'x';
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) cp += 0x300;
    append_utf8(out, cp);
  }
  return out;
}

// The clipboard: what it offers is set from the fuzz input (valid UTF-8 without NUL, as the
// clipboard promises; line breaks and tabs included), or nothing.
class FuzzClipboard final : public base::Clipboard {
public:
  std::optional<std::string> content;
  std::optional<std::string> read() override { return content; }
  void write(std::string text) override {
    if (!valid_utf8(text)) fail("copied text is not UTF-8", text);
    content = std::move(text);
  }
};

std::string clipboard_text(Reader& in) {
  std::string out;
  const int length = in.byte() % 16;
  for (int i = 0; i < length; ++i) {
    const std::uint8_t b = in.byte();
    if (b < 0x20) out += "\n\t\r a\xe2\x80\xa8"[b % 7];
    else if (b < 0x80) out += static_cast<char>(b);
    else out += pieces[b % std::size(pieces)];
  }
  // The line separator piece may have been cut: keep the text valid.
  return valid_utf8(out) ? out : std::string("x");
}

struct Located {
  ui::TextInputState* state = nullptr;
  gfx::Rectangle bounds;
};

Located find_input(ui::Tree& tree, const ui::layout::Node& node) {
  if (auto* s = dynamic_cast<ui::TextInputState*>(tree.state.get())) return {s, node.bounds};
  for (std::size_t i = 0; i < tree.children.size() && i < node.children.size(); ++i)
    if (Located found = find_input(tree.children[i], node.children[i]); found.state) return found;
  return {};
}

// The grapheme boundaries as the text layer sees them.
std::vector<std::uint32_t> boundaries(std::string_view text) {
  return fonts()->shape(text, text::FontSpec{}, 16.0f)->grapheme_boundaries;
}

bool on_boundary(const std::vector<std::uint32_t>& b, std::size_t offset) {
  for (const std::uint32_t x : b)
    if (x == offset) return true;
  return false;
}

void check_offsets(const ui::TextInputState& state, std::string_view shown) {
  const auto b = boundaries(shown);
  if (!on_boundary(b, state.caret)) fail("caret off a grapheme boundary", shown, state.caret);
  if (!on_boundary(b, state.anchor)) fail("anchor off a grapheme boundary", shown, state.anchor);
}

ui::Event key(ui::NamedKey k, ui::Modifiers m) {
  return ui::KeyboardEvent{ui::keyboard_ev::KeyPressed{k, ui::KeyLocation::Standard, m, std::nullopt}};
}

constexpr ui::NamedKey named[] = {ui::NamedKey::Backspace, ui::NamedKey::Delete,    ui::NamedKey::ArrowLeft,
                                  ui::NamedKey::ArrowRight, ui::NamedKey::Home,     ui::NamedKey::End,
                                  ui::NamedKey::ArrowUp,    ui::NamedKey::ArrowDown, ui::NamedKey::Enter,
                                  ui::NamedKey::Tab,        ui::NamedKey::Escape,   ui::NamedKey::Shift};

} // namespace

// Fonts and their fallback list load before the first input, out of the leak checker's
// sight: fontconfig links its character sets by offsets, which it cannot follow.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __lsan::ScopedDisabler not_tracked;
  fonts()->shape("a", text::FontSpec{}, 16.0f);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  app::AppState state = app::new_().state;
  gfx::Renderer renderer(fonts(), text::FontSpec{}, 16.0f);
  FuzzClipboard clipboard;
  const gfx::Size window{800.0f, 600.0f};
  // The widgets' clock: only the input moves it.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::optional<UI> ui(UI::build(app::view(state), ui::InterfaceCache::empty([&now] { return now; }), renderer, window));
  ui::Modifiers held;

  for (int batch = 0; batch < 64 && !in.empty(); ++batch) {
    const Located input = find_input(const_cast<ui::Tree&>(ui->tree()), ui->layout());
    const gfx::Rectangle box = input.state ? input.bounds : gfx::Rectangle{250.0f, 100.0f, 300.0f, 31.0f};
    const auto point = [&](std::uint8_t x) {
      return gfx::Point{box.x - 20.0f + (box.width + 40.0f) * static_cast<float>(x) / 255.0f, box.y + box.height / 2};
    };
    std::vector<ui::Event> events;
    std::optional<gfx::Point> cursor;
    std::vector<app::Message> injected;
    const int count = in.byte() % 8 + 1;
    for (int e = 0; e < count; ++e) {
      const std::uint8_t op = in.byte();
      const ui::Modifiers mods{.shift = (op & 0x10) != 0, .control = (op & 0x20) != 0};
      switch (op % 12) {
      case 0:
      case 1: {
        const std::string text = typed(in);
        events.push_back(ui::KeyboardEvent{ui::keyboard_ev::KeyPressed{ui::Character{text}, ui::KeyLocation::Standard,
                                                                       (op & 0x40) ? mods : held, text}});
        break;
      }
      case 2:
      case 3:
        events.push_back(key(named[in.byte() % std::size(named)], mods));
        break;
      case 4: {
        const char* letters[] = {"a", "c", "x", "v", "z", "A", "V"};
        events.push_back(ui::KeyboardEvent{ui::keyboard_ev::KeyPressed{
            ui::Character{letters[in.byte() % std::size(letters)]}, ui::KeyLocation::Standard,
            ui::Modifiers{.shift = (op & 0x10) != 0, .control = true}, std::nullopt}});
        break;
      }
      case 5:
        clipboard.content = (op & 0x10) ? std::nullopt : std::optional<std::string>(clipboard_text(in));
        break;
      case 6: { // one, two or three clicks at one place
        const gfx::Point p = point(in.byte());
        cursor = p;
        events.push_back(ui::MouseEvent{ui::mouse_ev::CursorMoved{p}});
        const int clicks = (op >> 4) % 3 + 1;
        for (int c = 0; c < clicks; ++c) {
          events.push_back(ui::MouseEvent{ui::mouse_ev::ButtonPressed{}});
          events.push_back(ui::MouseEvent{ui::mouse_ev::ButtonReleased{}});
        }
        break;
      }
      case 7: { // press, drag, maybe release
        const gfx::Point from = point(in.byte());
        const gfx::Point to = point(in.byte());
        events.push_back(ui::MouseEvent{ui::mouse_ev::CursorMoved{from}});
        events.push_back(ui::MouseEvent{ui::mouse_ev::ButtonPressed{}});
        events.push_back(ui::MouseEvent{ui::mouse_ev::CursorMoved{to}});
        if (op & 0x10) events.push_back(ui::MouseEvent{ui::mouse_ev::ButtonReleased{}});
        cursor = to;
        break;
      }
      case 8: // the pointer elsewhere: above the box, or off the window
        if (op & 0x10) {
          events.push_back(ui::MouseEvent{ui::mouse_ev::CursorLeft{}});
          cursor.reset();
        } else {
          const gfx::Point p{static_cast<float>(in.byte()) * 3.0f, static_cast<float>(in.byte()) * 2.0f};
          events.push_back(ui::MouseEvent{ui::mouse_ev::CursorMoved{p}});
          if (op & 0x20) events.push_back(ui::MouseEvent{ui::mouse_ev::ButtonPressed{}});
          cursor = p;
        }
        break;
      case 9:
        held = mods;
        events.push_back(ui::KeyboardEvent{ui::keyboard_ev::ModifiersChanged{held}});
        break;
      case 10: // time passes: frames, and clicks stop counting as double
        now += std::chrono::milliseconds(in.byte() * 8);
        events.push_back(ui::WindowEvent{ui::window_ev::RedrawRequested{now}});
        break;
      case 11:
        if (op & 0x10)
          injected.push_back(app::SwitchTab{(op & 0x20) ? app::Tab::Settings : app::Tab::Content});
        else if (op & 0x20)
          events.push_back(ui::WindowEvent{ui::window_ev::Unfocused{}});
        else
          events.push_back(ui::WindowEvent{ui::window_ev::Focused{}});
        break;
      }
    }

    std::vector<app::Message> messages;
    const UI::Update fed = ui->update(events, cursor, renderer, clipboard, messages);
    if (fed.statuses.size() != events.size()) fail("one status per event", state.input, fed.statuses.size(), events.size());

    // Before the rebuild: the widget shows what it last published.
    std::optional<std::string> last_text;
    for (const app::Message& m : messages)
      if (const auto* changed = std::get_if<app::InputChanged>(&m)) {
        if (!valid_utf8(changed->text)) fail("published text is not UTF-8", changed->text);
        last_text = changed->text;
      }
    if (const Located now_input = find_input(const_cast<ui::Tree&>(ui->tree()), ui->layout()); now_input.state) {
      const ui::TextInputState& s = *now_input.state;
      if (last_text && (!s.pending || *s.pending != *last_text)) fail("pending differs from the published text", *last_text);
      if (!last_text && s.pending) fail("pending text without a message", *s.pending);
      check_offsets(s, last_text ? *last_text : state.input);
    }
    ui->draw(renderer, *state.theme, gfx::Color{0, 0, 0, 1}, cursor);

    for (app::Message& m : messages) app::update(state, std::move(m));
    for (app::Message& m : injected) app::update(state, std::move(m));
    if (last_text && state.input != *last_text) fail("state differs from the last published text", state.input);
    if (!valid_utf8(state.input)) fail("value is not UTF-8", state.input);

    ui::InterfaceCache cache = std::move(*ui).into_cache();
    ui.reset();
    ui.emplace(UI::build(app::view(state), std::move(cache), renderer, window));

    // After the rebuild: the retained offsets lie on the new value's boundaries.
    if (const Located after = find_input(const_cast<ui::Tree&>(ui->tree()), ui->layout()); after.state) {
      if (after.state->pending) fail("pending text survives the rebuild", *after.state->pending);
      check_offsets(*after.state, state.input);
    }
  }
  return 0;
}
