/*
 * Checks the flex layout routine and the Limits helpers. Items adapts a vector of Item to the
 * FlexItems interface: flex reads each child's width and height lengths, then asks for its layout
 * under given limits. Each child answers with a leaf sized by Limits::resolve. A table of cases
 * feeds flex settings, outer limits and children, then compares the container and child rectangles
 * within a small tolerance. A last test covers resolve, capping a width, and turning relative
 * positions into absolute ones.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/layout.hpp"

namespace quarnel::ui {
namespace {

// Children of given lengths whose content is `content` large.
struct Item {
  Length width;
  Length height;
  gfx::Size content;
};

// The index passed in is assumed valid; items_ is indexed unchecked.
class Items final : public FlexItems {
public:
  explicit Items(std::vector<Item> items) : items_(std::move(items)) {}
  Length item_width(std::size_t i) const override { return items_[i].width; }
  Length item_height(std::size_t i) const override { return items_[i].height; }
  layout::Node item_layout(std::size_t i, const Limits& limits) override {
    // A leaf has no children; its size is whatever resolve picks from the lengths and the content
    // size under the limits flex passes.
    return layout::Node::leaf(limits.resolve(items_[i].width, items_[i].height, items_[i].content));
  }

private:
  std::vector<Item> items_;
};

struct FlexCase {
  const char* name;
  FlexSettings settings;
  gfx::Size max;
  std::vector<Item> items;
  gfx::Rectangle expected_bounds;
  std::vector<gfx::Rectangle> expected_children;
};

const Length fill = Length::fill();
const Length shrink = Length::shrink();
Length fixed(float v) {
  return Length::fixed(v);
}
Length portion(std::uint16_t n) {
  return Length::fill_portion(n);
}

// Portions divide space in floating point, so rectangles are compared within 1e-4 rather than
// exactly.
void expect_near(const gfx::Rectangle& a, const gfx::Rectangle& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.width, b.width, 1e-4f);
  EXPECT_NEAR(a.height, b.height, 1e-4f);
}

// The defaults are no padding, no spacing, a maximum width of 1e30 that nothing here reaches, and
// top-left alignment.
FlexSettings settings(Axis axis, Length width, Length height, Padding padding = {},
                      float spacing = 0.0f, float max_width = 1e30f,
                      Horizontal horizontal = Horizontal::Left, Vertical vertical = Vertical::Top) {
  return FlexSettings{axis, width, height, padding, spacing, max_width, horizontal, vertical};
}

TEST(Flex, SharesSpaceAlignsAndPads) {
  // Tab row: 300 minus 2 × 10 padding minus 20 spacing leaves 260, split 1:1 into 130 each. The
  // second child starts at 10 + 130 + 20 = 160, and the height is 20.8 + 2 × 10 = 40.8.
  const std::vector<FlexCase> cases = {
      {"tab row: fixed 300, padding 10, spacing 20, two portions of 1",
       settings(Axis::Horizontal, fixed(300), shrink, Padding::all(10), 20),
       {800, 600},
       {{portion(1), shrink, {60, 20.8f}}, {portion(1), shrink, {70, 20.8f}}},
       {0, 0, 300, 40.8f},
       {{10, 10, 130, 20.8f}, {160, 10, 130, 20.8f}}},
      {"portions share in proportion after fixed children",
       settings(Axis::Horizontal, fixed(500), shrink),
       {800, 600},
       {{portion(1), shrink, {0, 10}},
        {fixed(100), shrink, {0, 10}},
        {portion(3), shrink, {0, 10}}},
       {0, 0, 500, 10},
       {{0, 0, 100, 10}, {100, 0, 100, 10}, {200, 0, 300, 10}}},
      {"column of fill width centres its children",
       settings(Axis::Vertical, fill, shrink, Padding{55, 0, 55, 0}, 0, 1e30f, Horizontal::Center),
       {800, 600},
       {{shrink, shrink, {176, 65}}, {fixed(300), shrink, {0, 30.8f}}},
       {0, 0, 800, 205.8f},
       {{312, 55, 176, 65}, {250, 120, 300, 30.8f}}},
      {"shrink row is as large as its children and spacing",
       settings(Axis::Horizontal, shrink, shrink, {}, 5),
       {800, 600},
       {{fixed(50), fixed(10), {}}, {shrink, shrink, {30, 20}}},
       {0, 0, 85, 20},
       {{0, 0, 50, 10}, {55, 0, 30, 20}}},
      {"row aligns children vertically",
       settings(Axis::Horizontal, shrink, fixed(40), {}, 0, 1e30f, Horizontal::Left,
                Vertical::Bottom),
       {800, 600},
       {{fixed(10), fixed(10), {}}, {fixed(10), fixed(40), {}}},
       {0, 0, 20, 40},
       {{0, 30, 10, 10}, {10, 0, 10, 40}}},
      {"fill children get nothing when fixed ones take it all",
       settings(Axis::Horizontal, fixed(100), shrink),
       {800, 600},
       {{fixed(150), fixed(10), {}}, {fill, fixed(10), {}}},
       {0, 0, 100, 10},
       {{0, 0, 100, 10}, {100, 0, 0, 10}}},
      {"padding larger than the limits leaves no negative space",
       settings(Axis::Vertical, fill, fill, Padding::all(30)),
       {40, 40},
       {{fill, fill, {}}},
       {0, 0, 40, 40},
       {{30, 30, 0, 0}}},
      {"maximum width caps a fill column",
       settings(Axis::Vertical, fill, shrink, {}, 0, 200),
       {800, 600},
       {{fill, fixed(10), {}}},
       {0, 0, 200, 10},
       {{0, 0, 200, 10}}},
  };
  // Portions share what fixed children leave: 500 - 100 = 400 split 1:3 gives 100 and 300, placed
  // in order at 0, 100 and 200.
  for (const FlexCase& c : cases) {
    SCOPED_TRACE(c.name);
    Items items(c.items);
    // In the centring case, 176 in 800 gives x = 312 and 300 gives x = 250. The children stack
    // from the top padding 55 to 55 + 65 = 120, and the height is 55 + 65 + 30.8 + 55 = 205.8.
    const layout::Node node = flex(c.settings, Limits{{0, 0}, c.max}, items, c.items.size());
    expect_near(node.bounds, c.expected_bounds);
    ASSERT_EQ(node.children.size(), c.expected_children.size());
    for (std::size_t i = 0; i < c.expected_children.size(); ++i)
      expect_near(node.children[i].bounds, c.expected_children[i]);
  }
}

// resolve clamps into [min, max]: fill takes the maximum 100, and shrink takes the content height
// 80 capped at 50. Fixed 5 is raised to the minimum width 10, and width(fixed(300)) cannot raise
// the maximum above 100.
TEST(Limits, ResolveAndAbsolutePositions) {
  const Limits limits{{10, 0}, {100, 50}};
  EXPECT_EQ(limits.resolve(fill, shrink, {20, 80}), (gfx::Size{100, 50}));
  EXPECT_EQ(limits.resolve(fixed(5), fixed(30), {}), (gfx::Size{10, 30}));
  EXPECT_EQ(limits.width(fixed(300)).max.width, 100.0f);

  // Each child's bounds are relative to its parent. make_absolute adds the parent offsets down the
  // tree: the child goes 5 + 10 = 15, and the grandchild 15 + 1 = 16 and 15 + 2 = 17.
  layout::Node root{{5, 5, 100, 100}, {{{10, 10, 20, 20}, {{{1, 2, 3, 4}, {}}}}}};
  root.make_absolute();
  EXPECT_EQ(root.children[0].bounds, (gfx::Rectangle{15, 15, 20, 20}));
  EXPECT_EQ(root.children[0].children[0].bounds, (gfx::Rectangle{16, 17, 3, 4}));
}

} // namespace
} // namespace quarnel::ui
