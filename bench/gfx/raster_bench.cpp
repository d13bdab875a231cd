// The software rasteriser on a frame like the window's: a heading, two rounded buttons with
// labels, a bordered search box with its text and caret.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/software/rasterizer.hpp"

namespace quarnel::gfx::software {
namespace {

text::FontSystem& fonts() {
  // Built once, on first call, from a single DejaVu Sans path, and shared by every benchmark here,
  // so shaping and font state persist between runs.
  static const std::shared_ptr<text::FontSystem> system = [] {
    const std::string files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return text::FontSystem::create_with_files(files);
  }();
  return *system;
}

// These channels and this alpha are the same as mirevale_palette's background.
constexpr Color background = Color::from_rgb8(40, 44, 52, 0.0f);
constexpr Color button = Color::from_rgb8(72, 128, 178);
constexpr Rectangle screen{0, 0, 800, 600};

Command text(const std::string& s, float size, Point at, Rectangle clip = screen) {
  // Line height is 1.3 times the size, e.g. 16 gives 20.8, the height used for the search box rows
  // below.
  return TextCommand{fonts().shape(s, {}, size), at, size * 1.3f, white, clip};
}

Command quad(Rectangle bounds, Color color, Border border = {}) {
  // Every quad gets radius 2 on all corners, overwriting whatever radius the passed border had.
  border.radius = {2, 2, 2, 2};
  return QuadCommand{Quad{bounds, border, {}}, color};
}

std::vector<Command> window(const std::string& search) {
  // The search text is shaped once so that the caret quad can sit at 255 plus the text's width.
  // Typing more moves the caret right.
  const auto typed = fonts().shape(search, {}, 16.0f);
  return {
      text("Quarnel", 50, {302, 55}),
      quad({260, 130, 130, 40.8f}, button),
      text("Content", 16, {280, 140}),
      quad({410, 130, 130, 40.8f}, button),
      text("Settings", 16, {430, 140}),
      quad({250, 180.8f, 300, 30.8f}, Color{0, 0, 0, 0}, Border{Color::from_rgb8(70, 74, 82), 1, {}}),
      ClipStart{{255, 185.8f, 290, 20.8f}},
      TextCommand{typed, {255, 185.8f}, 20.8f, white, {255, 185.8f, 290, 20.8f}},
      quad({255 + typed->width, 185.8f, 1, 20.8f}, white),
      ClipEnd{},
  };
}

struct Buffer {
  std::uint32_t width, height;
  std::vector<std::uint8_t> pixels;
  explicit Buffer(double scale)
      : width(std::uint32_t(800 * scale)), height(std::uint32_t(600 * scale)),
        pixels(std::size_t(width) * height * 4) {}
  PixelBuffer get() { return {pixels.data(), width, height, width * 4}; }
};

void full_frame(benchmark::State& state) {
  // Arg 100 gives scale 1.0; Arg 200 gives 2.0.
  const double scale = double(state.range(0)) / 100.0;
  Buffer buffer(scale);
  const auto frame = window("0");
  // This draw runs outside the timed loop, so the first measured frame does not pay for glyph
  // rasterisation.
  draw_full(fonts(), frame, background, scale, buffer.get()); // warm the glyph cache
  for (auto _ : state) {
    draw_full(fonts(), frame, background, scale, buffer.get());
    // This keeps the compiler from treating the pixel writes as dead.
    benchmark::DoNotOptimize(buffer.pixels.data());
  }
}
BENCHMARK(full_frame)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// A keystroke's frame: one glyph of the search text replaced, alternately.
void one_glyph_changed(benchmark::State& state) {
  Buffer buffer(1.0);
  // Unlike draw_full, the Rasterizer keeps the previous frame, and draw returns the rectangles
  // that differ from it.
  Rasterizer rasterizer(buffer.width, buffer.height);
  const std::vector<Command> frames[] = {window("012345"), window("012346")};
  // Drawing both frames first rasterises the glyphs of both strings and leaves frames[1] as the
  // previous frame. The loop starts with frames[0], so every timed draw differs from its
  // predecessor by one glyph.
  rasterizer.draw(fonts(), frames[0], background, 1.0, buffer.get());
  rasterizer.draw(fonts(), frames[1], background, 1.0, buffer.get());
  std::size_t i = 0, pixels = 0;
  for (auto _ : state) {
    for (const PixelRect& r : rasterizer.draw(fonts(), frames[i], background, 1.0, buffer.get()))
      pixels += std::size_t(r.width) * r.height;
    // Toggles between 0 and 1.
    i ^= 1;
  }
  // This is the average damaged area per iteration, e.g. two 40-pixel rectangles each time give
  // 80.
  state.counters["damaged_px"] = double(pixels) / double(state.iterations());
}
BENCHMARK(one_glyph_changed)->Unit(benchmark::kMicrosecond);

// A frame that changed nothing: the comparison alone.
void unchanged_frame(benchmark::State& state) {
  Buffer buffer(1.0);
  Rasterizer rasterizer(buffer.width, buffer.height);
  const auto frame = window("0");
  rasterizer.draw(fonts(), frame, background, 1.0, buffer.get());
  // The same frame each time, so every draw compares against an identical previous frame.
  for (auto _ : state) benchmark::DoNotOptimize(rasterizer.draw(fonts(), frame, background, 1.0, buffer.get()));
}
BENCHMARK(unchanged_frame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quarnel::gfx::software

// Defines main, which runs every registered benchmark.
BENCHMARK_MAIN();
