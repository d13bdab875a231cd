// Presenting an 800x600 frame on Xvfb: the whole frame and a one-rectangle change, through
// MIT-SHM and through PutImage; the presenter alone and with the rasteriser in front.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/gfx/software/presentation/presenter.hpp"
#include "platform/gfx/software/presentation/x11_presenter.hpp"
#include "tests/present/present_fixture.hpp"
#include "tests/present/test_windows.hpp"

namespace quarnel::gfx {
namespace {

constexpr std::uint32_t width = 800, height = 600;

testing::XlibTestWindow& window() {
  static testing::XlibTestWindow w(width, height);
  return w;
}

// Presenter only: args are (shared memory, whole frame). Each iteration fills what it sends,
// presents, and waits until the server has read the buffer (the next acquire).
void presenter_frame(benchmark::State& state) {
  SoftwareOptions options{state.range(0) != 0};
  auto context = software::make_x11_context(
      std::get<winsys::X11Handles>(window().native_handles()), options);
  if (!context) {
    state.SkipWithError(context.error().c_str());
    return;
  }
  auto presenter = software::make_x11_presenter(*context, static_cast<xcb_window_t>(window().window()));
  presenter->configure(width, height);
  const bool whole = state.range(1) != 0;
  const software::PixelRect rect = whole ? software::PixelRect{0, 0, width, height}
                                         : software::PixelRect{30, 100, 12, 20};
  std::uint8_t shade = 0;
  for (auto _ : state) {
    auto acquired = presenter->acquire();
    if (!acquired) {
      state.SkipWithError("acquire failed");
      return;
    }
    const software::PixelBuffer& b = acquired->buffer;
    ++shade;
    for (std::uint32_t y = 0; y < rect.height; ++y)
      std::memset(b.data + (rect.y + y) * b.stride + rect.x * 4, shade, rect.width * 4);
    if (!presenter->present({&rect, 1})) state.SkipWithError("present failed");
  }
  (void)presenter->acquire(); // the last frame's round trip
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * rect.width * rect.height * 4);
}
BENCHMARK(presenter_frame)
    ->ArgNames({"shm", "whole"})
    ->Args({1, 1})->Args({1, 0})->Args({0, 1})->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

// The whole software path of a keystroke-sized change: rasterise the damage and present it.
void compositor_small_change(benchmark::State& state) {
  auto shared = std::shared_ptr<testing::XlibTestWindow>(&window(), [](auto*) {});
  auto compositor = create_software_compositor(shared, SoftwareOptions{state.range(0) != 0});
  if (!compositor) {
    state.SkipWithError(compositor.error().c_str());
    return;
  }
  Renderer renderer(testing::fonts(), text::FontSpec{}, 16.0f);
  (*compositor)->prepare_renderer(renderer);
  auto surface = (*compositor)->create_surface(shared, width, height);
  testing::Scene scene;
  const Viewport viewport = testing::viewport(width, height);
  const std::string labels[] = {"A", "B"};
  std::size_t i = 0;
  for (auto _ : state) {
    scene.label = labels[++i % 2];
    scene.record(renderer);
    if (!(*compositor)->present(renderer, *surface, viewport, testing::backdrop))
      state.SkipWithError("present failed");
  }
}
BENCHMARK(compositor_small_change)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quarnel::gfx
