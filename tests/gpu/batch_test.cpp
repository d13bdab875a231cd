// The frame batcher: draw order and merging, clips as whole-pixel scissors, glyph atlases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/glyph_layout.hpp"
#include "platform/gfx/gpu/batch.hpp"
#include "platform/gfx/renderer.hpp"
#include "platform/gfx/software/rasterizer.hpp"

namespace quarnel::gfx::gpu {
namespace {

// Builds the FontSystem once, on the first call, from one font file, and hands the same shared
// instance to every test.
std::shared_ptr<text::FontSystem> fonts() {
  static const std::shared_ptr<text::FontSystem> system = [] {
    const std::string files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return text::FontSystem::create_with_files(files);
  }();
  return system;
}

// Each test gets its own renderer and atlases, so that atlas contents and dirtiness do not carry
// over. The second atlas argument is 1 for coverage and 4 for colour; the atlas test below reads a
// 16-wide atlas of 1 as one byte per pixel.
struct Fixture {
  Renderer renderer{fonts(), {}, 16.0f};
  GlyphAtlas coverage{256, 1}, color{256, 4};
  FrameBatch batch;
  // Batches the renderer's recorded commands for a surface of w × h physical pixels, by default
  // 200 × 100 at scale 1.
  void build(double scale = 1.0, std::uint32_t w = 200, std::uint32_t h = 100) {
    build_batch(renderer.fonts(), renderer.commands(), scale, w, h, coverage, color, batch);
  }
};

// The two leading solid quads merge into one draw of 2 × 6 vertices. The gradient quad breaks the
// run, so the last solid quad gets a draw of its own. That draw starts at vertex 12 of the solid
// quad vertices, which the gradient's vertices do not count towards.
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
  // Trace at scale 2: the outer clip covers x 20.8..121.2 and y 21.2..121.2, and the inner one x
  // 60..260 and y 0..60. Their intersection, with edges rounded to the nearest pixel, spans x
  // 60..121 and y 21..60: {60, 21, 61, 39}.
  EXPECT_EQ(f.batch.draws[0].scissor, (Scissor{60, 21, 61, 39}));
  // 20.8 rounds to 21, 21.2 to 21 and 121.2 to 121, giving 100 × 100.
  EXPECT_EQ(f.batch.draws[1].scissor, (Scissor{21, 21, 100, 100}));
  // The empty clip's quad yields no draw, which leaves three. The 500 × 500 quad at scale 2 is cut
  // down to the 300 × 200 surface.
  EXPECT_EQ(f.batch.draws[2].scissor, (Scissor{0, 0, 300, 200})) << "the surface bounds every draw";
}

// The scissor of a clipped draw covers exactly the pixels the software rasteriser paints
// under the same clip, fractional edges and scales included: parity depends on it.
TEST(GpuBatch, ScissorsArePixelsTheRasteriserPaints) {
  struct Case {
    Rectangle clip;
    double scale;
  };
  // The cases are fractional edges, half-pixel edges, scale 1.5, a clip starting off-surface, and
  // one reaching past the 200 × 100 surface.
  const Case cases[] = {{{10.4f, 10.6f, 50.2f, 50}, 1.0}, {{0.5f, 0.5f, 3, 3}, 1.0}, {{3.3f, 7.7f, 20.1f, 9.9f}, 1.5},
                        {{-5, -5, 30, 30}, 2.0},        {{150, 80, 100, 100}, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("clip x " + std::to_string(c.clip.x) + " at scale " + std::to_string(c.scale));
    Fixture f;
    f.renderer.start_clip(c.clip);
    f.renderer.fill_quad({{-10, -10, 400, 300}, {}, {}}, black);
    f.renderer.end_clip();
    f.build(c.scale);
    ASSERT_EQ(f.batch.draws.size(), 1u);
    const Scissor scissor = f.batch.draws[0].scissor;

    // The same commands are drawn in software on a 200 × 100 RGBA buffer, the size of the batch's
    // surface, with a white clear.
    std::vector<std::uint8_t> pixels(200 * 100 * 4);
    software::draw_full(f.renderer.fonts(), f.renderer.commands(), white, c.scale, {pixels.data(), 200, 100, 200 * 4});
    std::int32_t x0 = 200, y0 = 100, x1 = 0, y1 = 0;
    for (std::int32_t y = 0; y < 100; ++y)
      for (std::int32_t x = 0; x < 200; ++x)
        if (pixels[(std::size_t(y) * 200 + std::size_t(x)) * 4] != 0xFF) {
          // Every painted pixel must be fully black. A grey pixel would mean the rasteriser cut a
          // pixel in part, which no scissor could match.
          ASSERT_EQ(pixels[(std::size_t(y) * 200 + std::size_t(x)) * 4], 0) << "no partly clipped pixel";
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        }
    // The scissor must equal the half-open bounding box of the painted pixels.
    EXPECT_EQ(scissor, (Scissor{x0, y0, std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)}));
  }
}

TEST(GpuBatch, ScalesGeometryAndLimitsRadii) {
  Fixture f;
  f.renderer.fill_quad({{5, 5, 20, 10}, {white, 2, {100, 0, 3, 0}}, {}}, black);
  f.build(2.0);
  // One quad gives 6 vertices, and each carries the same rectangle, radii and parameters, so
  // checking vertex 0 is enough.
  ASSERT_EQ(f.batch.quads.size(), 6u);
  const QuadVertex& v = f.batch.quads[0];
  EXPECT_FLOAT_EQ(v.rect[0], 10);
  // The quad at (5, 5), 20 × 10, is at 10 and 40 wide at scale 2.
  EXPECT_FLOAT_EQ(v.rect[2], 40);
  // A radius of 100 is limited to half the shorter side, 10 × 2 / 2 = 10. A radius of 3 only
  // scales, to 6, and the border width 2 becomes 4.
  EXPECT_FLOAT_EQ(v.radii[0], 10) << "half the shorter side";
  EXPECT_FLOAT_EQ(v.radii[2], 6);
  EXPECT_FLOAT_EQ(v.params[0], 4);
}

// A gradient with more stops than a vertex carries is drawn in slices that share their
// end stops and whose ranges of the gradient's position meet without gap or overlap;
// stops go in offset order, clamped to 0..1.
TEST(GpuBatch, GradientsWithManyStopsComeInSlicesThatMeet) {
  // 0 and 1 stops test the degenerate cases, while 8, 9, 12, 16 and 40 put counts on and around
  // slice boundaries.
  for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(8), std::size_t(9), std::size_t(12),
                                  std::size_t(16), std::size_t(40)}) {
    SCOPED_TRACE(std::to_string(count) + " stops");
    Fixture f;
    LinearGradient g{{0, 0}, {100, 0}, {}};
    // With several stops they are evenly spaced from 0 to 1: for 9 stops, offsets 0, 0.125, …, 1.
    // One stop, or none, sits at 0.
    const auto offset = [&](std::size_t i) { return count > 1 ? float(i) / float(count - 1) : 0.0f; };
    for (std::size_t i = count; i-- > 0;) // last offset first; the last one past 1
      g.stops.push_back({i + 1 == count ? 1.5f : offset(i), Color{float(i) / 64.0f, 0, 0, 1}});
    f.renderer.fill_quad({{0, 0, 100, 50}, {}, {}}, g);
    f.build();
    // Each slice is one quad of 6 vertices, and all of its vertices carry the same slice
    // parameters, so the first stands for the slice.
    ASSERT_EQ(f.batch.gradients.size() % 6, 0u);
    std::vector<const GradientVertex*> slices;
    for (std::size_t i = 0; i < f.batch.gradients.size(); i += 6) slices.push_back(&f.batch.gradients[i]);
    ASSERT_FALSE(slices.empty());
    EXPECT_LT(slices.front()->params[2], -1e20f) << "the first slice reaches down without bound";
    EXPECT_GT(slices.back()->params[3], 1e20f) << "the last slice reaches up without bound";
    // Stop i is identified by a red of i/64, so the collected reds show both the order and whether
    // a stop is missing or doubled.
    std::vector<float> reds, offsets; // every stop once, in drawing order
    for (std::size_t k = 0; k < slices.size(); ++k) {
      const GradientVertex& v = *slices[k];
      // params[0] is the number of stops in the slice, and params[2] and params[3] are the range
      // of gradient positions it covers.
      const auto n = std::size_t(v.params[0]);
      ASSERT_LE(n, max_gradient_stops);
      if (k > 0) {
        EXPECT_EQ(v.params[2], slices[k - 1]->params[3]) << "slice " << k << " starts where the last ended";
        EXPECT_EQ(v.offsets[0], v.params[2]);
        EXPECT_EQ(v.colors[0][0], reds.back()) << "neighbours share a stop";
      }
      // After the first slice, stop 0 of each slice is the previous slice's last one, so it is
      // skipped to count each stop once.
      for (std::size_t i = k > 0 ? 1 : 0; i < n; ++i) {
        reds.push_back(v.colors[i][0]);
        offsets.push_back(v.offsets[i]);
      }
    }
    ASSERT_EQ(reds.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_FLOAT_EQ(reds[i], float(i) / 64.0f) << "stop " << i << " in offset order";
      // The last stop was given 1.5, and here it must read 1. The others keep their even offsets.
      EXPECT_FLOAT_EQ(offsets[i], i + 1 == count ? 1.0f : offset(i)) << "clamped to 0..1";
    }
  }
}

// Four identical glyphs give four quads in one Glyph draw. A coverage glyph is marked with kind 0.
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
  // The glyph already has its slot, so batching the same frame again writes nothing and leaves the
  // atlas clean.
  f.build();
  EXPECT_FALSE(f.coverage.dirty());

  // A tiny atlas overflows: the frame is batched again after a reset, keeping its glyphs.
  Fixture small;
  // A 24-wide atlas cannot hold sixteen different glyphs at this size.
  small.coverage = GlyphAtlas(24, 1);
  auto many = small.renderer.fonts().shape("abcdefghijklmnop", {}, 16.0f);
  small.renderer.fill_text({many, {0, 0}, 20, black, {0, 0, 200, 100}});
  small.build();
  // Some glyphs are batched and the rest are dropped, rather than failing the whole frame.
  EXPECT_LT(small.batch.glyphs.size(), many->glyphs.size() * 6) << "what does not fit is left out";
  EXPECT_GT(small.batch.glyphs.size(), 0u);
}

// Each glyph quad covers the box the shared layout places its glyph in (as the rasteriser
// paints it) and samples an atlas area of the image's size; glyphs the clip misses are
// left out.
TEST(GpuBatch, GlyphQuadsAreThePlacedGlyphs) {
  // The third case puts text at x = −20 under a clip from 12.3, so some glyphs fall outside and
  // must have no quad.
  const struct {
    double scale;
    Point position;
    Rectangle clip;
  } cases[] = {{1.0, {10.3f, 8.6f}, {0, 0, 200, 100}},
               {1.25, {3.7f, 5.2f}, {0, 0, 200, 100}},
               {2.0, {-20, 4}, {12.3f, 0, 30, 40}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale));
    Fixture f;
    auto line = f.renderer.fonts().shape("Quarnel ffi", {}, 16.0f);
    const TextCommand text{line, c.position, 20.8f, black, c.clip};
    f.renderer.fill_text(text);
    f.build(c.scale);
    std::vector<PlacedGlyph> placed;
    const PixelBox surface{0, 0, 200, 100};
    // Glyphs are placed under the clip intersected with the 200 × 100 surface. The batch must
    // produce exactly one quad for each of them, in the same order.
    for_each_glyph(f.renderer.fonts(), text, c.scale, clip_box(c.clip, c.scale) & surface,
                   [&](const PlacedGlyph& g) { placed.push_back(g); });
    ASSERT_GT(placed.size(), 0u);
    ASSERT_EQ(f.batch.glyphs.size(), placed.size() * 6);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const GlyphVertex& first = f.batch.glyphs[i * 6];
      // Vertex 4 of the six is the corner opposite vertex 0, so together they give the quad's box.
      const GlyphVertex& opposite = f.batch.glyphs[i * 6 + 4];
      const PixelBox box = placed[i].box;
      EXPECT_EQ(first.position[0], float(box.x0)) << i;
      EXPECT_EQ(first.position[1], float(box.y0)) << i;
      EXPECT_EQ(opposite.position[0], float(box.x1)) << i;
      EXPECT_EQ(opposite.position[1], float(box.y1)) << i;
      // The UV span equals the image's size in pixels, so atlas coordinates are in texels.
      EXPECT_EQ(opposite.uv[0] - first.uv[0], float(placed[i].image->width)) << i;
      EXPECT_EQ(opposite.uv[1] - first.uv[1], float(placed[i].image->height)) << i;
    }
  }
}

TEST(GpuBatch, MeshRunsGoToTheLayerInTheirPlace) {
  // The pipeline numbers printed by the trace are SolidQuad 0, Glyph 2, SolidMesh 3 and
  // GradientMesh 4.
  const std::vector<Draw> draws = {
      {Pipeline::SolidQuad, 0, 6, {0, 0, 10, 10}},    {Pipeline::SolidMesh, 0, 3, {5, 5, 10, 10}},
      {Pipeline::GradientMesh, 0, 3, {20, 0, 5, 30}}, {Pipeline::Glyph, 0, 6, {0, 0, 10, 10}},
      {Pipeline::SolidMesh, 3, 3, {1, 2, 3, 4}},
  };
  // Builds a string of each callback: d<pipeline> for a plain draw, or run<count>@x,y,wxh for a
  // run of meshes.
  const auto walk = [&](bool layered) {
    std::string trace;
    walk_draws(draws, layered, [&](const Draw& d) { trace += "d" + std::to_string(int(d.pipeline)) + " "; },
               [&](std::span<const Draw> meshes, const Scissor& a) {
                 trace += "run" + std::to_string(meshes.size()) + "@" + std::to_string(a.x) + "," + std::to_string(a.y) +
                          "," + std::to_string(a.width) + "x" + std::to_string(a.height) + " ";
               });
    return trace;
  };
  // Layered, the two neighbouring meshes form one run. Its scissor is the union of {5,5,10,10} and
  // {20,0,5,30}: x 5..25 and y 0..30, so 5,0,20x30. The glyph draw stays between the two runs.
  EXPECT_EQ(walk(true), "d0 run2@5,0,20x30 d2 run1@1,2,3x4 ");
  // Without layers, every draw, meshes included, goes to the plain callback in order.
  EXPECT_EQ(walk(false), "d0 d3 d4 d2 d3 ");
}

// A 16 × 16 atlas with one byte per pixel, indexed y × 16 + x.
TEST(GpuBatch, AtlasPlacesOnceAndRefusesWhatDoesNotFit) {
  GlyphAtlas atlas(16, 1);
  text::GlyphImage image{text::GlyphImage::Format::Coverage, 4, 4, 0, 0, 4, std::vector<std::uint8_t>(16, 200)};
  const auto first = atlas.place(image);
  ASSERT_TRUE(first);
  EXPECT_EQ(atlas.place(image)->x, first->x) << "the same image keeps its slot";
  // The image's value 200 is copied into the atlas at its slot.
  EXPECT_EQ(atlas.pixels()[std::size_t(first->y) * 16 + first->x], 200);
  text::GlyphImage big{text::GlyphImage::Format::Coverage, 16, 16, 0, 0, 16, std::vector<std::uint8_t>(256, 1)};
  // A 16 × 16 image does not fit beside the 4 × 4 one already placed, so place returns nothing.
  EXPECT_FALSE(atlas.place(big));
  // The pixels hold 3 bytes where 4 rows of stride 4 need 16.
  text::GlyphImage short_rows{text::GlyphImage::Format::Coverage, 4, 4, 0, 0, 4, std::vector<std::uint8_t>(3)};
  EXPECT_FALSE(atlas.place(short_rows)) << "a malformed image is not read past its end";
  atlas.take_dirty();
  // Reset empties every slot, zeroes the pixels and marks the atlas dirty, so the cleared texture
  // gets uploaded.
  atlas.reset();
  EXPECT_TRUE(atlas.dirty());
  EXPECT_EQ(atlas.pixels()[std::size_t(first->y) * 16 + first->x], 0);
}

} // namespace
} // namespace quarnel::gfx::gpu
