/*
 * Turns a frame's draw commands into vertex arrays and draw ranges for the GPU. Builder walks the
 * commands with a clip stack, appends vertices for quads, gradients, glyphs and meshes into a
 * FrameBatch, and merges consecutive draws that share a pipeline and scissor. Glyph images are
 * shelf-packed into two GlyphAtlas textures, one for coverage and one for colour, and each atlas
 * tracks a dirty row range. build_batch runs a Builder once; if an atlas filled up, it resets both
 * atlases and builds again.
 */
#include "platform/gfx/gpu/batch.hpp"

#include <algorithm>
#include <cstring>
#include <variant>

#include "platform/gfx/glyph_layout.hpp"
#include "platform/gfx/overloaded.hpp"
#include "platform/gfx/pixel_box.hpp"

namespace quarnel::gfx::gpu {
namespace {

// Converts the half-open box to an origin plus a size; for example, {10, 20, 50, 60} becomes x 10,
// y 20, 40 by 40.
Scissor scissor_of(const PixelBox& b) {
  return {static_cast<std::int32_t>(b.x0), static_cast<std::int32_t>(b.y0),
          static_cast<std::uint32_t>(b.x1 - b.x0), static_cast<std::uint32_t>(b.y1 - b.y0)};
}

void put(float (&dst)[4], const Color& c) {
  dst[0] = c.r; dst[1] = c.g; dst[2] = c.b; dst[3] = c.a;
}

// Six vertices (two triangles) covering [x0, x1) x [y0, y1), from a template vertex.
template <class V> void push_rect(std::vector<V>& out, V v, float x0, float y0, float x1, float y1) {
  // Triangles (x0,y0),(x1,y0),(x0,y1) and (x1,y0),(x1,y1),(x0,y1) share the diagonal from the
  // top-right corner to the bottom-left one.
  const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto& c : corners) {
    v.position[0] = c[0];
    v.position[1] = c[1];
    out.push_back(v);
  }
}

class Builder {
public:
  Builder(text::FontSystem& fonts, double scale, PixelBox surface, GlyphAtlas& coverage, GlyphAtlas& color,
          FrameBatch& batch)
      : fonts_(fonts), scale_(scale), surface_(surface), coverage_(coverage), color_(color), batch_(batch) {}

  // False when an atlas filled up during the frame.
  bool run(const std::vector<Command>& commands) {
    // Holds the clip in force before each ClipStart, which the matching ClipEnd restores; a
    // ClipEnd with nothing on the stack is ignored.
    std::vector<PixelBox> stack;
    PixelBox clip = surface_;
    for (const Command& command : commands) {
      if (const auto* start = std::get_if<ClipStart>(&command)) {
        stack.push_back(clip);
        // Nested clips can only shrink, because each one is intersected, in physical pixels, with
        // the clip around it.
        clip = clip & clip_box(start->bounds, scale_);
        continue;
      }
      if (std::holds_alternative<ClipEnd>(command)) {
        if (!stack.empty()) {
          clip = stack.back();
          stack.pop_back();
        }
        continue;
      }
      // Text and meshes carry their own clip, which is intersected with the current one; any other
      // command kind adds nothing.
      std::visit(Overloaded{
                     [&](const QuadCommand& c) { quad(c, clip); },
                     [&](const TextCommand& c) { text(c, clip & clip_box(c.clip, scale_)); },
                     [&](const MeshCommand& c) { mesh(c, clip & clip_box(c.clip, scale_)); },
                     [](const auto&) {},
                 },
                 command);
    }
    return !atlas_full_;
  }

private:
  // Records the vertices appended since `before` as one draw. If the last draw has the same
  // pipeline and scissor and ends exactly at before, it is extended instead; for example, two
  // solid quads under one clip, 6 vertices each, become a single draw of 12. Each pipeline appends
  // to its own array, so first and count index that array.
  template <class V> void emit(Pipeline pipeline, std::vector<V>& array, std::size_t before, const PixelBox& clip) {
    const auto count = static_cast<std::uint32_t>(array.size() - before);
    // Nothing was appended, for instance because every glyph was a space or fell outside the clip,
    // so no draw is recorded.
    if (count == 0) return;
    const Scissor scissor = scissor_of(clip);
    if (!batch_.draws.empty()) {
      Draw& last = batch_.draws.back();
      if (last.pipeline == pipeline && last.scissor == scissor && last.first + last.count == before) {
        last.count += count;
        return;
      }
    }
    batch_.draws.push_back({pipeline, static_cast<std::uint32_t>(before), count, scissor});
  }

  // Radii scaled and limited to half the shorter side.
  std::array<float, 4> radii(const std::array<float, 4>& logical, float w, float h) const {
    // For example, a 40 by 10 box limits every radius to 5, and a negative size gives a limit of
    // 0.
    const float limit = std::max(0.0f, std::min(w, h) / 2.0f);
    std::array<float, 4> r{};
    for (std::size_t i = 0; i < 4; ++i)
      r[i] = std::clamp(static_cast<float>(logical[i] * scale_), 0.0f, limit);
    return r;
  }

  void quad(const QuadCommand& c, const PixelBox& clip) {
    if (clip.empty()) return;
    const Quad& q = c.quad;
    const float s = static_cast<float>(scale_);
    const float x = q.bounds.x * s, y = q.bounds.y * s, w = q.bounds.width * s, h = q.bounds.height * s;
    const std::array<float, 4> r = radii(q.border.radius, w, h);

    // The shadow is emitted only when it is visible, and ahead of the quad's own draws.
    if (q.shadow.color.a > 0.0f) {
      const float blur = std::max(0.0f, q.shadow.blur_radius) * s;
      const float sx = x + q.shadow.offset.x * s, sy = y + q.shadow.offset.y * s;
      QuadVertex v{};
      v.rect[0] = sx; v.rect[1] = sy; v.rect[2] = w; v.rect[3] = h;
      // Shadow corners grow with the blur as the rasteriser's layers do; the shader
      // takes the quad's own radii.
      std::copy(r.begin(), r.end(), v.radii);
      put(v.color, q.shadow.color);
      v.params[1] = blur;
      v.params[2] = 1.0f;
      const std::size_t before = batch_.quads.size();
      // The rect grows by the blur plus one pixel on each side so that the faded edge fits; for
      // example, a 100-wide quad with blur 4 covers 110.
      push_rect(batch_.quads, v, sx - blur - 1, sy - blur - 1, sx + w + blur + 1, sy + h + blur + 1);
      emit(Pipeline::SolidQuad, batch_.quads, before, clip);
    }

    // The border width is capped at half the shorter side, like the radii.
    const float border = std::min(q.border.width * s, std::min(w, h) / 2.0f);
    const bool has_border = border > 0.0f && q.border.color.a > 0.0f;
    const auto* solid = std::get_if<Color>(&c.background);
    // A gradient background gets its own draw, with one rect per slice; a solid colour is drawn
    // together with the border below.
    if (const auto* g = std::get_if<LinearGradient>(&c.background)) {
      const std::size_t before = batch_.gradients.size();
      for (GradientVertex v : gradient_vertices(*g)) {
        v.rect[0] = x; v.rect[1] = y; v.rect[2] = w; v.rect[3] = h;
        std::copy(r.begin(), r.end(), v.radii);
        push_rect(batch_.gradients, v, x - 1, y - 1, x + w + 1, y + h + 1);
      }
      emit(Pipeline::GradientQuad, batch_.gradients, before, clip);
    }
    const bool fill = solid && solid->a > 0.0f;
    // With no visible fill and no border there is nothing more to draw. A gradient quad with a
    // border still takes this pass, with a transparent fill.
    if (!fill && !has_border) return;
    QuadVertex v{};
    v.rect[0] = x; v.rect[1] = y; v.rect[2] = w; v.rect[3] = h;
    std::copy(r.begin(), r.end(), v.radii);
    put(v.color, fill ? *solid : transparent);
    put(v.border_color, has_border ? q.border.color : transparent);
    v.params[0] = has_border ? border : 0.0f;
    const std::size_t before = batch_.quads.size();
    push_rect(batch_.quads, v, x - 1, y - 1, x + w + 1, y + h + 1);
    emit(Pipeline::SolidQuad, batch_.quads, before, clip);
  }

  // A vertex can carry max_gradient_stops stops, so a gradient with more is drawn in
  // slices: slice k holds stops 7k to 7k + 7 (sharing one with each neighbour) and shades
  // only where the gradient's position t lies in (offset of its first stop, offset of its
  // last]; the first slice reaches down and the last up without bound. Every pixel falls
  // in exactly one slice and gets the colour it would get from all the stops at once.
  // Stops are taken in offset order, equal offsets in their given order, as the
  // rasteriser takes them.
  const std::vector<GradientVertex>& gradient_vertices(const LinearGradient& g) {
    std::vector<ColorStop> stops = g.stops;
    for (ColorStop& stop : stops) stop.offset = std::clamp(stop.offset, 0.0f, 1.0f);
    std::stable_sort(stops.begin(), stops.end(),
                     [](const ColorStop& a, const ColorStop& b) { return a.offset < b.offset; });
    GradientVertex v{};
    const float s = static_cast<float>(scale_);
    v.points[0] = g.start.x * s; v.points[1] = g.start.y * s;
    v.points[2] = g.end.x * s; v.points[3] = g.end.y * s;
    constexpr float unbounded = 1e30f;
    constexpr std::size_t step = max_gradient_stops - 1;
    slices_.clear();
    std::size_t first = 0;
    // If max_gradient_stops is 8 (step 7) and there are 15 stops: slice 0 takes stops 0 to 7,
    // slice 1 takes stops 7 to 14, then first becomes 14 and the loop ends, giving two slices.
    // With zero stops or one stop there is still exactly one slice.
    do {
      const std::size_t n = std::min(stops.size() - first, max_gradient_stops);
      // Entries past n keep the previous slice's values; params[0] records how many are in use.
      for (std::size_t i = 0; i < n; ++i) {
        v.offsets[i] = stops[first + i].offset;
        put(v.colors[i], stops[first + i].color);
      }
      const bool last = first + n == stops.size();
      v.params[0] = static_cast<float>(n);
      v.params[2] = first == 0 ? -unbounded : stops[first].offset;
      v.params[3] = last ? unbounded : stops[first + n - 1].offset;
      // slices_ is reused, so the returned reference holds only until the next call; callers copy
      // each vertex before changing it.
      slices_.push_back(v);
      first += step;
    } while (first + 1 < stops.size());
    return slices_;
  }

  void text(const TextCommand& c, const PixelBox& clip) {
    // Fully transparent text is skipped before any glyph is rasterised or put into an atlas.
    if (c.color.a <= 0.0f) return;
    const std::size_t before = batch_.glyphs.size();
    for_each_glyph(fonts_, c, scale_, clip, [&](const PlacedGlyph& g) {
      const text::GlyphImage& image = *g.image;
      const bool colour = image.format == text::GlyphImage::Format::Color;
      GlyphAtlas& atlas = colour ? color_ : coverage_;
      // Colour glyphs go to the colour atlas and all others to the coverage atlas. An image that
      // is already placed returns its existing slot.
      const auto slot = atlas.place(image);
      // The glyph is dropped and the frame is marked, so that build_batch rebuilds with emptied
      // atlases.
      if (!slot) {
        atlas_full_ = true;
        return;
      }
      GlyphVertex v{};
      put(v.color, c.color);
      v.kind[0] = colour ? 1.0f : 0.0f;
      const auto x = static_cast<float>(g.box.x0), y = static_cast<float>(g.box.y0);
      const float corners[6][4] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
      for (const auto& k : corners) {
        v.position[0] = x + k[0] * float(image.width);
        v.position[1] = y + k[1] * float(image.height);
        // UVs are in atlas texels, not normalised: the slot origin plus the corner's offset within
        // the image.
        v.uv[0] = float(slot->x) + k[0] * float(image.width);
        v.uv[1] = float(slot->y) + k[1] * float(image.height);
        batch_.glyphs.push_back(v);
      }
    });
    // All glyphs of one text share one draw, or extend the previous draw.
    emit(Pipeline::Glyph, batch_.glyphs, before, clip);
  }

  void mesh(const MeshCommand& m, const PixelBox& clip) {
    if (clip.empty()) return;
    const float s = static_cast<float>(scale_);
    const auto at = [&](std::uint32_t index, float (&dst)[2]) {
      dst[0] = (m.vertices[index].position.x + m.translation.x) * s;
      dst[1] = (m.vertices[index].position.y + m.translation.y) * s;
    };
    // Indices left over after the last whole triangle are dropped; for example, 8 indices give 6
    // vertices.
    const std::size_t triangles = m.indices.size() / 3 * 3;
    if (m.kind == MeshCommand::Kind::Gradient) {
      const std::size_t before = batch_.gradient_meshes.size();
      // Each gradient slice repeats every triangle of the mesh, with params[1] set to 1.
      for (GradientVertex v : gradient_vertices(m.gradient)) {
        v.params[1] = 1.0f;
        for (std::size_t i = 0; i < triangles; ++i) {
          // An index past the end of the vertices ends the command here, and no draw is emitted
          // for it.
          if (m.indices[i] >= m.vertices.size()) return;
          at(m.indices[i], v.position);
          batch_.gradient_meshes.push_back(v);
        }
      }
      emit(Pipeline::GradientMesh, batch_.gradient_meshes, before, clip);
      return;
    }
    const std::size_t before = batch_.meshes.size();
    for (std::size_t i = 0; i < triangles; ++i) {
      if (m.indices[i] >= m.vertices.size()) return;
      MeshVertex v{};
      at(m.indices[i], v.position);
      const Color& c = m.vertices[m.indices[i]].color;
      v.color[0] = c.r; v.color[1] = c.g; v.color[2] = c.b; v.color[3] = c.a;
      batch_.meshes.push_back(v);
    }
    emit(Pipeline::SolidMesh, batch_.meshes, before, clip);
  }

  text::FontSystem& fonts_;
  double scale_;
  PixelBox surface_;
  GlyphAtlas& coverage_;
  GlyphAtlas& color_;
  FrameBatch& batch_;
  std::vector<GradientVertex> slices_; // gradient_vertices' result, kept for its capacity
  // Set by text when an atlas has no room, and reported as run's result.
  bool atlas_full_ = false;
};

} // namespace

// A square atlas of size by size pixels, bytes_per_pixel each, starts zeroed with all rows dirty,
// so the first take_dirty reports rows 0 to size.
GlyphAtlas::GlyphAtlas(std::uint32_t size, std::uint32_t bytes_per_pixel)
    : size_(size), bpp_(bytes_per_pixel), pixels_(std::size_t(size) * size * bytes_per_pixel, 0) {
  dirty_end_ = size_;
}

void GlyphAtlas::reset() {
  slots_.clear();
  shelf_y_ = shelf_height_ = cursor_x_ = 0;
  std::fill(pixels_.begin(), pixels_.end(), 0);
  dirty_first_ = 0;
  dirty_end_ = size_;
}

std::optional<GlyphAtlas::Slot> GlyphAtlas::place(const text::GlyphImage& image) {
  // Slots are cached by image address, so each GlyphImage is copied in only once until reset.
  if (const auto it = slots_.find(&image); it != slots_.end()) return it->second;
  const auto w = static_cast<std::uint32_t>(image.width), h = static_cast<std::uint32_t>(image.height);
  const std::uint32_t row_bytes = w * (image.format == text::GlyphImage::Format::Color ? 4 : 1);
  // Rejects an image whose stride or pixel buffer cannot hold h rows of w pixels; the last row
  // needs only row_bytes, not a full stride.
  if (image.stride < 0 || std::uint32_t(image.stride) < row_bytes ||
      image.pixels.size() < std::size_t(image.stride) * (h - 1) + row_bytes)
    return std::nullopt;
  constexpr std::uint32_t gap = 1; // keeps neighbours apart
  if (w + gap > size_ || h + gap > size_) return std::nullopt;
  // Shelf packing: glyphs fill a row from left to right with a one-pixel gap. When the next glyph
  // does not fit, for example cursor 250 plus width 10 plus the gap in a 256 atlas, a new shelf
  // starts below the tallest glyph on the current one.
  if (cursor_x_ + w + gap > size_) {
    shelf_y_ += shelf_height_;
    shelf_height_ = 0;
    cursor_x_ = 0;
  }
  // There is no room below, and the Builder then treats the atlas as full.
  if (shelf_y_ + h + gap > size_) return std::nullopt;
  const Slot slot{cursor_x_, shelf_y_};
  cursor_x_ += w + gap;
  shelf_height_ = std::max(shelf_height_, h + gap);

  const bool colour = image.format == text::GlyphImage::Format::Color;
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint8_t* src = image.pixels.data() + std::size_t(row) * std::size_t(image.stride);
    std::uint8_t* dst = pixels_.data() + (std::size_t(slot.y + row) * size_ + slot.x) * bpp_;
    if (bpp_ == 1) {
      if (colour) { // a colour glyph in the coverage atlas: keep its alpha
        for (std::uint32_t x = 0; x < w; ++x) dst[x] = src[x * 4 + 3];
      } else {
        std::memcpy(dst, src, w);
      }
    } else if (colour) { // BGRA to RGBA, premultiplied either way
      for (std::uint32_t x = 0; x < w; ++x) {
        dst[x * 4 + 0] = src[x * 4 + 2];
        dst[x * 4 + 1] = src[x * 4 + 1];
        dst[x * 4 + 2] = src[x * 4 + 0];
        dst[x * 4 + 3] = src[x * 4 + 3];
      }
    } else {
      // A coverage glyph in a 4-byte atlas is spread to all four channels; for example, coverage
      // 128 becomes (128, 128, 128, 128).
      for (std::uint32_t x = 0; x < w; ++x) std::memset(dst + x * 4, src[x], 4);
    }
  }
  // An empty range (first equal to end) starts afresh at this glyph's rows; otherwise the range
  // widens to include them.
  if (dirty_first_ == dirty_end_) {
    dirty_first_ = slot.y;
    dirty_end_ = slot.y + h;
  } else {
    dirty_first_ = std::min(dirty_first_, slot.y);
    dirty_end_ = std::max(dirty_end_, slot.y + h);
  }
  slots_.emplace(&image, slot);
  return slot;
}

// Returns the rows [first, end) written since the last call and empties the range; first equal to
// end means no rows changed.
std::pair<std::uint32_t, std::uint32_t> GlyphAtlas::take_dirty() {
  const std::pair<std::uint32_t, std::uint32_t> d{dirty_first_, dirty_end_};
  dirty_first_ = dirty_end_ = 0;
  return d;
}

void FrameBatch::clear() {
  quads.clear();
  gradients.clear();
  glyphs.clear();
  meshes.clear();
  gradient_meshes.clear();
  draws.clear();
}

// Fills batch for one frame. If the first pass fills an atlas, the second pass starts from empty
// atlases, and its own result is not checked, so glyphs that still do not fit are left out.
void build_batch(text::FontSystem& fonts, const std::vector<Command>& commands, double scale,
                 std::uint32_t width, std::uint32_t height, GlyphAtlas& coverage, GlyphAtlas& color,
                 FrameBatch& batch) {
  const PixelBox surface{0, 0, std::int32_t(width), std::int32_t(height)};
  batch.clear();
  if (Builder(fonts, scale, surface, coverage, color, batch).run(commands)) return;
  // An atlas filled up: start both afresh with only this frame's glyphs.
  coverage.reset();
  color.reset();
  // Drops the first pass's vertices and draws, whose glyph slots pointed into the atlases just
  // reset.
  batch.clear();
  Builder(fonts, scale, surface, coverage, color, batch).run(commands);
}

} // namespace quarnel::gfx::gpu
