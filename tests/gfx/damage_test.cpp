/*
 * Tests the damage tracking of the software Rasterizer: each draw is compared with the previous
 * frame's commands, and the returned pixel rectangles say what was repainted, with nothing written
 * elsewhere. window() builds a window-like scene whose arguments vary the search text, the caret
 * position and the first button's colour, so each test changes one thing. Filling the frame with a
 * poison colour between draws shows which pixels a draw wrote. Tests keep one Rasterizer across
 * draws, because its memory of the last frame is where the damage comes from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/gfx/software/rasterizer.hpp"
#include "tests/gfx/raster_fixture.hpp"

namespace quarnel::gfx::software {
namespace {

using testing::Frame;
using testing::fonts;

// The fourth argument is the alpha, so this clear colour is transparent.
constexpr Color background = Color::from_rgb8(40, 44, 52, 0.0f);
constexpr Color button = Color::from_rgb8(55, 110, 160);
constexpr Rectangle screen{0, 0, 200, 120};
// Written over the frame between draws: a pixel that still holds it was not repainted.
constexpr std::uint32_t poison = 0xABCDEF;

// Sets the same radius on all four corners, overwriting any radius already in border.
Command quad(Rectangle bounds, Color color, float radius = 0, Border border = {}) {
  border.radius = {radius, radius, radius, radius};
  return QuadCommand{Quad{bounds, border, {}}, color};
}

Command label(const std::string& text, Point at, Rectangle clip = screen) {
  // Shaped at size 16 with a 20.8 line height, and by default clipped to the whole screen.
  return TextCommand{fonts().shape(text, {}, 16.0f), at, 20.8f, white, clip};
}

// Something like the window: buttons with labels, a search box with text and caret.
std::vector<Command> window(const std::string& search = "0", float caret = 41.5f,
                            Color first = button) {
  // Element positions matter: PartialRepaintEqualsFullRepaint replaces element 6 (the ClipStart),
  // erases element 8 (the caret) and inserts at 7.
  return {
      label("Quarnel", {60, 2}),
      quad({10, 30, 80, 30}, first, 2),
      label("Content", {20, 35}),
      quad({110, 30, 80, 30}, button, 2),
      label("Settings", {120, 35}),
      quad({10, 70, 180, 31}, Color{0, 0, 0, 0}, 2, Border{Color::from_rgb8(90, 90, 90), 1, {}}),
      ClipStart{{15, 75, 170, 21}},
      label(search, {15, 75}),
      quad({caret, 75, 1, 21}, white),
      ClipEnd{},
  };
}

// This is the damage a full repaint reports: one rectangle covering the frame.
PixelRect whole(const Frame& f) { return {0, 0, f.width, f.height}; }

// Values are widened to 64 bits so r.x + r.width cannot overflow and a negative r.x compares
// correctly.
bool inside(const std::vector<PixelRect>& rects, std::uint32_t x, std::uint32_t y) {
  return std::any_of(rects.begin(), rects.end(), [&](const PixelRect& r) {
    return std::int64_t(x) >= r.x && std::int64_t(x) < r.x + std::int64_t(r.width) &&
           std::int64_t(y) >= r.y && std::int64_t(y) < r.y + std::int64_t(r.height);
  });
}

// Every pixel outside `rects` is as it was in `before`.
void expect_untouched_outside(const Frame& before, const Frame& after,
                              const std::vector<PixelRect>& rects, const char* name) {
  // Counts every changed pixel instead of stopping at the first, so a failure reports how many
  // escaped.
  int changed = 0;
  for (std::uint32_t y = 0; y < after.height; ++y)
    for (std::uint32_t x = 0; x < after.width; ++x)
      if (!inside(rects, x, y) && before.at(x, y) != after.at(x, y)) ++changed;
  EXPECT_EQ(changed, 0) << name << ": pixels changed outside the damage";
}

TEST(Damage, FirstFrameThenNothingWhenUnchanged) {
  Frame frame(200, 120);
  Rasterizer rasterizer(200, 120);
  // The first draw has no previous frame, so it damages everything.
  EXPECT_EQ(rasterizer.draw(fonts(), window(), background, 1.0, frame.buffer()),
            std::vector<PixelRect>{whole(frame)});
  // Poisoned pixels show that an unchanged frame writes nothing.
  frame.fill(poison);
  // Same commands, clear colour and scale: no damage and no writes.
  EXPECT_TRUE(rasterizer.draw(fonts(), window(), background, 1.0, frame.buffer()).empty());
  EXPECT_EQ(frame.at(0, 0), poison);
  EXPECT_EQ(frame.at(50, 45), poison);
}

TEST(Damage, WhatRepaintsEverything) {
  // Each case changes one input between two draws of the same scene, and every one must discard
  // the previous frame and repaint everything.
  const struct {
    const char* name;
    void (*change)(Rasterizer&, Color&, double&, Frame&);
  } cases[] = {
      {"clear colour", [](Rasterizer&, Color& clear, double&, Frame&) { clear = black; }},
      {"scale", [](Rasterizer&, Color&, double& scale, Frame&) { scale = 1.5; }},
      {"resize", [](Rasterizer& r, Color&, double&, Frame& f) {
         // Both the frame and the rasterizer are resized, unlike the next case, which changes only
         // the buffer.
         f = Frame(150, 100);
         r.resize(150, 100);
       }},
      {"a buffer of another size", [](Rasterizer&, Color&, double&, Frame& f) { f = Frame(150, 100); }},
      {"forget", [](Rasterizer& r, Color&, double&, Frame&) { r.forget(); }},
  };
  for (const auto& c : cases) {
    Frame frame(200, 120);
    Rasterizer rasterizer(200, 120);
    Color clear = background;
    double scale = 1.0;
    rasterizer.draw(fonts(), window(), clear, scale, frame.buffer());
    c.change(rasterizer, clear, scale, frame);
    // The expected rectangle is taken from the frame after the change, so a resize expects 150 by
    // 100.
    EXPECT_EQ(rasterizer.draw(fonts(), window(), clear, scale, frame.buffer()),
              std::vector<PixelRect>{whole(frame)})
        << c.name;
  }
}

TEST(Damage, ChangedQuadDamagesItsBoundsOnly) {
  Frame frame(200, 120);
  Rasterizer rasterizer(200, 120);
  rasterizer.draw(fonts(), window(), background, 1.0, frame.buffer());
  frame.fill(poison);
  // Only the first button's colour differs. Its bounds {10, 30, 80, 30}, padded by a pixel, give
  // {9, 29, 82, 32}, so columns 8 and 91 stay poisoned while (12, 45) takes the new red 0xC80000.
  const auto rects = rasterizer.draw(fonts(), window("0", 41.5f, Color::from_rgb8(200, 0, 0)),
                                     background, 1.0, frame.buffer());
  // The quad's bounds rounded outward and padded by a pixel for anti-aliasing.
  EXPECT_EQ(rects, (std::vector<PixelRect>{{9, 29, 82, 32}}));
  EXPECT_EQ(frame.at(8, 45), poison);
  EXPECT_EQ(frame.at(91, 45), poison);
  EXPECT_EQ(frame.at(150, 45), poison);
  EXPECT_EQ(frame.at(12, 45), 0xC80000u);
}

// Twenty 4×4 quads alternate between rows 0 and 5 and all change colour; the reported damage must
// be capped yet still cover each centre (10i+2, 5(i%2)+2).
TEST(Damage, DamageIsCappedByMerging) {
  std::vector<Command> before, after;
  for (int i = 0; i < 20; ++i) {
    before.push_back(quad({float(10 * i), float(5 * (i % 2)), 4, 4}, button));
    after.push_back(quad({float(10 * i), float(5 * (i % 2)), 4, 4}, white));
  }
  Frame frame(200, 20);
  Rasterizer rasterizer(200, 20);
  rasterizer.draw(fonts(), before, background, 1.0, frame.buffer());
  const auto rects = rasterizer.draw(fonts(), after, background, 1.0, frame.buffer());
  EXPECT_LE(rects.size(), Rasterizer::max_damage_rects);
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(inside(rects, std::uint32_t(10 * i + 2), std::uint32_t(5 * (i % 2) + 2))) << i;
  // Quad 7 is on the odd row, so its centre is (72, 7), now white.
  EXPECT_EQ(frame.at(10 * 7 + 2, 5 + 2), 0xFFFFFFu);
}

// Drawn frame by frame into one buffer, each frame must come out exactly as a full draw of
// it would, and nothing outside the reported damage may change.
TEST(Damage, PartialRepaintEqualsFullRepaint) {
  // These variants edit window()'s list by position. The selection quad goes at 7, before the
  // search label, so the text draws over it.
  auto moved_clip = window();
  moved_clip[6] = ClipStart{{15, 75, 27, 21}}; // cuts through the caret
  auto no_caret = window();
  no_caret.erase(no_caret.begin() + 8);
  auto with_selection = window("0123");
  with_selection.insert(with_selection.begin() + 7, quad({15, 75, 20, 21}, button));
  const struct {
    const char* name;
    std::vector<Command> frame;
    double scale;
  } steps[] = {
      {"start", window(), 1.0},
      {"clip narrowed", moved_clip, 1.0},
      {"clip widened", window(), 1.0},
      {"a typed glyph moves the caret", window("01", 50.5f), 1.0},
      {"one glyph replaced", window("02", 50.5f), 1.0},
      {"button colour", window("02", 50.5f, Color::from_rgb8(97, 175, 239, 0.0f)), 1.0},
      {"command removed", no_caret, 1.0},
      {"commands inserted", with_selection, 1.0},
      {"text longer than its clip", window("0123456789012345678901234567890", 180.0f), 1.0},
      {"at scale 1.25", window(), 1.25},
      {"a glyph at scale 1.25", window("01", 50.5f), 1.25},
      {"empty frame", {}, 1.25},
  };
  // One frame and one rasterizer carry across all steps, so each step's damage is relative to the
  // step before it, in the listed order.
  Frame frame(250, 150);
  Rasterizer rasterizer(250, 150);
  for (const auto& step : steps) {
    // Copied before the draw, to find pixels that changed outside the reported damage.
    const Frame before = frame;
    const auto rects = rasterizer.draw(fonts(), step.frame, background, step.scale, frame.buffer());
    Frame reference(250, 150);
    // The reference is drawn from scratch into a fresh frame with draw_full.
    draw_full(fonts(), step.frame, background, step.scale, reference.buffer());
    EXPECT_TRUE(frame.pixels == reference.pixels) << step.name;
    expect_untouched_outside(before, frame, rects, step.name);
  }
}

TEST(Damage, OneGlyphChangeRepaintsOnlyItsText) {
  Frame frame(200, 120);
  Rasterizer rasterizer(200, 120);
  rasterizer.draw(fonts(), window("01", 50.5f), background, 1.0, frame.buffer());
  const auto rects = rasterizer.draw(fonts(), window("02", 50.5f), background, 1.0, frame.buffer());
  ASSERT_FALSE(rects.empty());
  for (const PixelRect& r : rects) {
    // The search clip {15, 75, 170, 21}, padded by a pixel, bounds the damage: x from 14 to 186
    // and y from 74 to 97.
    EXPECT_GE(r.x, 14); // within the search box's clip, padded
    EXPECT_GE(r.y, 74);
    EXPECT_LE(r.x + std::int64_t(r.width), 186);
    EXPECT_LE(r.y + std::int64_t(r.height), 97);
  }
}

} // namespace
} // namespace quarnel::gfx::software
