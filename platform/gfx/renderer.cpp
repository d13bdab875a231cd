/*
 * Records drawing commands for one frame and turns away what cannot show. A quad needs finite,
 * non-empty bounds. A text needs glyphs, a positive size and line height, and a visible clip. A
 * mesh needs whole triangles with indices in range. Every clip start is recorded and counted in
 * clip_depth_, so that end_clip can refuse an end that has no matching start.
 */
#include "platform/gfx/renderer.hpp"

#include <cassert>
#include <cmath>
#include <utility>

namespace quarnel::gfx {
namespace {

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite(const Rectangle& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height);
}

bool visible(const Rectangle& r) { return finite(r) && !r.empty(); }

} // namespace

Renderer::Renderer(std::shared_ptr<text::FontSystem> fonts, text::FontSpec base_font,
                   float base_text_size)
    : fonts_(std::move(fonts)), base_font_(std::move(base_font)), base_text_size_(base_text_size) {}

void Renderer::fill_quad(const Quad& quad, Background background) {
  if (!visible(quad.bounds)) return;
  commands_.emplace_back(QuadCommand{quad, std::move(background)});
}

void Renderer::fill_text(TextCommand text) {
  // Writing `!(x > 0)` rejects NaN as well, which `x <= 0` would let through.
  if (!text.line || text.line->glyphs.empty() || !(text.line->size > 0.0f)) return;
  if (!(text.line_height > 0.0f) || !std::isfinite(text.line_height)) return;
  if (!finite(text.position) || !visible(text.clip)) return;
  commands_.emplace_back(std::move(text));
}

void Renderer::draw_mesh(MeshCommand mesh) {
  if (mesh.indices.empty() || !finite(mesh.translation) || !visible(mesh.clip)) return;
  const bool whole_triangles = mesh.indices.size() % 3 == 0;
  bool in_range = true;
  for (const std::uint32_t index : mesh.indices) in_range = in_range && index < mesh.vertices.size();
  // Debug builds stop here. Other builds drop the mesh on the next line.
  assert(whole_triangles && in_range);
  if (!whole_triangles || !in_range) return;
  commands_.emplace_back(std::move(mesh));
}

void Renderer::start_clip(Rectangle bounds) {
  // The clip is still pushed, with an empty rectangle, so that the later end_clip finds a start to
  // pair with.
  if (!finite(bounds) || bounds.empty()) bounds = {};
  commands_.emplace_back(ClipStart{bounds});
  ++clip_depth_;
}

void Renderer::end_clip() {
  assert(clip_depth_ > 0 && "end_clip() without start_clip()");
  if (clip_depth_ == 0) return;
  commands_.emplace_back(ClipEnd{});
  --clip_depth_;
}

} // namespace quarnel::gfx
