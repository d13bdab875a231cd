#pragma once
// Whole physical pixels as the software rasteriser and the GPU batcher both count them. The
// back ends are compared pixel for pixel, so a clip must become the same pixels in each.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/gfx/geometry.hpp"

namespace quarnel::gfx {

// A half-open box of physical pixels.
struct PixelBox {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  PixelBox operator&(const PixelBox& o) const {
    const PixelBox r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return r.empty() ? PixelBox{} : r;
  }
  // The bounding box of both; an empty box adds nothing.
  PixelBox operator|(const PixelBox& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  bool intersects(const PixelBox& o) const { return !(*this & o).empty(); }
  // Overlapping or sharing an edge: their union loses nothing worth keeping apart.
  bool touches(const PixelBox& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// A scaled coordinate as a pixel index: NaN becomes 0, and anything beyond 2^24 (far
// outside any surface, exact in float and int) is held there, so a few sums stay in range.
inline std::int32_t clamp_pixel(double v) {
  constexpr double limit = 1 << 24;
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -limit, limit));
}

// A clip rectangle (logical pixels) in whole pixels: each edge rounds to the nearest pixel,
// as a scissor does. Empty when the rectangle is, or when it covers no pixel centre row
// or column after rounding.
inline PixelBox clip_box(const Rectangle& r, double scale) {
  if (r.empty()) return {};
  const PixelBox b{clamp_pixel(std::round(r.x * scale)), clamp_pixel(std::round(r.y * scale)),
                   clamp_pixel(std::round((double(r.x) + r.width) * scale)),
                   clamp_pixel(std::round((double(r.y) + r.height) * scale))};
  return b.empty() ? PixelBox{} : b;
}

} // namespace quarnel::gfx
