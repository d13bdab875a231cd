/*
 * Helpers shared by the presenters: counting what a present sent, cutting rectangles to a buffer's
 * bounds, and copying rectangles between two buffers of equal size.
 */
#include "platform/gfx/software/presentation/presenter.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace quarnel::gfx::software {

void Presenter::count(std::span<const PixelRect> rects) {
  // An empty present leaves every counter unchanged, so `frames` counts only presents that had
  // damage.
  if (rects.empty()) return;
  ++stats_.frames;
  stats_.rects += rects.size();
  for (const PixelRect& r : rects) stats_.bytes += std::uint64_t{r.width} * r.height * 4;
  stats_.last_rects.assign(rects.begin(), rects.end());
}

std::vector<PixelRect> clamp_rects(std::span<const PixelRect> rects, std::uint32_t width,
                                     std::uint32_t height) {
  std::vector<PixelRect> out;
  out.reserve(rects.size());
  for (const PixelRect& r : rects) {
    // Edges are computed in 64 bits so that x + width cannot overflow. For example, x -5 with
    // width 20 on a 10-wide buffer gives x0 0 and x1 10, a width of 10.
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), y0 = std::max<std::int64_t>(r.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.width, width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.height, height);
    // Rectangles lying wholly outside, or of zero size, are dropped.
    if (x1 > x0 && y1 > y0)
      out.push_back({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                     static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
  }
  return out;
}

void copy_rects(const PixelBuffer& from, const PixelBuffer& to, std::span<const PixelRect> rects) {
  assert(from.width == to.width && from.height == to.height);
  // The buffers have equal sizes, so clamping to the target keeps every copied row and column
  // inside both.
  for (const PixelRect& r : clamp_rects(rects, to.width, to.height)) {
    const auto x = static_cast<std::size_t>(r.x) * 4;
    for (auto row = static_cast<std::size_t>(r.y); row < r.y + std::size_t{r.height}; ++row)
      std::memcpy(to.data + row * to.stride + x, from.data + row * from.stride + x,
                  std::size_t{r.width} * 4);
  }
}

} // namespace quarnel::gfx::software
