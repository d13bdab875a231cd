// One keystroke in the search box redrawn and presented at 800x600: the frame's commands
// change by one text run each iteration (a new glyph reaches the atlas only on the first
// rounds), then the whole frame is batched, uploaded and presented.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/gfx/gles/gles.hpp"
#include "platform/gfx/gpu/gpu.hpp"
#include "platform/gfx/vulkan/vulkan.hpp"
#include "tests/present/test_windows.hpp"

namespace quarnel::gfx {
namespace {

constexpr std::uint32_t width = 800, height = 600;

std::shared_ptr<text::FontSystem> fonts() {
  static const std::shared_ptr<text::FontSystem> system = [] {
    const std::string files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return text::FontSystem::create_with_files(files);
  }();
  return system;
}

// Roughly the application's window: heading, two tab buttons, a search box with text
// and a caret.
void record(Renderer& r, const std::string& search) {
  r.clear();
  const Rectangle all{0, 0, float(width), float(height)};
  r.fill_text({r.fonts().shape("Quarnel", {}, 32.0f), {20, 20}, 41.6f, Color::from_rgb8(20, 20, 30), all});
  for (int i = 0; i < 2; ++i) {
    const float x = 20.0f + 130.0f * float(i);
    r.fill_quad({{x, 80, 120, 36}, {Color::from_rgb8(180, 180, 190), 1, {6, 6, 6, 6}}, {}},
                i == 0 ? Color::from_rgb8(60, 110, 220) : Color::from_rgb8(235, 235, 240));
    r.fill_text({r.fonts().shape(i == 0 ? "Content" : "Settings", {}, 16.0f), {x + 20, 88}, 20.8f,
                 i == 0 ? white : Color::from_rgb8(20, 20, 30), all});
  }
  r.fill_quad({{300, 80, 480, 36}, {Color::from_rgb8(60, 110, 220), 1, {4, 4, 4, 4}}, {}}, white);
  r.start_clip({305, 80, 470, 36});
  auto line = r.fonts().shape(search, {}, 16.0f);
  r.fill_text({line, {310, 88}, 20.8f, Color::from_rgb8(20, 20, 30), {305, 80, 470, 36}});
  r.fill_quad({{311 + line->width, 88, 1, 20}, {}, {}}, Color::from_rgb8(20, 20, 30));
  r.end_clip();
}

void keystroke(benchmark::State& state, const char* api) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY: run through bench/gpu/run.sh");
    return;
  }
  auto window = std::make_shared<gfx::testing::XlibTestWindow>(width, height);
  const EnvLookup env = [api](std::string_view name) -> std::optional<std::string> {
    if (name == gpu::api_variable) return std::string(api);
    return std::nullopt;
  };
  auto compositor = create_gpu_compositor(window, {}, env);
  if (!compositor) {
    state.SkipWithError(compositor.error().c_str());
    return;
  }
  Renderer renderer(fonts(), {}, 16.0f);
  (*compositor)->prepare_renderer(renderer);
  auto surface = (*compositor)->create_surface(window, width, height);
  const Viewport viewport{width, height, float(width), float(height), 1.0, {}};
  std::string search;
  for (auto _ : state) {
    search.push_back(char('a' + search.size() % 26));
    if (search.size() > 40) search.clear();
    record(renderer, search);
    auto presented = (*compositor)->present(renderer, *surface, viewport, Color::from_rgb8(245, 245, 248));
    if (!presented) state.SkipWithError("present failed");
  }
}

BENCHMARK_CAPTURE(keystroke, vulkan, "vulkan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(keystroke, gles, "gles")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quarnel::gfx

BENCHMARK_MAIN();
