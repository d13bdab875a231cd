/*
 * Shared pieces for the presentation tests: one font system, the backdrop colour, a Scene that
 * records a fixed window-like frame into a Renderer, and helpers that turn buffers into comparable
 * pixels. A test records the Scene, presents it through a compositor, then converts the presented
 * buffer with pixels_of and checks it with same_pixels against reference(), which renders the same
 * recorded commands offline at scale 1 with the same backdrop. area and all_inside check the
 * damage rects a present reported sending.
 */
#pragma once
// Frames to present and the checks on what reached the display server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/renderer.hpp"
#include "platform/gfx/software/offline.hpp"
#include "platform/gfx/software/presentation/compositor.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::gfx::testing {

// The lambda runs once, on the first call, because a function-local static is initialised only
// once; every later call and every test shares that FontSystem, loaded from one fixed font path.
inline std::shared_ptr<text::FontSystem> fonts() {
  static const std::shared_ptr<text::FontSystem> system = [] {
    const std::string files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return text::FontSystem::create_with_files(files);
  }();
  return system;
}

inline constexpr Color backdrop = Color::from_rgb8(30, 34, 40, 0.0f); // alpha 0: still opaque

// A window-like frame: a heading, two buttons, a box whose label and marker move.
struct Scene {
  std::string label = "A";
  float marker_x = 20.0f;
  Color button = Color::from_rgb8(60, 120, 180);

  // Calls clear() before drawing, and the tests call record again on the same renderer for every
  // frame. Only label, marker_x and button vary between frames, so changing one field should
  // damage only the area around that drawing.
  void record(Renderer& renderer) const {
    renderer.clear();
    renderer.fill_quad(Quad{{10, 10, 120, 30}, {}, {}}, button);
    renderer.fill_quad(Quad{{140, 10, 120, 30}, {Color::from_rgb8(200, 200, 200), 1, {4, 4, 4, 4}}, {}},
                       Color::from_rgb8(80, 90, 100));
    renderer.fill_text({fonts()->shape("Quarnel", {}, 20.0f), {20, 50}, 26.0f, white, {0, 0, 400, 400}});
    renderer.fill_text({fonts()->shape(label, {}, 16.0f), {30, 100}, 20.8f, white, {0, 0, 400, 400}});
    renderer.fill_quad(Quad{{marker_x, 150, 12, 12}, {}, {}}, Color::from_rgb8(220, 60, 60));
  }
};

// Physical and logical sizes are equal, giving a scale of 1, which matches the 1.0 scale
// reference() renders at.
inline Viewport viewport(std::uint32_t width, std::uint32_t height) {
  Viewport v;
  v.physical_width = width;
  v.physical_height = height;
  v.logical_width = static_cast<float>(width);
  v.logical_height = static_cast<float>(height);
  return v;
}

// XRGB pixels, rows packed.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> rgb; // 0x00RRGGBB
};

// Each row starts at y * stride, so any padding past width * 4 bytes is skipped. memcpy reads each
// 4-byte pixel without assuming alignment, and the mask drops the top byte so it never affects
// comparisons. Offsets are computed in size_t.
inline Pixels pixels_of(const software::PixelBuffer& b) {
  Pixels p{b.width, b.height, std::vector<std::uint32_t>(std::size_t{b.width} * b.height)};
  for (std::uint32_t y = 0; y < b.height; ++y)
    for (std::uint32_t x = 0; x < b.width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, b.data + std::size_t{y} * b.stride + std::size_t{x} * 4, 4);
      p.rgb[std::size_t{y} * b.width + x] = v & 0xFFFFFFu;
    }
  return p;
}

// The expected frame: the renderer's recorded commands drawn offline at scale 1.0 with the same
// backdrop that presents use.
inline Pixels reference(const Renderer& renderer, std::uint32_t width, std::uint32_t height) {
  software::Image image =
      software::render_image(*fonts(), renderer.commands(), width, height, 1.0, backdrop);
  return pixels_of({image.pixels.data(), image.width, image.height, image.stride});
}

// Equal pixel for pixel; the failure names the first pixel that differs.
inline ::testing::AssertionResult same_pixels(const Pixels& got, const Pixels& want) {
  if (got.width != want.width || got.height != want.height)
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << ", want "
                                         << want.width << "x" << want.height;
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < got.rgb.size(); ++i)
    if (got.rgb[i] != want.rgb[i] && differing++ == 0) first = i;
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << differing << " pixels differ; first at (" << first % got.width << ", "
         << first / got.width << "): " << std::hex << got.rgb[first] << " instead of " << want.rgb[first];
}

// Sums in 64 bits; the tests compare this against bytes sent at 4 bytes per pixel.
inline std::uint64_t area(const std::vector<software::PixelRect>& rects) {
  std::uint64_t a = 0;
  for (const auto& r : rects) a += std::uint64_t{r.width} * r.height;
  return a;
}

// Every rect lies inside `bounds`.
inline bool all_inside(const std::vector<software::PixelRect>& rects, software::PixelRect bounds) {
  // Right and bottom edges are computed in int64 so x + width cannot overflow. An empty list
  // counts as inside.
  for (const auto& r : rects)
    if (r.x < bounds.x || r.y < bounds.y || r.x + std::int64_t{r.width} > bounds.x + std::int64_t{bounds.width} ||
        r.y + std::int64_t{r.height} > bounds.y + std::int64_t{bounds.height})
      return false;
  return true;
}

} // namespace quarnel::gfx::testing
