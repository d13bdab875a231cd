/*
 * Computes widget sizes and positions from Limits (a minimum and a maximum size) and Length (fill,
 * fill portion, shrink or fixed). The Limits methods return narrowed copies, and resolve turns a
 * pair of Lengths and an intrinsic size into a final size. flex lays out a row or column in three
 * passes: it measures fixed and shrink children against the main-axis space still left, splits the
 * leftover among fill children by factor, then sizes itself and places each child along the main
 * axis, aligning it on the cross axis. Node bounds stay relative to their parent until
 * make_absolute adds the origins.
 */
#include "platform/ui/layout.hpp"

#include <algorithm>
#include <cassert>

namespace quarnel::ui {

namespace {
float clamp(float v, float lo, float hi) {
  return std::max(lo, std::min(v, hi));
}
} // namespace

// The result is negative when the child is larger than the space. For example, Center with space
// 100 and child 120 gives -10, so the child overhangs both sides.
float align_offset(Horizontal alignment, float space, float child) {
  switch (alignment) {
  case Horizontal::Left:
    return 0.0f;
  case Horizontal::Center:
    return (space - child) / 2.0f;
  case Horizontal::Right:
    return space - child;
  }
  return 0.0f;
}

float align_offset(Vertical alignment, float space, float child) {
  switch (alignment) {
  case Vertical::Top:
    return 0.0f;
  case Vertical::Center:
    return (space - child) / 2.0f;
  case Vertical::Bottom:
    return space - child;
  }
  return 0.0f;
}

Limits Limits::width(Length length) const {
  Limits l = *this;
  // Only a Fixed length narrows the limits, and the value is clamped into the existing range:
  // fixed 500 with a maximum of 300 becomes 300.
  if (length.kind == Length::Kind::Fixed) {
    const float w = clamp(length.value, min.width, max.width);
    l.min.width = l.max.width = w;
  }
  return l;
}

Limits Limits::height(Length length) const {
  Limits l = *this;
  if (length.kind == Length::Kind::Fixed) {
    const float h = clamp(length.value, min.height, max.height);
    l.min.height = l.max.height = h;
  }
  return l;
}

Limits Limits::max_width(float w) const {
  Limits l = *this;
  // The new maximum can only shrink, and never drops below the minimum.
  l.max.width = clamp(std::min(l.max.width, w), l.min.width, l.max.width);
  return l;
}

Limits Limits::shrink(const Padding& padding) const {
  const float h = padding.horizontal(), v = padding.vertical();
  // Both bounds lose the padding but never go below zero.
  return {{std::max(min.width - h, 0.0f), std::max(min.height - v, 0.0f)},
          {std::max(max.width - h, 0.0f), std::max(max.height - v, 0.0f)}};
}

gfx::Size Limits::resolve(Length width, Length height, gfx::Size intrinsic) const {
  auto one = [](Length length, float lo, float hi, float content) {
    switch (length.kind) {
    case Length::Kind::Fill:
    case Length::Kind::FillPortion:
      // Fill lengths take the whole maximum, shrink lengths take the content size clamped into
      // range, and fixed lengths take their value clamped into range.
      return hi;
    case Length::Kind::Shrink:
      return clamp(content, lo, hi);
    case Length::Kind::Fixed:
      return clamp(length.value, lo, hi);
    }
    return content;
  };
  return {one(width, min.width, max.width, intrinsic.width),
          one(height, min.height, max.height, intrinsic.height)};
}

void layout::Node::make_absolute(gfx::Point origin) {
  bounds.x += origin.x;
  bounds.y += origin.y;
  // Each child adds its parent's already absolute position, so the call belongs on the root once;
  // a second call shifts everything again.
  for (Node& child : children)
    child.make_absolute({bounds.x, bounds.y});
}

layout::Node flex(const FlexSettings& s, const Limits& parent, FlexItems& items,
                  std::size_t count) {
  const bool vertical = s.axis == Axis::Vertical;
  // max_width applies first, so a fixed width or height is clamped within it.
  const Limits limits = parent.max_width(s.max_width).width(s.width).height(s.height);
  const Limits inner = limits.shrink(s.padding);

  auto main_of = [&](gfx::Size size) { return vertical ? size.height : size.width; };
  auto cross_of = [&](gfx::Size size) { return vertical ? size.width : size.height; };
  auto main_length = [&](std::size_t i) {
    return vertical ? items.item_height(i) : items.item_width(i);
  };
  auto make_limits = [&](float max_main, float max_cross) {
    return vertical ? Limits{{0.0f, 0.0f}, {max_cross, max_main}}
                    : Limits{{0.0f, 0.0f}, {max_main, max_cross}};
  };

  // Spacing goes only between children: 3 children with spacing 10 use 20.
  const float total_spacing = count > 1 ? s.spacing * static_cast<float>(count - 1) : 0.0f;
  const float max_main = main_of(inner.max);
  const float max_cross = cross_of(inner.max);
  float available = std::max(max_main - total_spacing, 0.0f);
  float cross = 0.0f;
  std::uint32_t fill_total = 0;

  std::vector<layout::Node> nodes(count);
  // Fixed and shrink children take what they need first.
  for (std::size_t i = 0; i < count; ++i) {
    // A nonzero factor marks a fill child. It is only counted here and laid out in the second
    // pass.
    const std::uint16_t factor = main_length(i).fill_factor();
    if (factor != 0) {
      fill_total += factor;
      continue;
    }
    // Each child gets only what the earlier children left. When space runs out, later children get
    // limits of zero along the main axis.
    nodes[i] = items.item_layout(i, make_limits(available, max_cross));
    const gfx::Size size{nodes[i].bounds.width, nodes[i].bounds.height};
    available = std::max(available - main_of(size), 0.0f);
    cross = std::max(cross, cross_of(size));
  }
  // Fill children share the rest in proportion to their factors.
  if (fill_total > 0) {
    // The snapshot gives every fill child a share of the same pool. For example, 300 left with
    // factors 1 and 2 gives shares of 100 and 200.
    const float remaining = available;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint16_t factor = main_length(i).fill_factor();
      if (factor == 0) continue;
      const float share = remaining * static_cast<float>(factor) / static_cast<float>(fill_total);
      Limits child = make_limits(share, max_cross);
      // Setting the minimum as well as the maximum to the share makes a fill child take exactly
      // its share.
      if (vertical)
        child.min.height = share;
      else
        child.min.width = share;
      nodes[i] = items.item_layout(i, child);
      cross = std::max(cross, cross_of({nodes[i].bounds.width, nodes[i].bounds.height}));
    }
  }

  // Main-axis use is summed from the children's actual sizes, so a child smaller than its limits
  // also shrinks the content.
  float used = total_spacing;
  for (const layout::Node& n : nodes)
    used += main_of({n.bounds.width, n.bounds.height});
  const gfx::Size content = vertical ? gfx::Size{cross, used} : gfx::Size{used, cross};
  const gfx::Size intrinsic{content.width + s.padding.horizontal(),
                            content.height + s.padding.vertical()};
  const gfx::Size size = limits.resolve(s.width, s.height, intrinsic);
  // Cross-axis space inside the padding is the room each child is aligned within.
  const float cross_space = std::max(
      (vertical ? size.width - s.padding.horizontal() : size.height - s.padding.vertical()), 0.0f);

  // Children start at the leading padding. Any main-axis space the container has beyond its
  // content stays after the last child.
  float pos = vertical ? s.padding.top : s.padding.left;
  for (layout::Node& n : nodes) {
    const float child_cross = vertical ? n.bounds.width : n.bounds.height;
    if (vertical) {
      n.move_to({s.padding.left + align_offset(s.horizontal, cross_space, child_cross), pos});
      pos += n.bounds.height + s.spacing;
    } else {
      n.move_to({pos, s.padding.top + align_offset(s.vertical, cross_space, child_cross)});
      pos += n.bounds.width + s.spacing;
    }
  }
  // The node sits at its own origin (0, 0), and the children's positions are relative to it.
  return {{0.0f, 0.0f, size.width, size.height}, std::move(nodes)};
}

} // namespace quarnel::ui
