// The glyph cache: coverage masks, colour emoji scaled from their strikes, stable entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/text/font_system.hpp"
#include "tests/text/fonts.hpp"

namespace quarnel::text {
namespace {

// Each test gets its own FontSystem from SetUp rather than the suite-wide one in
// HermeticFontsTest, so image pointers compared within a test come only from that test's calls.
class GlyphCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto files = test::hermetic_files();
    fonts = FontSystem::create_with_files(files);
  }
  // Keeps the shaped line in the `line` member so the returned reference outlives the call;
  // callers copy the Glyph because the next call replaces `line`. If shaping yields no glyphs,
  // EXPECT_EQ records the failure and at(0) throws instead of reading past the end.
  const Glyph& only_glyph(std::string_view text, float size) {
    line = fonts->shape(text, FontSpec{}, size);
    EXPECT_EQ(line->glyphs.size(), 1u);
    return line->glyphs.at(0);
  }
  // `channels` is bytes per pixel and `stride` is bytes per row, so a pixel's byte is y * stride +
  // x * channels + channel; for a colour image, channel 3 of 4 reads alpha. The cast makes the row
  // product a size_t.
  static int count_nonzero(const GlyphImage& image, int channel, int channels) {
    int n = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        n += image.pixels[static_cast<std::size_t>(y) * image.stride + x * channels + channel] != 0;
    return n;
  }

  std::shared_ptr<FontSystem> fonts;
  // Owner of the glyph referenced by only_glyph's result.
  std::shared_ptr<const ShapedLine> line;
};

// At size 16 the height must fall in 13.6 ± 3.2 and the top, measured up from the baseline, in
// 11.68 ± 1.6. Coverage images use one byte per pixel, hence stride equal to width.
TEST_F(GlyphCacheTest, CoverageGlyphsAreAntialiasedMasksAtTheirBearings) {
  for (const float size : {16.0f, 50.0f}) {
    SCOPED_TRACE(size);
    const Glyph glyph = only_glyph("Q", size);
    const GlyphImage& image = fonts->rasterize(glyph.face, glyph.id, size, 0.0f);
    EXPECT_EQ(image.format, GlyphImage::Format::Coverage);
    EXPECT_EQ(image.stride, image.width);
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.stride * image.height));
    // About as tall as a capital at this size, standing on the baseline.
    EXPECT_NEAR(image.height, size * 0.85f, size * 0.2f);
    EXPECT_NEAR(image.top, size * 0.73f, size * 0.1f);
    // More than a fifth of the box must be inked; the division is integer, so a 10 x 12 image
    // needs over 24 nonzero pixels.
    EXPECT_GT(count_nonzero(image, 0, 1), image.width * image.height / 5);
    const bool antialiased = std::any_of(image.pixels.begin(), image.pixels.end(),
                                         [](std::uint8_t p) { return p > 0 && p < 255; });
    EXPECT_TRUE(antialiased);
  }
}

// 0.1 and 3.0 both land on the 0.0 entry, so the whole-pixel part of the offset is not part of the
// key. 0.5 lands in another quarter and gets its own entry.
TEST_F(GlyphCacheTest, SameKeyGivesTheSameImageAndSubpixelStepsDiffer) {
  const Glyph glyph = only_glyph("l", 16.0f);
  const GlyphImage& a = fonts->rasterize(glyph.face, glyph.id, 16.0f, 0.0f);
  // Offsets in the same quarter pixel share an entry.
  EXPECT_EQ(&fonts->rasterize(glyph.face, glyph.id, 16.0f, 0.1f), &a);
  EXPECT_EQ(&fonts->rasterize(glyph.face, glyph.id, 16.0f, 3.0f), &a);
  const GlyphImage& b = fonts->rasterize(glyph.face, glyph.id, 16.0f, 0.5f);
  EXPECT_NE(&b, &a);
  EXPECT_NE(b.pixels, a.pixels) << "a half-pixel shift changes the coverage";
  // Filling the cache does not move earlier entries.
  const auto before = a.pixels;
  // Ids 1 to 399 add many entries, and any of them may be absent from the face; the results are
  // discarded. This growth is what would expose entries being moved or overwritten.
  for (std::uint32_t id = 1; id < 400; ++id) fonts->rasterize(glyph.face, id, 16.0f, 0.0f);
  EXPECT_EQ(&fonts->rasterize(glyph.face, glyph.id, 16.0f, 0.0f), &a);
  EXPECT_EQ(a.pixels, before);
  EXPECT_NE(&fonts->rasterize(glyph.face, glyph.id, 17.0f, 0.0f), &a);
}

// The emoji must be shaped from the colour emoji file. Its image is four bytes per pixel with
// alpha last. At size 50, the width must lie in 57.5 ± 12.5.
TEST_F(GlyphCacheTest, EmojiAreColourImagesScaledToTheSize) {
  for (const float size : {16.0f, 50.0f}) {
    SCOPED_TRACE(size);
    const Glyph glyph = only_glyph("\U0001F980", size);
    EXPECT_EQ(fonts->face_path(glyph.face), test::noto_emoji);
    const GlyphImage& image = fonts->rasterize(glyph.face, glyph.id, size, 0.0f);
    EXPECT_EQ(image.format, GlyphImage::Format::Color);
    EXPECT_EQ(image.stride, image.width * 4);
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.stride * image.height));
    EXPECT_NEAR(image.width, size * 1.15f, size * 0.25f);
    EXPECT_NEAR(image.height, size * 1.1f, size * 0.25f);
    EXPECT_NEAR(image.top, size * 0.9f, size * 0.25f);
    // Over a quarter of the pixels must have nonzero alpha.
    EXPECT_GT(count_nonzero(image, 3, 4), image.width * image.height / 4);
    // Premultiplied: no channel exceeds alpha.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
      for (int c = 0; c < 3; ++c) ASSERT_LE(image.pixels[i + c], image.pixels[i + 3]);
  }
}

// Zero, negative, NaN and infinite sizes each give an empty image. So do a glyph id or face index
// outside what the font system holds, and a space, which has nothing to draw.
TEST_F(GlyphCacheTest, DegenerateRequestsGiveEmptyImages) {
  const Glyph glyph = only_glyph("Q", 16.0f);
  for (const float size : {0.0f, -4.0f, std::nanf(""), INFINITY}) {
    const GlyphImage& image = fonts->rasterize(glyph.face, glyph.id, size, 0.0f);
    EXPECT_EQ(image.width, 0) << size;
    EXPECT_TRUE(image.pixels.empty());
  }
  EXPECT_TRUE(fonts->rasterize(glyph.face, 0xFFFFFF, 16.0f, 0.0f).pixels.empty()); // no such glyph
  EXPECT_TRUE(fonts->rasterize(9999, 1, 16.0f, 0.0f).pixels.empty());             // no such face
  const Glyph space = only_glyph(" ", 16.0f);
  EXPECT_TRUE(fonts->rasterize(space.face, space.id, 16.0f, 0.0f).pixels.empty());
}

} // namespace
} // namespace quarnel::text
