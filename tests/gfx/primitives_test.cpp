/*
 * Tests two parts of the drawing layer: command_bounds, the logical rectangle a command can touch,
 * and Renderer, which records draw calls as commands. The helpers build a hand-made two-glyph line
 * of any width and a translated triangle mesh with a chosen clip, so bounds can be worked out by
 * hand. The Renderer tests check that calls which cannot show anything record nothing, and that
 * clip starts and ends stay paired even when a clip is invalid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/gfx/primitives.hpp"
#include "platform/gfx/renderer.hpp"

namespace quarnel::gfx {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Not shaped by a font: two glyphs split `width` evenly, so text bounds depend only on the numbers
// given.
std::shared_ptr<const text::ShapedLine> line(float width, float size = 16.0f) {
  auto shaped = std::make_shared<text::ShapedLine>();
  shaped->text = "ab";
  shaped->size = size;
  shaped->width = width;
  shaped->glyphs = {text::Glyph{0, 1, 0.0f, 0.0f, width / 2, 0}, text::Glyph{0, 2, width / 2, 0.0f, width / 2, 1}};
  return shaped;
}

// The vertices span x 1 to 11 and y 2 to 22; with the translation, the bounds are {101, 202, 10,
// 20}.
MeshCommand triangle(Rectangle clip) {
  MeshCommand mesh;
  mesh.vertices = {{{1, 2}, black}, {{11, 4}, black}, {{5, 22}, black}};
  mesh.indices = {0, 1, 2};
  mesh.translation = {100, 200};
  mesh.clip = clip;
  return mesh;
}

TEST(CommandBounds, EachKind) {
  // With offset {5, -2} and blur 3, the shadow covers x 12 to 48 and y 15 to 61. Joined with the
  // quad's x 10 to 40 and y 20 to 60, that gives {10, 15, 38, 46}.
  Quad shadowed{{10, 20, 30, 40}, {}, {Color{0, 0, 0, 0.5f}, {5, -2}, 3}};
  // The shadow is fully transparent, so its large offset and blur must not count.
  Quad invisible_shadow{{10, 20, 30, 40}, {}, {transparent, {50, 50}, 10}};
  const struct {
    const char* name;
    Command command;
    // The text box is its position plus line width and line height, {5, 6, 50, 20.8}; cut by {0,
    // 0, 30, 10}, it leaves {5, 6, 25, 4}. The mesh box cut by {0, 0, 105, 210} leaves {101, 202,
    // 4, 8}.
    Rectangle expected;
  } cases[] = {
      {"plain quad", QuadCommand{Quad{{10, 20, 30, 40}, {}, {}}, white}, {10, 20, 30, 40}},
      {"quad grown by its shadow (offset, blur)", QuadCommand{shadowed, white}, {10, 15, 38, 46}},
      {"transparent shadow adds nothing", QuadCommand{invisible_shadow, white}, {10, 20, 30, 40}},
      {"text line box", TextCommand{line(50), {5, 6}, 20.8f, white, {0, 0, 800, 600}},
       {5, 6, 50, 20.8f}},
      {"text line box cut by its clip", TextCommand{line(50), {5, 6}, 20.8f, white, {0, 0, 30, 10}},
       {5, 6, 25, 4}},
      {"mesh vertices moved by the translation", triangle({0, 0, 800, 600}), {101, 202, 10, 20}},
      {"mesh cut by its clip", triangle({0, 0, 105, 210}), {101, 202, 4, 8}},
      {"clip start", ClipStart{{1, 2, 3, 4}}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const Rectangle got = command_bounds(c.command);
    EXPECT_FLOAT_EQ(got.x, c.expected.x) << c.name;
    EXPECT_FLOAT_EQ(got.y, c.expected.y) << c.name;
    EXPECT_FLOAT_EQ(got.width, c.expected.width) << c.name;
    EXPECT_FLOAT_EQ(got.height, c.expected.height) << c.name;
  }
  // A ClipEnd and a default text without a line both have empty bounds.
  EXPECT_TRUE(command_bounds(ClipEnd{}).empty());
  EXPECT_TRUE(command_bounds(TextCommand{}).empty());
}

TEST(Renderer, RecordsOnlyWhatCanShow) {
  Renderer renderer(nullptr, {}, 16.0f);
  const Rectangle screen{0, 0, 800, 600};
  struct Case {
    const char* name;
    void (*record)(Renderer&, Rectangle);
    bool recorded;
  };
  // Each case makes one call on a cleared renderer. Empty, negative, NaN or infinite geometry, a
  // missing line, a zero size or line height, or an empty clip must leave the list empty.
  const Case cases[] = {
      {"quad", [](Renderer& r, Rectangle) { r.fill_quad({{1, 1, 2, 2}, {}, {}}, white); }, true},
      {"empty quad", [](Renderer& r, Rectangle) { r.fill_quad({{1, 1, 0, 2}, {}, {}}, white); }, false},
      {"negative quad", [](Renderer& r, Rectangle) { r.fill_quad({{1, 1, 2, -2}, {}, {}}, white); }, false},
      {"NaN quad", [](Renderer& r, Rectangle) { r.fill_quad({{nan, 1, 2, 2}, {}, {}}, white); }, false},
      {"infinite quad", [](Renderer& r, Rectangle) { r.fill_quad({{0, 0, inf, 2}, {}, {}}, white); }, false},
      {"text", [](Renderer& r, Rectangle s) { r.fill_text({line(10), {0, 0}, 20, white, s}); }, true},
      {"text without a line", [](Renderer& r, Rectangle s) { r.fill_text({nullptr, {0, 0}, 20, white, s}); }, false},
      {"text of size 0", [](Renderer& r, Rectangle s) { r.fill_text({line(10, 0), {0, 0}, 20, white, s}); }, false},
      {"text of line height 0", [](Renderer& r, Rectangle s) { r.fill_text({line(10), {0, 0}, 0, white, s}); }, false},
      {"text with an empty clip", [](Renderer& r, Rectangle) { r.fill_text({line(10), {0, 0}, 20, white, {}}); }, false},
      {"text at NaN", [](Renderer& r, Rectangle s) { r.fill_text({line(10), {nan, 0}, 20, white, s}); }, false},
      {"mesh", [](Renderer& r, Rectangle s) { r.draw_mesh(triangle(s)); }, true},
      {"mesh without indices",
       [](Renderer& r, Rectangle s) {
         MeshCommand m = triangle(s);
         m.indices.clear();
         r.draw_mesh(m);
       },
       false},
  };
  for (const Case& c : cases) {
    // Cleared between cases, so each count covers one call only.
    renderer.clear();
    c.record(renderer, screen);
    EXPECT_EQ(renderer.commands().size(), c.recorded ? 1u : 0u) << c.name;
  }
}

TEST(Renderer, MeshWithAnIndexOutOfRangeIsRejected) {
  Renderer renderer(nullptr, {}, 16.0f);
  MeshCommand mesh = triangle({0, 0, 800, 600});
  mesh.indices = {0, 1, 3};
  // Index 3 names a vertex the triangle lacks: debug builds die, and in any build nothing is
  // recorded.
  EXPECT_DEBUG_DEATH(renderer.draw_mesh(mesh), "");
  EXPECT_TRUE(renderer.commands().empty());
}

TEST(Renderer, ClipsStayPaired) {
  Renderer renderer(nullptr, {}, 16.0f);
  renderer.start_clip({0, 0, 10, 10});
  renderer.start_clip({0, 0, nan, 10}); // hides what it encloses
  renderer.fill_quad({{1, 1, 2, 2}, {}, {}}, white);
  renderer.end_clip();
  renderer.end_clip();
  // The NaN clip is still recorded, as an empty ClipStart, so each ClipEnd has a partner: two
  // starts, the quad and two ends.
  ASSERT_EQ(renderer.commands().size(), 5u);
  EXPECT_EQ(std::get<ClipStart>(renderer.commands()[0]).bounds, (Rectangle{0, 0, 10, 10}));
  EXPECT_TRUE(std::get<ClipStart>(renderer.commands()[1]).bounds.empty());
  EXPECT_TRUE(std::holds_alternative<ClipEnd>(renderer.commands()[4]));

  // A third end_clip has nothing to close: debug builds die, and nothing is added either way.
  EXPECT_DEBUG_DEATH(renderer.end_clip(), "");
  EXPECT_EQ(renderer.commands().size(), 5u);
}

} // namespace
} // namespace quarnel::gfx
