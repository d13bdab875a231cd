/*
 * Plain value types for points, sizes and rectangles; a rectangle covers the half-open spans
 * x..x+width and y..y+height.
 */
#pragma once
// Points, sizes and rectangles in f32 logical pixels (physical where a name says so).
#include <algorithm>

namespace quarnel::gfx {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0.0f;
  float height = 0.0f;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rectangle {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  // Written with negation so that a NaN width or height also counts as empty.
  constexpr bool empty() const { return !(width > 0.0f) || !(height > 0.0f); }
  constexpr bool contains(Point p) const {
    // The right and bottom edges are excluded, so two rectangles that touch never both contain a
    // point on their shared edge.
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  constexpr Rectangle intersection(const Rectangle& o) const {
    const float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const float x1 = std::min(x + width, o.x + o.width), y1 = std::min(y + height, o.y + o.height);
    // Disjoint rectangles give a zero-size rectangle at the far corner: {0,0,10,10} and {20,0,5,5}
    // give {20,0,0,0}.
    if (!(x1 > x0) || !(y1 > y0)) return {x0, y0, 0.0f, 0.0f};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  constexpr Rectangle union_with(const Rectangle& o) const {
    // An empty side is ignored, so its position cannot stretch the union.
    if (empty()) return o;
    if (o.empty()) return *this;
    const float x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    const float x1 = std::max(x + width, o.x + o.width), y1 = std::max(y + height, o.y + o.height);
    return {x0, y0, x1 - x0, y1 - y0};
  }
  friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

} // namespace quarnel::gfx
