/*
 * Checks the software rasteriser pixel by pixel. Each test records a list of commands, draws it
 * with draw_full onto a Frame from the test fixture over a clear colour, and then probes single
 * pixels or measures the box of changed pixels. Quads cover fill, alpha, borders, rounded corners,
 * gradients, shadows and scale; meshes, nested clips and text are tested too. For text, the
 * painted pixels are compared with the images that for_each_glyph places. The quad, triangle and
 * two_triangles helpers build the commands, and ink_of measures how far text reaches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gfx/glyph_layout.hpp"
#include "platform/gfx/software/rasterizer.hpp"
#include "tests/gfx/raster_fixture.hpp"

namespace quarnel::gfx::software {
namespace {

using testing::Frame;
using testing::fonts;
using testing::near;

// Given as 8-bit channels so that the probes can expect plain 0xRRGGBB values such as 0xFF0000.
constexpr Color red_c = Color::from_rgb8(255, 0, 0);
constexpr Color green_c = Color::from_rgb8(0, 255, 0);
constexpr Color blue_c = Color::from_rgb8(0, 0, 255);
// Larger than any frame drawn here (the widest is 110 × 2 = 220 pixels), so as a clip it never
// cuts anything.
constexpr Rectangle everywhere{0, 0, 1000, 1000};

// Wraps a Quad and its background into a Command; the border and shadow are value-initialised
// unless given, and the plain fill cases show no border or shadow pixels from them.
Command quad(Rectangle bounds, Background background, Border border = {}, Shadow shadow = {}) {
  return QuadCommand{Quad{bounds, border, shadow}, std::move(background)};
}

// A right triangle with legs of 20, moved by (4, 4), so on the frame it spans (4, 4), (24, 4) and
// (4, 24). Pixel (9, 9) is inside it, while (20, 20) is local (16, 16), where 16 + 16 > 20, so it
// lies outside.
Command triangle(MeshCommand::Kind kind, Color color, LinearGradient gradient = {}) {
  MeshCommand mesh;
  mesh.kind = kind;
  mesh.vertices = {{{0, 0}, color}, {{20, 0}, color}, {{0, 20}, color}};
  mesh.indices = {0, 1, 2};
  mesh.gradient = std::move(gradient);
  mesh.translation = {4, 4};
  mesh.clip = everywhere;
  return mesh;
}

// The first triangle, (0,0) (20,0) (10,20), points down and the second, (0,20) (20,20) (10,0),
// points up, with the opposite winding. At y = 1 the first spans x 0.5 to 19.5, which takes in
// probe (3, 1); at y = 18 the second spans 1 to 19, which takes in (3, 18).
Command two_triangles() {
  MeshCommand mesh;
  mesh.vertices = {{{0, 0}, green_c}, {{20, 0}, green_c}, {{10, 20}, green_c}, {{0, 20}, green_c},
                   {{20, 20}, green_c}, {{10, 0}, green_c}};
  mesh.indices = {0, 1, 2, 3, 4, 5}; // clockwise, then counter-clockwise
  mesh.clip = everywhere;
  return mesh;
}

// Two stops: pure red at offset 0 and pure blue at offset 1, interpolated between start and end.
LinearGradient red_to_blue(Point start, Point end) {
  return {start, end, {{0.0f, red_c}, {1.0f, blue_c}}};
}

// One expected pixel: frame coordinates and the colour as 0xRRGGBB, compared with a tolerance of
// 6.
struct Probe {
  std::uint32_t x, y;
  std::uint32_t rgb;
};

// Example for the half-transparent case: blue at alpha 0.5 over black gives 0.5 × 255 ≈ 128, or
// 0x80. For the 2-wide border, columns 0 and 1 and columns 18 and 19 are red while 2 and 17 stay
// blue. For the rounded corners, pixel (1, 1) has its centre 12 from the arc centre (10, 10),
// beyond the radius of 10, while (4, 4) is only 7.8 away.
TEST(Raster, PixelsOfEachPrimitive) {
  const struct {
    const char* name;
    std::vector<Command> commands;
    double scale;
    std::vector<Probe> probes;
  } cases[] = {
      {"filled quad inside and outside", {quad({2, 2, 10, 10}, red_c)}, 1.0,
       {{2, 2, 0xFF0000}, {11, 11, 0xFF0000}, {1, 5, 0x000000}, {12, 5, 0x000000}}},
      {"alpha-0 fill leaves the clear colour", {quad({0, 0, 20, 20}, Color{1, 1, 1, 0})}, 1.0,
       {{10, 10, 0x000000}}},
      {"half-transparent fill blends", {quad({0, 0, 20, 20}, Color{0, 0, 1, 0.5f})}, 1.0,
       {{10, 10, 0x000080}}},
      {"quads paint in order", {quad({0, 0, 20, 20}, red_c), quad({5, 5, 5, 5}, green_c)}, 1.0,
       {{7, 7, 0x00FF00}, {2, 2, 0xFF0000}}},
      {"border inside the bounds, 2 wide",
       {quad({0, 0, 20, 20}, blue_c, Border{red_c, 2, {}})}, 1.0,
       {{0, 10, 0xFF0000}, {1, 10, 0xFF0000}, {2, 10, 0x0000FF}, {17, 10, 0x0000FF},
        {18, 10, 0xFF0000}, {19, 10, 0xFF0000}, {10, 0, 0xFF0000}, {10, 19, 0xFF0000}}},
      {"rounded corners cut the corners, keep the edges",
       {quad({0, 0, 40, 40}, red_c, Border{transparent, 0, {10, 10, 10, 10}})}, 1.0,
       {{0, 0, 0x000000}, {39, 39, 0x000000}, {39, 0, 0x000000}, {1, 1, 0x000000},
        {20, 0, 0xFF0000}, {0, 20, 0xFF0000}, {20, 20, 0xFF0000}, {4, 4, 0xFF0000}}},
      {"gradient endpoints", {quad({0, 0, 100, 4}, red_to_blue({0, 0}, {100, 0}))}, 1.0,
       {{0, 1, 0xFA0005}, {99, 1, 0x0500FA}, {50, 1, 0x7F0080}}},
      {"solid mesh triangle", {triangle(MeshCommand::Kind::Solid, green_c)}, 1.0,
       {{9, 9, 0x00FF00}, {20, 20, 0x000000}, {2, 2, 0x000000}}},
      {"gradient mesh takes the gradient, not the vertices",
       {triangle(MeshCommand::Kind::Gradient, green_c, red_to_blue({4, 0}, {24, 0}))}, 1.0,
       {{5, 8, 0xEC0013}, {9, 9, 0xB90046}, {20, 20, 0x000000}}},
      {"overlapping triangles of either winding both fill", {two_triangles()}, 1.0,
       {{10, 10, 0x00FF00}, {3, 1, 0x00FF00}, {3, 18, 0x00FF00}, {30, 10, 0x000000}}},
      {"shadow falls outside the quad, offset",
       {quad({4, 4, 10, 10}, red_c, {}, Shadow{Color{1, 1, 1, 1}, {6, 6}, 0})}, 1.0,
       {{8, 8, 0xFF0000}, {17, 17, 0xFFFFFF}, {3, 3, 0x000000}, {21, 21, 0x000000}}},
      {"scale doubles the pixels", {quad({1, 1, 2, 2}, red_c)}, 2.0,
       {{2, 2, 0xFF0000}, {5, 5, 0xFF0000}, {1, 1, 0x000000}, {6, 6, 0x000000}}},
  };
  // Every case gets a fresh 100×40 frame cleared to black, so no case sees pixels left by another.
  for (const auto& c : cases) {
    Frame frame(100, 40);
    draw_full(fonts(), c.commands, black, c.scale, frame.buffer());
    // The gradient mesh probes are sampled at pixel centres in frame space: at (5, 8), x = 5.5
    // gives t = (5.5 − 4) / 20 = 0.075, so red is 0.925 × 255 ≈ 0xEC and blue ≈ 0x13. At (9, 9), t
    // = 0.275 gives 0xB9 and 0x46.
    for (const Probe& p : c.probes)
      EXPECT_TRUE(near(frame.at(p.x, p.y), p.rgb, 6))
          << c.name << " at (" << p.x << ", " << p.y << "): got " << std::hex << frame.at(p.x, p.y)
          << " want " << p.rgb;
  }
}

// Only the first radius is set, and the probes show it is the top-left corner: (0, 0) is cut while
// (19, 0) stays white.
TEST(Raster, RoundedCornerIsAntiAliased) {
  Frame frame(20, 20);
  draw_full(fonts(), {quad({0, 0, 20, 20}, Color{1, 1, 1, 1}, Border{transparent, 0, {10, 0, 0, 0}})},
            black, 1.0, frame.buffer());
  // The arc of radius 10 about (10, 10) crosses pixel (6, 0), from (7, 0.46) to (6, 0.84):
  // partly covered, a grey between clear and fill.
  const int grey = testing::red(frame.at(6, 0));
  // A strict range, so that both a fully lit and a fully cut pixel fail: only partial coverage
  // passes.
  EXPECT_GT(grey, 20);
  EXPECT_LT(grey, 235);
  EXPECT_EQ(frame.at(0, 0), 0x000000u);
  EXPECT_EQ(frame.at(5, 5), 0xFFFFFFu);
  EXPECT_EQ(frame.at(19, 0), 0xFFFFFFu); // the other corners are square
}

// A white shadow with no offset and a blur of 4 around the quad from 10 to 20. Column 20 touches
// the quad, 22 lies inside the blur, and 25 lies past 20 + 4.
TEST(Raster, BlurredShadowFadesOut) {
  Frame frame(40, 30);
  draw_full(fonts(), {quad({10, 10, 10, 10}, red_c, {}, Shadow{white, {0, 0}, 4})}, black, 1.0,
            frame.buffer());
  // Right of the quad, row 15: bright next to it, darker further out, nothing past the blur.
  const int near_edge = testing::green(frame.at(20, 15));
  const int further = testing::green(frame.at(22, 15));
  // The shadow must fall off with distance and still be present two pixels out.
  EXPECT_GT(near_edge, further);
  EXPECT_GT(further, 0);
  EXPECT_LT(near_edge, 200) << "an opaque shadow still fades";
  EXPECT_EQ(frame.at(25, 15), 0x000000u);
  EXPECT_EQ(frame.at(15, 15), 0xFF0000u);
}

// The frame is pre-filled so that the test proves the clear overwrites every pixel, even with
// alpha 0: 40, 44, 52 is 0x282C34.
TEST(Raster, ClearIsOpaqueWhateverItsAlpha) {
  Frame frame(4, 4);
  frame.fill(0x123456);
  draw_full(fonts(), {}, Color::from_rgb8(40, 44, 52, 0.0f), 1.0, frame.buffer());
  EXPECT_EQ(frame.at(3, 3), 0x282C34u);
}

// The outer clip spans 0..10 and the inner 5..25, so the full-frame red quad lands only on 5..10.
// The green quad comes after the inner ClipEnd and so lies under the outer clip alone.
TEST(Raster, NestedClipsIntersect) {
  Frame frame(30, 30);
  const std::vector<Command> commands{
      ClipStart{{0, 0, 10, 10}}, ClipStart{{5, 5, 20, 20}}, quad({0, 0, 30, 30}, red_c), ClipEnd{},
      quad({0, 0, 3, 3}, green_c), ClipEnd{}, quad({20, 20, 5, 5}, blue_c),
      // An empty clip hides what it encloses.
      ClipStart{{}}, quad({0, 20, 5, 5}, red_c), ClipEnd{}};
  draw_full(fonts(), commands, black, 1.0, frame.buffer());
  EXPECT_EQ(frame.at(7, 7), 0xFF0000u);  // inside both
  EXPECT_EQ(frame.at(9, 9), 0xFF0000u);
  EXPECT_EQ(frame.at(3, 3), 0x000000u);  // outside the inner clip
  EXPECT_EQ(frame.at(12, 12), 0x000000u); // outside the outer clip
  EXPECT_EQ(frame.at(1, 1), 0x00FF00u);  // back in the outer clip only
  EXPECT_EQ(frame.at(22, 22), 0x0000FFu); // after both ended
  EXPECT_EQ(frame.at(2, 22), 0x000000u);
}

// The mesh's own clip covers x 4..9. Pixel (10, 6), local (6, 2), is inside the triangle but
// outside that clip, so it stays black.
TEST(Raster, TextAndMeshKeepToTheirOwnClip) {
  Frame frame(40, 40);
  Command mesh = triangle(MeshCommand::Kind::Solid, green_c);
  std::get<MeshCommand>(mesh).clip = {4, 4, 5, 40};
  draw_full(fonts(), {mesh}, black, 1.0, frame.buffer());
  EXPECT_EQ(frame.at(6, 6), 0x00FF00u);
  EXPECT_EQ(frame.at(10, 6), 0x000000u);
}

// The ink of a text, as a box of the pixels that differ from the clear colour.
struct Ink {
  // x0 and y0 start far beyond any frame and x1 and y1 at −1, so the first changed pixel sets all
  // four. If x1 is still −1 afterwards, nothing was drawn. darkest is the smallest green channel
  // seen.
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  int darkest = 255;
};
// Scans every pixel and grows a half-open box [x0, x1) × [y0, y1) over those that differ from the
// clear colour.
Ink ink_of(const Frame& frame, std::uint32_t clear) {
  Ink ink;
  for (std::uint32_t y = 0; y < frame.height; ++y)
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      if (frame.at(x, y) == clear) continue;
      ink.x0 = std::min(ink.x0, int(x));
      ink.y0 = std::min(ink.y0, int(y));
      ink.x1 = std::max(ink.x1, int(x) + 1);
      ink.y1 = std::max(ink.y1, int(y) + 1);
      ink.darkest = std::min(ink.darkest, testing::green(frame.at(x, y)));
    }
  return ink;
}

// Runs at scale 1 and 2, with the frame grown by the scale so that the logical layout stays the
// same.
TEST(Raster, GlyphMaskDarkensItsPixels) {
  const struct {
    const char* name;
    double scale;
  } cases[] = {{"scale 1", 1.0}, {"scale 2", 2.0}};
  for (const auto& c : cases) {
    Frame frame(std::uint32_t(60 * c.scale), std::uint32_t(40 * c.scale));
    const auto line = fonts().shape("lll", {}, 16.0f);
    ASSERT_GT(line->glyphs.size(), 0u);
    // Black text at (10, 8) in logical pixels, with the same 20.8 that baseline_offset is given
    // below, on a white clear.
    const TextCommand text{line, {10, 8}, 20.8f, black, everywhere};
    draw_full(fonts(), {text}, white, c.scale, frame.buffer());
    const Ink ink = ink_of(frame, 0xFFFFFF);
    ASSERT_GE(ink.x1, 0) << c.name << ": nothing drawn";
    EXPECT_LT(ink.darkest, 40) << c.name << ": the stems are solid black";
    // 'l' sits on the baseline and stays inside its advances.
    const double baseline = (8 + text::baseline_offset(*line, 20.8f)) * c.scale;
    // The baseline in physical pixels is (8 + offset) × scale. 'l' has no descender, so the bottom
    // of the ink must lie within one pixel of it.
    EXPECT_NEAR(ink.y1, baseline, 1.0) << c.name;
    EXPECT_LT(ink.y0, baseline - 8 * c.scale) << c.name << ": an 'l' is taller than 8 px";
    EXPECT_GE(ink.x0, 10 * c.scale) << c.name;
    // The ink must stay within the shaped line's width from x = 10, scaled, plus one pixel for
    // antialiasing.
    EXPECT_LE(ink.x1, (10 + line->width) * c.scale + 1) << c.name;
    EXPECT_GE(ink.y0, 8 * c.scale) << c.name << ": inside the line box";
  }
}

// A text paints exactly the pixels its placed glyph images cover (the GPU batcher places
// glyphs the same way), fractional positions, scales and clips included.
TEST(Raster, TextPaintsItsPlacedGlyphs) {
  // Fractional positions and scales, plus a clip starting at 12.3 that, at scale 2, cuts glyphs
  // partway.
  const struct {
    double scale;
    Point position;
    Rectangle clip;
  } cases[] = {{1.0, {10.3f, 8.6f}, everywhere},
               {1.5, {3.7f, 5.2f}, everywhere},
               {2.0, {4, 4}, {12.3f, 0, 20, 40}}};
  const auto line = fonts().shape("Quarnel ffi", {}, 16.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale));
    Frame frame(std::uint32_t(110 * c.scale), std::uint32_t(40 * c.scale));
    const TextCommand text{line, c.position, 20.8f, black, c.clip};
    draw_full(fonts(), {text}, white, c.scale, frame.buffer());
    // Marks every frame pixel that some placed glyph image reaches with nonzero coverage inside
    // the clip.
    std::vector<bool> covered(std::size_t(frame.width) * frame.height, false);
    // The clip converted to physical pixels at the case's scale, just as the rasteriser is
    // expected to use it.
    const PixelBox clip = clip_box(c.clip, c.scale);
    for_each_glyph(fonts(), text, c.scale, clip, [&](const PlacedGlyph& g) {
      // Plain Latin text, so every image here is a coverage mask.
      EXPECT_EQ(g.image->format, text::GlyphImage::Format::Coverage);
      for (std::int32_t y = g.box.y0; y < g.box.y1; ++y)
        for (std::int32_t x = g.box.x0; x < g.box.x1; ++x) {
          // Image rows are stride bytes apart, so a pixel is found at (y − y0) × stride + (x −
          // x0).
          const std::uint8_t coverage =
              g.image->pixels[std::size_t(y - g.box.y0) * std::size_t(g.image->stride) +
                              std::size_t(x - g.box.x0)];
          if (coverage > 0 && (PixelBox{x, y, x + 1, y + 1}).intersects(clip))
            covered.at(std::size_t(y) * frame.width + std::size_t(x)) = true;
        }
    });
    // A pixel counts as painted if it is not white. It must be painted exactly when it is marked
    // covered. Because of the &&, the counter grows only on a mismatch, and only the first
    // mismatch adds a failure message.
    int mismatches = 0;
    for (std::uint32_t y = 0; y < frame.height; ++y)
      for (std::uint32_t x = 0; x < frame.width; ++x)
        if ((frame.at(x, y) != 0xFFFFFFu) != covered[std::size_t(y) * frame.width + x] &&
            mismatches++ == 0)
          ADD_FAILURE() << "first at " << x << "," << y;
    EXPECT_EQ(mismatches, 0);
  }
}

// The clip is 10 wide, so the ink must end by x = 10. At least one fully covered stem pixel must
// show the exact text colour.
TEST(Raster, TextColourAndClip) {
  Frame frame(60, 30);
  const auto line = fonts().shape("HHH", {}, 16.0f);
  draw_full(fonts(), {TextCommand{line, {0, 0}, 20.8f, red_c, {0, 0, 10, 30}}}, black, 1.0,
            frame.buffer());
  const Ink ink = ink_of(frame, 0x000000);
  ASSERT_GE(ink.x1, 0);
  EXPECT_LE(ink.x1, 10);
  // Pure red can only come from a pixel that the glyph covers completely and that the text colour
  // fills unblended.
  bool pure_red = false;
  for (std::uint32_t y = 0; y < frame.height; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) pure_red = pure_red || frame.at(x, y) == 0xFF0000u;
  EXPECT_TRUE(pure_red);
}

TEST(Raster, ColourGlyphKeepsItsColours) {
  Frame frame(60, 40);
  const auto line = fonts().shape("\xF0\x9F\xA6\x8A", {}, 24.0f); // fox face, from the emoji font
  ASSERT_FALSE(line->glyphs.empty());
  draw_full(fonts(), {TextCommand{line, {4, 4}, 31.2f, black, everywhere}}, white, 1.0,
            frame.buffer());
  bool orange = false; // drawn in black, a coverage glyph could only be grey
  for (std::uint32_t y = 0; y < frame.height; ++y)
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      const std::uint32_t p = frame.at(x, y);
      // Orange needs high red, middling green and low blue, which a black-tinted coverage mask on
      // white cannot produce.
      orange = orange || (testing::red(p) > 200 && testing::green(p) > 60 &&
                          testing::green(p) < 180 && testing::blue(p) < 80);
    }
  EXPECT_TRUE(orange);
}

} // namespace
} // namespace quarnel::gfx::software
