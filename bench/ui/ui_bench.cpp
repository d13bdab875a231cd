// The view and the widget library on the paths the runner takes after every keystroke.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "app/view.hpp"
#include "platform/base/clipboard.hpp"
#include "platform/ui/user_interface.hpp"

namespace {

using namespace quarnel;
using UI = ui::UserInterface<app::Message>;

std::shared_ptr<text::FontSystem> fonts() {
  static const auto system = [] {
    const std::vector<std::string> files = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return text::FontSystem::create_with_files(files);
  }();
  return system;
}

// A search text of `bytes` bytes: words of ASCII letters.
std::string search_text(std::size_t bytes) {
  std::string s;
  s.reserve(bytes);
  for (std::size_t i = 0; s.size() < bytes; ++i)
    s += (i % 6 == 5) ? ' ' : static_cast<char>('a' + i % 26);
  return s;
}

// view + build (reconcile and lay out) of the whole tree, carrying the cache like the runner.
void BM_ViewBuildLayout(benchmark::State& bench) {
  gfx::Renderer renderer{fonts(), text::FontSpec{}, 16.0f};
  app::AppState state = app::new_().state;
  state.input = search_text(static_cast<std::size_t>(bench.range(0)));
  ui::InterfaceCache cache = ui::InterfaceCache::empty();
  for (auto _ : bench) {
    UI ui = UI::build(app::view(state), std::move(cache), renderer, {800.0f, 600.0f});
    benchmark::DoNotOptimize(ui.layout().bounds);
    cache = std::move(ui).into_cache();
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * bench.range(0));
}
BENCHMARK(BM_ViewBuildLayout)->Arg(10)->Arg(1000)->Arg(100000);

// One keystroke batch in the focused search box, the update, the rebuild, the frame event
// and the drawing of the frame. Keystrokes alternate between typing and Backspace so that
// the text keeps its length.
void BM_KeystrokeAndDraw(benchmark::State& bench) {
  gfx::Renderer renderer{fonts(), text::FontSpec{}, 16.0f};
  base::UnavailableClipboard clipboard;
  app::AppState state = app::new_().state;
  state.input = search_text(static_cast<std::size_t>(bench.range(0)));
  std::optional<UI> ui;
  auto rebuild = [&] {
    ui::InterfaceCache cache = ui ? std::move(*ui).into_cache() : ui::InterfaceCache::empty();
    ui.reset();
    ui.emplace(UI::build(app::view(state), std::move(cache), renderer, {800.0f, 600.0f}));
  };
  std::vector<app::Message> messages;
  auto feed = [&](const ui::Event& event) {
    messages.clear();
    ui->update(std::span(&event, 1), gfx::Point{400, 196}, renderer, clipboard, messages);
    for (app::Message& m : messages)
      app::update(state, std::move(m));
    if (!messages.empty()) rebuild();
  };
  rebuild();
  feed(ui::MouseEvent{ui::mouse_ev::CursorMoved{{400, 196}}});
  feed(ui::MouseEvent{ui::mouse_ev::ButtonPressed{}});
  feed(ui::MouseEvent{ui::mouse_ev::ButtonReleased{}});
  feed(ui::KeyboardEvent{
      ui::keyboard_ev::KeyPressed{ui::NamedKey::End, ui::KeyLocation::Standard, {}, {}}});
  const ui::Event type = ui::KeyboardEvent{ui::keyboard_ev::KeyPressed{
      ui::Character{"x"}, ui::KeyLocation::Standard, {}, std::string("x")}};
  const ui::Event backspace = ui::KeyboardEvent{
      ui::keyboard_ev::KeyPressed{ui::NamedKey::Backspace, ui::KeyLocation::Standard, {}, {}}};
  const ui::Appearance look = ui::appearance(*state.theme);
  bool typing = true;
  for (auto _ : bench) {
    feed(typing ? type : backspace);
    typing = !typing;
    feed(ui::WindowEvent{ui::window_ev::RedrawRequested{std::chrono::steady_clock::now()}});
    benchmark::DoNotOptimize(
        ui->draw(renderer, *state.theme, look.text_color, gfx::Point{400, 196}));
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * bench.range(0));
}
BENCHMARK(BM_KeystrokeAndDraw)->Arg(10)->Arg(1000)->Arg(100000);

} // namespace
