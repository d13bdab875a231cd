#pragma once
// A frame of commands turned into vertex arrays and an ordered list of draws, in physical
// pixels, for the GPU back ends. Both draw the same batch with the same shading rules, so
// they agree with each other and with the software rasteriser (same glyph placement, same
// whole-pixel clips, same shadow ramp).
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <span>
#include <vector>

#include "platform/gfx/primitives.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::gfx::gpu {

// Solid quads (fill and border) and box shadows.
struct QuadVertex {
  float position[2];
  float rect[4];         // x, y, width, height
  float radii[4];        // top-left, top-right, bottom-right, bottom-left, each <= half the shorter side
  float color[4];        // sRGB, straight alpha
  float border_color[4]; // sRGB, straight alpha
  float params[4];       // border width, shadow blur, mode (0 fill and border, 1 shadow), 0
};

// Stops one gradient vertex carries; gradients with more are drawn in slices.
inline constexpr std::size_t max_gradient_stops = 8;

// Gradient-filled quads and gradient meshes.
struct GradientVertex {
  float position[2];
  float rect[4];
  float radii[4];
  float points[4]; // start x, y, end x, y
  float offsets[max_gradient_stops];
  float colors[max_gradient_stops][4];
  // Stop count, mode (0 quad shape, 1 mesh: no shape), and the range (low, high] of the
  // gradient's position that this slice shades.
  float params[4];
};

struct GlyphVertex {
  float position[2];
  float uv[2];     // atlas texels
  float color[4];  // sRGB, straight alpha
  float kind[4];   // x: 0 coverage atlas, 1 colour atlas
};

struct MeshVertex {
  float position[2];
  float color[4];
};

enum class Pipeline : std::uint8_t { SolidQuad, GradientQuad, Glyph, SolidMesh, GradientMesh };
inline constexpr std::size_t pipeline_count = 5;
// Meshes are the draws that a multisampled renderer draws into its mesh layer.
inline constexpr bool draws_mesh(Pipeline p) { return p == Pipeline::SolidMesh || p == Pipeline::GradientMesh; }

struct Scissor {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const Scissor&, const Scissor&) = default;
};

// The smallest scissor holding both.
inline Scissor bounding(const Scissor& a, const Scissor& b) {
  const std::int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const std::int64_t x1 = std::max(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width);
  const std::int64_t y1 = std::max(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height);
  return {std::int32_t(x0), std::int32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

struct Draw {
  Pipeline pipeline;
  std::uint32_t first = 0; // vertex index in that pipeline's array
  std::uint32_t count = 0;
  Scissor scissor;
};

// Walks the draws in order. With a mesh layer (`layered`), each run of consecutive meshes
// goes to `mesh_run(meshes, area)` in its place, `area` being all they can touch; every other
// draw goes to `draw`.
template <class DrawOne, class MeshRun>
void walk_draws(std::span<const Draw> draws, bool layered, DrawOne&& draw, MeshRun&& mesh_run) {
  for (std::size_t i = 0; i < draws.size();) {
    if (!layered || !draws_mesh(draws[i].pipeline)) {
      draw(draws[i++]);
      continue;
    }
    const std::size_t first = i;
    Scissor area = draws[i].scissor;
    for (; i < draws.size() && draws_mesh(draws[i].pipeline); ++i) area = bounding(area, draws[i].scissor);
    mesh_run(draws.subspan(first, i - first), area);
  }
}

// A glyph atlas: a shelf-packed image of glyphs from the FontSystem's cache, keyed by the
// cached image (whose address is stable while the FontSystem lives).
class GlyphAtlas {
public:
  GlyphAtlas(std::uint32_t size, std::uint32_t bytes_per_pixel);
  struct Slot { std::uint32_t x = 0, y = 0; };
  // Where the image is, placing it when new; nullopt when the atlas is full.
  std::optional<Slot> place(const text::GlyphImage& image);
  // Forgets everything; the whole atlas becomes dirty.
  void reset();

  std::uint32_t size() const { return size_; }
  std::uint32_t bytes_per_pixel() const { return bpp_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  bool dirty() const { return dirty_first_ != dirty_end_; }
  // Rows changed since the last take_dirty(): [first, end); empty when first == end.
  std::pair<std::uint32_t, std::uint32_t> take_dirty();

private:
  std::uint32_t size_;
  std::uint32_t bpp_;
  std::vector<std::uint8_t> pixels_;
  std::unordered_map<const text::GlyphImage*, Slot> slots_;
  std::uint32_t shelf_y_ = 0, shelf_height_ = 0, cursor_x_ = 0;
  std::uint32_t dirty_first_ = 0, dirty_end_ = 0;
};

struct FrameBatch {
  std::vector<QuadVertex> quads;
  std::vector<GradientVertex> gradients;
  std::vector<GlyphVertex> glyphs;
  std::vector<MeshVertex> meshes;
  std::vector<GradientVertex> gradient_meshes;
  std::vector<Draw> draws; // in command order
  void clear();
};

// Builds the batch of a frame for a surface of width x height physical pixels. Glyphs go
// into the coverage atlas (A8, one byte a pixel) or the colour atlas (RGBA premultiplied).
void build_batch(text::FontSystem& fonts, const std::vector<Command>& commands, double scale,
                 std::uint32_t width, std::uint32_t height, GlyphAtlas& coverage, GlyphAtlas& color,
                 FrameBatch& batch);

} // namespace quarnel::gfx::gpu
