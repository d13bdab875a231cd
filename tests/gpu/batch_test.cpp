// The frame batcher: draw order and merging, clips as whole-pixel scissors, glyph atlases.
#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/gpu/batch.hpp"
#include "platform/gfx/renderer.hpp"

namespace quarnel::gfx::gpu {
namespace {

std::shared_ptr<text::FontSystem> fonts() {
  static const std::shared_ptr<text::FontSystem> system = [] {
    const std::string files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return text::FontSystem::create_with_files(files);
  }();
  return system;
}

struct Fixture {
  Renderer renderer{fonts(), {}, 16.0f};
  GlyphAtlas coverage{256, 1}, color{256, 4};
  FrameBatch batch;
  void build(double scale = 1.0, std::uint32_t w = 200, std::uint32_t h = 100) {
    build_batch(renderer.fonts(), renderer.commands(), scale, w, h, coverage, color, batch);
  }
};

TEST(GpuBatch, KeepsCommandOrderAndMergesNeighbours) {
  Fixture f;
  f.renderer.fill_quad({{0, 0, 10, 10}, {}, {}}, black);
  f.renderer.fill_quad({{20, 0, 10, 10}, {}, {}}, white);
  f.renderer.fill_quad({{40, 0, 10, 10}, {}, {}}, LinearGradient{{40, 0}, {50, 0}, {{0, black}, {1, white}}});
  f.renderer.fill_quad({{60, 0, 10, 10}, {}, {}}, black);
  f.build();
  ASSERT_EQ(f.batch.draws.size(), 3u);
  EXPECT_EQ(f.batch.draws[0].pipeline, Pipeline::SolidQuad);
  EXPECT_EQ(f.batch.draws[0].count, 12u) << "two quads, one draw";
  EXPECT_EQ(f.batch.draws[1].pipeline, Pipeline::GradientQuad);
  EXPECT_EQ(f.batch.draws[2].pipeline, Pipeline::SolidQuad);
  EXPECT_EQ(f.batch.draws[2].first, 12u);
}

TEST(GpuBatch, ClipsBecomeRoundedScissorsAndNest) {
  Fixture f;
  f.renderer.start_clip({10.4f, 10.6f, 50.2f, 50});
  f.renderer.start_clip({30, 0, 100, 30});
  f.renderer.fill_quad({{0, 0, 100, 100}, {}, {}}, black);
  f.renderer.end_clip();
  f.renderer.fill_quad({{0, 0, 100, 100}, {}, {}}, black);
  f.renderer.end_clip();
  f.renderer.start_clip({0, 0, 0, 0});
  f.renderer.fill_quad({{0, 0, 100, 100}, {}, {}}, black); // hidden
  f.renderer.end_clip();
  f.renderer.fill_quad({{0, 0, 500, 500}, {}, {}}, white);
  f.build(2.0, 300, 200);
  ASSERT_EQ(f.batch.draws.size(), 3u);
  EXPECT_EQ(f.batch.draws[0].scissor, (Scissor{60, 21, 61, 39}));
  EXPECT_EQ(f.batch.draws[1].scissor, (Scissor{21, 21, 100, 100}));
  EXPECT_EQ(f.batch.draws[2].scissor, (Scissor{0, 0, 300, 200})) << "the surface bounds every draw";
}

TEST(GpuBatch, ScalesGeometryAndLimitsRadii) {
  Fixture f;
  f.renderer.fill_quad({{5, 5, 20, 10}, {white, 2, {100, 0, 3, 0}}, {}}, black);
  f.build(2.0);
  ASSERT_EQ(f.batch.quads.size(), 6u);
  const QuadVertex& v = f.batch.quads[0];
  EXPECT_FLOAT_EQ(v.rect[0], 10);
  EXPECT_FLOAT_EQ(v.rect[2], 40);
  EXPECT_FLOAT_EQ(v.radii[0], 10) << "half the shorter side";
  EXPECT_FLOAT_EQ(v.radii[2], 6);
  EXPECT_FLOAT_EQ(v.params[0], 4);
}

TEST(GpuBatch, GlyphsShareAtlasSlotsAndAFullAtlasStartsAfresh) {
  Fixture f;
  auto line = f.renderer.fonts().shape("aaaa", {}, 16.0f);
  f.renderer.fill_text({line, {0, 0}, 20, black, {0, 0, 200, 100}});
  f.build();
  ASSERT_EQ(f.batch.glyphs.size(), 4u * 6u);
  EXPECT_EQ(f.batch.draws.size(), 1u);
  EXPECT_EQ(f.batch.draws[0].pipeline, Pipeline::Glyph);
  EXPECT_TRUE(f.coverage.dirty()) << "the glyphs reached the coverage atlas";
  EXPECT_EQ(f.batch.glyphs[0].kind[0], 0.0f);
  // Drawn again, nothing new reaches the atlas.
  f.coverage.take_dirty();
  f.build();
  EXPECT_FALSE(f.coverage.dirty());

  // A tiny atlas overflows: the frame is batched again after a reset, keeping its glyphs.
  Fixture small;
  small.coverage = GlyphAtlas(24, 1);
  auto many = small.renderer.fonts().shape("abcdefghijklmnop", {}, 16.0f);
  small.renderer.fill_text({many, {0, 0}, 20, black, {0, 0, 200, 100}});
  small.build();
  EXPECT_LT(small.batch.glyphs.size(), many->glyphs.size() * 6) << "what does not fit is left out";
  EXPECT_GT(small.batch.glyphs.size(), 0u);
}

TEST(GpuBatch, AtlasPlacesOnceAndRefusesWhatDoesNotFit) {
  GlyphAtlas atlas(16, 1);
  text::GlyphImage image{text::GlyphImage::Format::Coverage, 4, 4, 0, 0, 4, std::vector<std::uint8_t>(16, 200)};
  const auto first = atlas.place(image);
  ASSERT_TRUE(first);
  EXPECT_EQ(atlas.place(image)->x, first->x) << "the same image keeps its slot";
  EXPECT_EQ(atlas.pixels()[std::size_t(first->y) * 16 + first->x], 200);
  text::GlyphImage big{text::GlyphImage::Format::Coverage, 16, 16, 0, 0, 16, std::vector<std::uint8_t>(256, 1)};
  EXPECT_FALSE(atlas.place(big));
  text::GlyphImage short_rows{text::GlyphImage::Format::Coverage, 4, 4, 0, 0, 4, std::vector<std::uint8_t>(3)};
  EXPECT_FALSE(atlas.place(short_rows)) << "a malformed image is not read past its end";
  atlas.take_dirty();
  atlas.reset();
  EXPECT_TRUE(atlas.dirty());
  EXPECT_EQ(atlas.pixels()[std::size_t(first->y) * 16 + first->x], 0);
}

} // namespace
} // namespace quarnel::gfx::gpu
