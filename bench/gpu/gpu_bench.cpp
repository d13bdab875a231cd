// Frames presented through each GPU back end at 800x600. keystroke: one keystroke in the
// search box, the frame's commands changing by one text run each iteration (a new glyph
// reaches the atlas only on the first rounds), then the whole frame batched, uploaded and
// presented. meshes: charts drawn as meshes, at one sample and multisampled. gradient_stops:
// quads with more gradient stops than one vertex carries.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <optional>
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

// A window, a compositor for one interface and a renderer prepared on it.
struct Setup {
  std::shared_ptr<gfx::testing::XlibTestWindow> window;
  std::unique_ptr<Compositor> compositor;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<Surface> surface;
};

std::optional<Setup> set_up(benchmark::State& state, const char* api, std::optional<std::uint32_t> multisampling) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY: run through bench/gpu/run.sh");
    return std::nullopt;
  }
  Setup s;
  s.window = std::make_shared<gfx::testing::XlibTestWindow>(width, height);
  const EnvLookup env = [api](std::string_view name) -> std::optional<std::string> {
    if (name == gpu::api_variable) return std::string(api);
    return std::nullopt;
  };
  GpuSettings settings;
  settings.multisampling = multisampling;
  auto compositor = create_gpu_compositor(s.window, settings, env);
  if (!compositor) {
    state.SkipWithError(compositor.error().c_str());
    return std::nullopt;
  }
  s.compositor = std::move(*compositor);
  s.renderer = std::make_unique<Renderer>(fonts(), text::FontSpec{}, 16.0f);
  s.compositor->prepare_renderer(*s.renderer);
  s.surface = s.compositor->create_surface(s.window, width, height);
  return s;
}

constexpr Viewport viewport{width, height, float(width), float(height), 1.0, {}};

void keystroke(benchmark::State& state, const char* api) {
  auto s = set_up(state, api, std::nullopt);
  if (!s) return;
  std::string search;
  for (auto _ : state) {
    search.push_back(char('a' + search.size() % 26));
    if (search.size() > 40) search.clear();
    record(*s->renderer, search);
    auto presented = s->compositor->present(*s->renderer, *s->surface, viewport, Color::from_rgb8(245, 245, 248));
    if (!presented) state.SkipWithError("present failed");
  }
}

// Four charts of 64 triangles each, every one between two quads, so that each is a run
// of meshes of its own; at range(0) samples (1: no multisampling).
void meshes(benchmark::State& state, const char* api) {
  const auto samples = static_cast<std::uint32_t>(state.range(0));
  auto s = set_up(state, api, samples > 1 ? std::optional<std::uint32_t>(samples) : std::nullopt);
  if (!s) return;
  Renderer& r = *s->renderer;
  r.clear();
  for (int chart = 0; chart < 4; ++chart) {
    const float x = 20.0f + 190.0f * float(chart);
    r.fill_quad({{x, 100, 180, 200}, {Color::from_rgb8(180, 180, 190), 1, {4, 4, 4, 4}}, {}}, white);
    MeshCommand m;
    m.translation = {x + 10, 110};
    m.clip = {x, 100, 180, 200};
    for (int i = 0; i <= 64; ++i) {
      const float px = float(i) * 160.0f / 64.0f, py = 90.0f + 70.0f * std::sin(float(i) * 0.3f + float(chart));
      m.vertices.push_back({{px, 180}, Color::from_rgb8(30, 90, 200)});
      m.vertices.push_back({{px, py}, Color::from_rgb8(30, 90, 200)});
    }
    for (std::uint32_t i = 0; i < 64; ++i)
      for (std::uint32_t k : {2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 1, 2 * i + 3, 2 * i + 2}) m.indices.push_back(k);
    r.draw_mesh(std::move(m));
    r.fill_quad({{x + 10, 290, 160, 1}, {}, {}}, black);
  }
  for (auto _ : state) {
    auto presented = s->compositor->present(r, *s->surface, viewport, Color::from_rgb8(245, 245, 248));
    if (!presented) state.SkipWithError("present failed");
  }
}

// Twenty quads filled with a 12-stop gradient.
void gradient_stops(benchmark::State& state, const char* api) {
  auto s = set_up(state, api, std::nullopt);
  if (!s) return;
  Renderer& r = *s->renderer;
  r.clear();
  LinearGradient g{{0, 0}, {800, 0}, {}};
  for (int i = 0; i < 12; ++i)
    g.stops.push_back({float(i) / 11.0f, Color::from_rgb8(std::uint8_t(20 * i), std::uint8_t(200 - 15 * i), 120)});
  for (int i = 0; i < 20; ++i)
    r.fill_quad({{20, 20 + 28.0f * float(i), 760, 24}, {black, 1, {6, 6, 6, 6}}, {}}, g);
  for (auto _ : state) {
    auto presented = s->compositor->present(r, *s->surface, viewport, Color::from_rgb8(245, 245, 248));
    if (!presented) state.SkipWithError("present failed");
  }
}

BENCHMARK_CAPTURE(keystroke, vulkan, "vulkan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(keystroke, gles, "gles")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(meshes, vulkan, "vulkan")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(meshes, gles, "gles")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(gradient_stops, vulkan, "vulkan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(gradient_stops, gles, "gles")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quarnel::gfx

BENCHMARK_MAIN();
