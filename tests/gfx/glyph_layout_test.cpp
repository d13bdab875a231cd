// Glyph placement shared by the rasteriser and the GPU batcher: pen snapping, baseline
// rounding, scale and clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gfx/glyph_layout.hpp"

namespace quarnel::gfx {
namespace {

text::FontSystem& fonts() {
  static const std::shared_ptr<text::FontSystem> system = [] {
    const std::string files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return text::FontSystem::create_with_files(files);
  }();
  return *system;
}

constexpr Rectangle everywhere{-1000, -1000, 3000, 3000};

std::vector<PlacedGlyph> place(const TextCommand& text, double scale,
                               const PixelBox& clip = unclipped) {
  std::vector<PlacedGlyph> out;
  for_each_glyph(fonts(), text, scale, clip, [&](const PlacedGlyph& g) { out.push_back(g); });
  return out;
}

// Moving a text by whole physical pixels moves every glyph by exactly that, with the same
// images, whatever the scale.
TEST(GlyphLayout, WholePixelMovesTranslateEveryGlyph) {
  const struct {
    double scale;
    Point move;          // logical
    std::int32_t dx, dy; // physical
  } cases[] = {{1.0, {3, 2}, 3, 2},
               {2.0, {1.5f, 0.5f}, 3, 1},
               {1.5, {2, 4}, 3, 6},
               {1.25, {-4, 0.8f}, -5, 1}};
  const auto line = fonts().shape("Quarnel Search", {}, 16.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale));
    const TextCommand at{line, {10.125f, 20.375f}, 20.8f, black, everywhere};
    TextCommand moved = at;
    moved.position = {at.position.x + c.move.x, at.position.y + c.move.y};
    const std::vector<PlacedGlyph> a = place(at, c.scale), b = place(moved, c.scale);
    ASSERT_EQ(a.size(), line->glyphs.size() - 1) << "all but the space";
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].image, b[i].image) << i;
      EXPECT_EQ(b[i].box, (PixelBox{a[i].box.x0 + c.dx, a[i].box.y0 + c.dy, a[i].box.x1 + c.dx,
                                    a[i].box.y1 + c.dy}))
          << i;
    }
  }
}

// The pen snaps down to a whole pixel and the remainder picks the image (in quarter
// steps); the baseline rounds to the nearest row.
TEST(GlyphLayout, PenSnapsDownAndBaselineRounds) {
  const auto line = fonts().shape("H", {}, 16.0f);
  ASSERT_EQ(line->glyphs.size(), 1u);
  ASSERT_EQ(line->glyphs[0].x, 0.0f);
  // A top at which the baseline falls on a pixel row's start.
  const float offset = text::baseline_offset(*line, 20.8f);
  const float top = 20.0f - (offset - std::floor(offset));
  const PlacedGlyph base = place({line, {10, top}, 20.8f, black, everywhere}, 1.0).at(0);
  const struct {
    Point move;
    bool same_image;
    std::int32_t pen, row; // whole pixels moved
  } cases[] = {
      {{0.2f, 0}, true, 0, 0},  {{0.3f, 0}, false, 0, 0},  {{0.99f, 0}, false, 0, 0},
      {{1.0f, 0}, true, 1, 0},  {{0, 0.4f}, true, 0, 0},   {{0, 0.6f}, true, 0, 1},
      {{0, -0.4f}, true, 0, 0}, {{0, -0.6f}, true, 0, -1}, {{2.1f, 1.7f}, true, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("move " + std::to_string(c.move.x) + ", " + std::to_string(c.move.y));
    const PlacedGlyph g =
        place({line, {10 + c.move.x, top + c.move.y}, 20.8f, black, everywhere}, 1.0).at(0);
    EXPECT_EQ(g.image == base.image, c.same_image);
    EXPECT_EQ(g.box.x0 - g.image->left, base.box.x0 - base.image->left + c.pen);
    EXPECT_EQ(g.box.y0 + g.image->top, base.box.y0 + base.image->top + c.row);
    EXPECT_EQ(g.box.x1 - g.box.x0, g.image->width) << "the box is the image, one pixel for one";
    EXPECT_EQ(g.box.y1 - g.box.y0, g.image->height);
  }
}

// At scale 2 the glyphs are drawn at twice the size, not enlarged images.
TEST(GlyphLayout, ScaleRasterisesAtThePhysicalSize) {
  const auto line = fonts().shape("Hg", {}, 16.0f);
  const TextCommand text{line, {4, 4}, 20.8f, black, everywhere};
  const std::vector<PlacedGlyph> one = place(text, 1.0), two = place(text, 2.0);
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(two.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(one[i].image, two[i].image);
    EXPECT_NEAR(two[i].image->height, 2 * one[i].image->height, 2) << i;
    EXPECT_NEAR(two[i].box.x0, 2 * one[i].box.x0, 2) << i;
    EXPECT_NEAR(two[i].box.y0, 2 * one[i].box.y0, 2) << i;
  }
}

// Only glyphs that meet the clip come, and they come whole: cutting them is the caller's
// clip. Spaces have no pixels; a text without a line has no glyphs.
TEST(GlyphLayout, ClipPicksWholeGlyphs) {
  const auto line = fonts().shape("a b c", {}, 16.0f);
  const TextCommand text{line, {0, 0}, 20.8f, black, everywhere};
  const std::vector<PlacedGlyph> all = place(text, 1.0);
  ASSERT_EQ(all.size(), 3u) << "the spaces have no pixels";
  const PixelBox b = all[1].box;
  const PixelBox inside_b{b.x0 + 1, b.y0 + 1, b.x0 + 2, b.y0 + 2};
  const struct {
    const char* name;
    PixelBox clip;
    std::vector<std::size_t> expected; // indices into `all`
  } cases[] = {
      {"one pixel of b", inside_b, {1}},
      {"just past b's right edge", {b.x1, b.y0, all[2].box.x0, b.y1}, {}},
      {"a and b", {all[0].box.x0, std::min(all[0].box.y0, b.y0), b.x0 + 1, b.y1}, {0, 1}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PlacedGlyph> got = place(text, 1.0, c.clip);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].image, all[c.expected[i]].image);
      EXPECT_EQ(got[i].box, all[c.expected[i]].box) << "whole, not cut to the clip";
    }
  }
  EXPECT_TRUE(place({nullptr, {0, 0}, 20.8f, black, everywhere}, 1.0).empty());
}

} // namespace
} // namespace quarnel::gfx
