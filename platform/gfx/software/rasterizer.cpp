/*
 * Draws a frame of quads, text and meshes, nested in clips, into a caller's XRGB buffer with
 * cairo, repainting only the pixels that can differ from the frame drawn before. draw flattens the
 * commands into items (a command index, its intersected clip, the pixels it can touch). diff
 * compares them with the items kept from the last draw to find damaged boxes, merge unites those,
 * and paint clears the damage and redraws every item that reaches it. The Rasterizer keeps the
 * last commands, items, clear colour and scale; a change of any but the commands, or forget or
 * resize, damages the whole surface.
 */
#include "platform/gfx/software/rasterizer.hpp"

#include <cairo.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <utility>

#include "platform/gfx/glyph_layout.hpp"
#include "platform/gfx/overloaded.hpp"
#include "platform/gfx/pixel_box.hpp"

namespace quarnel::gfx::software {
namespace {

// The pixels a logical rectangle can touch with anti-aliasing: rounded outward, 1 px more.
PixelBox outer_box(const Rectangle& r, double scale) {
  // An empty rectangle gives a default box, which adds nothing when united into damage or ink.
  if (r.empty()) return {};
  // Example: x 10.2, width 5, scale 2 gives floor(20.4) - 1 = 19 and ceil(30.4) + 1 = 32. The far
  // edge is summed in double before scaling, so a large float coordinate plus its width does not
  // lose precision first.
  return {clamp_pixel(std::floor(r.x * scale)) - 1, clamp_pixel(std::floor(r.y * scale)) - 1,
          clamp_pixel(std::ceil((double(r.x) + r.width) * scale)) + 1,
          clamp_pixel(std::ceil((double(r.y) + r.height) * scale)) + 1};
}

} // namespace

// One drawable command of a flattened frame. diff compares items pairwise by clip and command, and
// paint redraws those whose bounds meet the damage.
struct Rasterizer::Item {
  std::size_t command; // index into the frame's commands
  // Part of the item's identity in diff: the same command under another clip can draw different
  // pixels.
  PixelBox clip;            // every enclosing clip and the command's own, intersected
  // The damage an item causes when it appears, disappears or changes, in device pixels.
  PixelBox bounds;          // the pixels it can touch, within clip; never empty
};

namespace {

using Item = Rasterizer::Item;

// Unites the boxes of all glyphs, laid out with no clip, starting from a default box. The result
// covers the text's real ink, which can reach outside its layout rectangle.
PixelBox text_ink(text::FontSystem& fonts, const TextCommand& text, double scale) {
  PixelBox ink;
  for_each_glyph(fonts, text, scale, unclipped, [&](const PlacedGlyph& g) { ink = ink | g.box; });
  return ink;
}

// Chooses the pixels a command can touch by its kind. Text uses its glyph ink grown by one pixel
// on each side, meshes their rounded-out command bounds, and both are cut to the command's own
// clip; any other kind uses only its rounded-out command bounds.
PixelBox item_bounds(text::FontSystem& fonts, const Command& command, double scale) {
  return std::visit(
      Overloaded{
          [&](const TextCommand& c) {
            PixelBox ink = text_ink(fonts, c, scale);
            // The extra pixel on each side matches the anti-aliasing margin that outer_box adds
            // for the other kinds.
            return PixelBox{ink.x0 - 1, ink.y0 - 1, ink.x1 + 1, ink.y1 + 1} & clip_box(c.clip, scale);
          },
          [&](const MeshCommand& c) {
            return outer_box(command_bounds(command), scale) & clip_box(c.clip, scale);
          },
          [&](const auto&) { return outer_box(command_bounds(command), scale); },
      },
      command);
}

// The frame as a flat list of drawing commands, each with its clip. Nested clips
// intersect into one rectangle, so two frames differ at a pixel only where some item of
// one differs from its counterpart in the other.
std::vector<Item> flatten(text::FontSystem& fonts, const std::vector<Command>& commands,
                          double scale, PixelBox surface) {
  // One item per drawing command at most; clip markers and fully clipped commands add none, so
  // reserving the command count is enough.
  std::vector<Item> items;
  items.reserve(commands.size());
  // The clips in force before each open ClipStart, so that ClipEnd can restore the enclosing one.
  std::vector<PixelBox> stack;
  // Outside every ClipStart the clip is the whole surface, so no item ever reaches beyond the
  // buffer.
  PixelBox clip = surface;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& command = commands[i];
    // A ClipStart narrows the current clip for everything up to its matching ClipEnd and becomes
    // no item itself.
    if (const auto* start = std::get_if<ClipStart>(&command)) {
      stack.push_back(clip);
      clip = clip & clip_box(start->bounds, scale);
      continue;
    }
    if (std::holds_alternative<ClipEnd>(command)) {
      // A ClipEnd with no open ClipStart is ignored, so unbalanced input keeps the surface clip
      // rather than failing.
      if (!stack.empty()) {
        clip = stack.back();
        stack.pop_back();
      }
      continue;
    }
    // Text and mesh commands carry a clip of their own, intersected with the enclosing ones; other
    // kinds use the enclosing clip as it is.
    PixelBox own = clip;
    if (const auto* t = std::get_if<TextCommand>(&command)) own = own & clip_box(t->clip, scale);
    if (const auto* m = std::get_if<MeshCommand>(&command)) own = own & clip_box(m->clip, scale);
    // A text command without a line draws nothing, so it becomes no item.
    if (const auto* t = std::get_if<TextCommand>(&command); t && !t->line) continue;
    // A fully clipped command is dropped before item_bounds, which for text would lay out every
    // glyph.
    if (own.empty()) continue;
    const PixelBox bounds = item_bounds(fonts, command, scale) & own;
    // The item keeps the command's index, not a copy; diff and paint look the command up in the
    // same vector.
    if (!bounds.empty()) items.push_back({i, own, bounds});
  }
  return items;
}

// Keeps empty boxes out, so merge and the final clip only see pixels that exist.
void add_damage(std::vector<PixelBox>& damage, const PixelBox& box) {
  if (!box.empty()) damage.push_back(box);
}

// The pixels that can differ between two flattened frames (same scale and size).
std::vector<PixelBox> diff(const std::vector<Command>& old_commands, const std::vector<Item>& old_items,
                      const std::vector<Command>& new_commands,
                      const std::vector<Item>& new_items) {
  // Two items match when both the clip and the command compare equal; the command is compared by
  // the Command type's own ==.
  const auto same = [&](const Item& a, const Item& b) {
    return a.clip == b.clip && old_commands[a.command] == new_commands[b.command];
  };
  std::vector<PixelBox> damage;
  // With equal counts the items are paired by position. Each differing pair damages both the old
  // bounds, to erase the old drawing, and the new bounds, to draw the new one.
  if (old_items.size() == new_items.size()) {
    for (std::size_t i = 0; i < old_items.size(); ++i) {
      if (same(old_items[i], new_items[i])) continue;
      add_damage(damage, old_items[i].bounds);
      add_damage(damage, new_items[i].bounds);
    }
    return damage;
  }
  // With different counts, the matching prefix and suffix are kept and everything between them is
  // damaged in both frames. Example: old A B C D and new A X D give prefix 1 and suffix 1, so old
  // B and C and new X are damaged.
  std::size_t prefix = 0;
  const std::size_t shorter = std::min(old_items.size(), new_items.size());
  while (prefix < shorter && same(old_items[prefix], new_items[prefix])) ++prefix;
  std::size_t suffix = 0;
  // The limit shorter - prefix stops the suffix from reaching back into the prefix of the shorter
  // list, so no item is counted in both.
  while (suffix < shorter - prefix &&
         same(old_items[old_items.size() - 1 - suffix], new_items[new_items.size() - 1 - suffix]))
    ++suffix;
  // Old items in the changed middle: their pixels must be cleared.
  for (std::size_t i = prefix; i + suffix < old_items.size(); ++i) add_damage(damage, old_items[i].bounds);
  // New items in the changed middle: their pixels must be redrawn.
  for (std::size_t i = prefix; i + suffix < new_items.size(); ++i) add_damage(damage, new_items[i].bounds);
  return damage;
}

// Unites touching boxes until none touch; beyond the cap, one bounding box.
void merge(std::vector<PixelBox>& boxes) {
  // Each union restarts the scan, because the grown box can now touch boxes already passed. The
  // loop ends when a full pass unites nothing.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < boxes.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        if (!boxes[i].touches(boxes[j])) continue;
        boxes[i] = boxes[i] | boxes[j];
        // Box i keeps the union and box j is removed, so each pass shortens the list by one.
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
  // Past max_damage_rects (8) the list becomes one bounding box. Example: nine scattered boxes
  // become one box covering all of them, including the pixels between them.
  if (boxes.size() > Rasterizer::max_damage_rects) {
    PixelBox all;
    for (const PixelBox& b : boxes) all = all | b;
    boxes.assign(1, all);
  }
}

// ---- drawing -------------------------------------------------------------------------

void set_source(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// A rectangle with per-corner radii (top-left, top-right, bottom-right, bottom-left),
// each at most half the shorter side.
void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h,
                       std::array<float, 4> radii) {
  // Radii are limited to half the shorter side, so opposite corners never overlap. A negative
  // width or height gives a limit of 0, and every radius becomes 0.
  const double limit = std::min(w, h) / 2.0;
  std::array<double, 4> r{};
  for (std::size_t i = 0; i < 4; ++i) r[i] = std::clamp(double(radii[i]), 0.0, std::max(limit, 0.0));
  constexpr double pi = std::numbers::pi;
  // Starts a new sub-path, so the first arc does not draw a line from a point left by an earlier
  // shape. draw_quad relies on this when it adds two outlines to one path.
  cairo_new_sub_path(cr);
  // All radii zero: a plain rectangle, with no degenerate arcs.
  if (r == std::array<double, 4>{}) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // The corners go clockwise in cairo's y-down space: top-right, bottom-right, bottom-left,
  // top-left. cairo_arc joins each arc to the previous one with a straight line, which draws the
  // straight edges.
  cairo_arc(cr, x + w - r[1], y + r[1], r[1], -pi / 2, 0);
  cairo_arc(cr, x + w - r[2], y + h - r[2], r[2], 0, pi / 2);
  cairo_arc(cr, x + r[3], y + h - r[3], r[3], pi / 2, pi);
  cairo_arc(cr, x + r[0], y + r[0], r[0], pi, 3 * pi / 2);
  // Closing draws the top edge, from the top-left arc back to the top-right one.
  cairo_close_path(cr);
}

cairo_pattern_t* linear_pattern(const LinearGradient& g) {
  // Its coordinates are in user space at the time the pattern is used as a source. The caller owns
  // the pattern and must destroy it.
  cairo_pattern_t* p = cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y);
  // Stop offsets outside 0..1 are clamped rather than passed to cairo.
  for (const ColorStop& s : g.stops)
    cairo_pattern_add_color_stop_rgba(p, std::clamp(s.offset, 0.0f, 1.0f), s.color.r, s.color.g,
                                      s.color.b, s.color.a);
  return p;
}

// A box shadow: layered fills that grow from blur_radius inside the offset rectangle to
// blur_radius outside it, summed in a group so that the alpha falls off linearly from the
// shadow's alpha to nothing across the blur.
void draw_shadow(cairo_t* cr, const Quad& q, double scale) {
  const Shadow& s = q.shadow;
  const Rectangle& b = q.bounds;
  const double x = b.x + s.offset.x, y = b.y + s.offset.y;
  // A negative blur is treated as none.
  const double blur = std::max(0.0, double(s.blur_radius));
  const double alpha = std::clamp(double(s.color.a), 0.0, 1.0);
  // A blur under half a device pixel cannot be seen: one fill of the offset rectangle at the
  // shadow's alpha.
  if (blur * scale < 0.5) {
    cairo_set_source_rgba(cr, s.color.r, s.color.g, s.color.b, alpha);
    rounded_rectangle(cr, x, y, b.width, b.height, q.border.radius);
    cairo_fill(cr);
    return;
  }
  // One layer per device pixel of blur, at least 2 and at most 16. Example: blur 3 at scale 2
  // gives 6 layers.
  const int layers = std::clamp(int(std::ceil(blur * scale)), 2, 16);
  cairo_save(cr);
  // The group only spans the shadow, in whole pixels.
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, std::floor((x - blur) * scale), std::floor((y - blur) * scale),
                  std::ceil((b.width + 2 * blur) * scale) + 2, std::ceil((b.height + 2 * blur) * scale) + 2);
  cairo_clip(cr);
  cairo_scale(cr, scale, scale);
  // The group's state is saved by push_group and restored by pop_group. The ADD operator therefore
  // holds only inside the group, and the final paint composites with the caller's operator.
  cairo_push_group(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  // Each layer adds alpha / layers, so a pixel covered by every layer gets the full shadow alpha.
  cairo_set_source_rgba(cr, s.color.r, s.color.g, s.color.b, alpha / layers);
  for (int k = 0; k < layers; ++k) {
    // Layer k grows the rectangle by the centre of the k-th of equal steps from -blur to +blur.
    // Example: blur 2 with 4 layers gives -1.5, -0.5, 0.5 and 1.5.
    const double grow = -blur + 2.0 * blur * (k + 0.5) / layers;
    // Layers shrunk past nothing are skipped, so a small box has its alpha falling off from fewer
    // layers.
    if (b.width + 2 * grow <= 0 || b.height + 2 * grow <= 0) continue;
    std::array<float, 4> radii = q.border.radius;
    // Corner radii grow and shrink with the rectangle, never below 0, so the shadow keeps the
    // quad's rounded shape.
    for (float& r : radii) r = static_cast<float>(std::max(0.0, r + grow));
    rounded_rectangle(cr, x - grow, y - grow, b.width + 2 * grow, b.height + 2 * grow, radii);
    cairo_fill(cr);
  }
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  cairo_restore(cr);
}

void draw_quad(cairo_t* cr, const QuadCommand& c, double scale) {
  const Quad& q = c.quad;
  const Rectangle& b = q.bounds;
  // All of the quad is drawn in logical units from here on. paint's save and restore around each
  // item undo the scale.
  cairo_scale(cr, scale, scale);
  // The shadow is drawn first, so the background covers it where they overlap.
  if (q.shadow.color.a > 0.0f) draw_shadow(cr, q, scale);

  std::visit(Overloaded{
                 [&](const Color& color) {
                   // A fully transparent background is skipped.
                   if (color.a <= 0.0f) return;
                   set_source(cr, color);
                   rounded_rectangle(cr, b.x, b.y, b.width, b.height, q.border.radius);
                   cairo_fill(cr);
                 },
                 [&](const LinearGradient& g) {
                   cairo_pattern_t* p = linear_pattern(g);
                   cairo_set_source(cr, p);
                   rounded_rectangle(cr, b.x, b.y, b.width, b.height, q.border.radius);
                   cairo_fill(cr);
                   // Destroyed right after the fill, which is the last use of the pattern.
                   cairo_pattern_destroy(p);
                 },
             },
             c.background);

  // The border lies inside the bounds: the ring between the outline and the outline
  // inset by the width, whose radii shrink by the width.
  const double width = std::min(double(q.border.width), std::min(b.width, b.height) / 2.0);
  // The negated test also rejects a NaN width.
  if (!(width > 0.0) || q.border.color.a <= 0.0f) return;
  set_source(cr, q.border.color);
  // With even-odd filling, the outer outline and the inset one bound a ring, which is the border.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  rounded_rectangle(cr, b.x, b.y, b.width, b.height, q.border.radius);
  std::array<float, 4> inner = q.border.radius;
  const float limit = std::min(b.width, b.height) / 2.0f;
  // Inner radii are the outer ones, limited like rounded_rectangle does, less the width. Example:
  // radius 6 with width 2 gives 4.
  for (float& r : inner) r = std::max(0.0f, std::min(r, limit) - static_cast<float>(width));
  // If the inset has no area, only the outer outline is added and the border fills the whole quad.
  // Example: a 20 by 10 quad with width 8 gets width 5 and no inset.
  if (b.width - 2 * width > 0 && b.height - 2 * width > 0)
    rounded_rectangle(cr, b.x + width, b.y + width, b.width - 2 * width, b.height - 2 * width, inner);
  cairo_fill(cr);
}

// A glyph image as a cairo surface over its pixels; copied only when its rows are not
// aligned the way cairo needs.
class GlyphSurface {
public:
  // Wraps coloured glyphs as ARGB32 and coverage glyphs as A8. When the glyph's stride is already
  // a multiple of 4, the surface points at the glyph's own pixels, which must outlive it.
  GlyphSurface(const text::GlyphImage& image, std::vector<std::uint8_t>& scratch) {
    const cairo_format_t format =
        image.format == text::GlyphImage::Format::Color ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_A8;
    // The bytes a row actually holds, as opposed to the stride between rows.
    const int row = format == CAIRO_FORMAT_ARGB32 ? image.width * 4 : image.width;
    const int stride = cairo_format_stride_for_width(format, image.width);
    // The bytes the image must hold: every row but the last at the full stride, plus the last row.
    // Example: width 10, A8, stride 12 and height 3 need 12 * 2 + 10 = 34. A stride shorter than a
    // row yields 0.
    const std::size_t needed =
        image.stride >= row ? std::size_t(image.stride) * std::size_t(image.height - 1) + std::size_t(row) : 0;
    // On this return surface_ stays null, and draw_text skips the glyph.
    if (needed == 0 || image.pixels.size() < needed) return; // malformed: draw nothing
    const std::uint8_t* pixels = image.pixels.data();
    int used_stride = image.stride;
    // Cairo image surfaces need a stride that is a multiple of 4, such as
    // cairo_format_stride_for_width gives. Other glyphs are copied row by row into scratch at that
    // stride. Example: width 10 with stride 10 is copied at stride 12.
    if (image.stride % 4 != 0) {
      // scratch is shared by all glyphs of a paint. Each surface that points into it is destroyed
      // before the next glyph resizes it.
      scratch.resize(std::size_t(stride) * std::size_t(image.height));
      for (int y = 0; y < image.height; ++y)
        std::copy_n(pixels + std::size_t(y) * std::size_t(image.stride), row,
                    scratch.data() + std::size_t(y) * std::size_t(stride));
      pixels = scratch.data();
      used_stride = stride;
    }
    // The surface is only used as a source or a mask here, so cairo never writes through the
    // cast-away const.
    surface_ = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(pixels), format,
                                                   image.width, image.height, used_stride);
  }
  ~GlyphSurface() {
    if (surface_) cairo_surface_destroy(surface_);
  }
  GlyphSurface(const GlyphSurface&) = delete;
  GlyphSurface& operator=(const GlyphSurface&) = delete;
  cairo_surface_t* get() const { return surface_; }

private:
  cairo_surface_t* surface_ = nullptr;
};

void draw_text(cairo_t* cr, text::FontSystem& fonts, const TextCommand& c, double scale,
               const PixelBox& visible, std::vector<std::uint8_t>& scratch) {
  // Fully transparent text is skipped without laying out its glyphs.
  if (c.color.a <= 0.0f) return;
  // Glyph boxes are in device pixels, so no scale is set here, unlike for quads and meshes. The
  // visible box is passed where text_ink passes unclipped.
  for_each_glyph(fonts, c, scale, visible, [&](const PlacedGlyph& g) {
    const text::GlyphImage& image = *g.image;
    const PixelBox& box = g.box;
    GlyphSurface surface(image, scratch);
    if (!surface.get()) return;
    // Coloured glyphs bring their own colours and are painted with only the text's alpha. Coverage
    // glyphs mask the text colour.
    if (image.format == text::GlyphImage::Format::Color) {
      cairo_set_source_surface(cr, surface.get(), box.x0, box.y0);
      cairo_paint_with_alpha(cr, std::clamp(double(c.color.a), 0.0, 1.0));
    } else {
      set_source(cr, c.color);
      cairo_mask_surface(cr, surface.get(), box.x0, box.y0);
    }
  });
}

void triangle_path(cairo_t* cr, const MeshCommand& m) {
  // One orientation for every triangle, so the non-zero rule fills their union.
  for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    Point a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
          c = m.vertices[m.indices[i + 2]].position;
    // The sign of the cross product gives the winding. A negative one swaps two corners, so every
    // triangle winds the same way and overlapping triangles add up instead of cancelling.
    if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0) std::swap(b, c);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_line_to(cr, c.x, c.y);
    cairo_close_path(cr);
  }
}

void draw_mesh(cairo_t* cr, const MeshCommand& m, double scale) {
  // Mesh vertices are in logical units, relative to the mesh's translation.
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, m.translation.x, m.translation.y);
  cairo_pattern_t* pattern = nullptr;
  if (m.kind == MeshCommand::Kind::Gradient) {
    // The gradient is in absolute coordinates.
    pattern = linear_pattern(m.gradient);
    cairo_matrix_t shift;
    // The pattern matrix maps user space to pattern space. User space is shifted by the
    // translation here, and adding it back puts the gradient's points in absolute logical
    // coordinates.
    cairo_matrix_init_translate(&shift, m.translation.x, m.translation.y);
    cairo_pattern_set_matrix(pattern, &shift);
  } else {
    // One cairo mesh patch per triangle: a move and two lines make three sides, and each corner
    // takes its vertex's colour, which cairo interpolates across the patch.
    pattern = cairo_pattern_create_mesh();
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      cairo_mesh_pattern_begin_patch(pattern);
      for (std::size_t k = 0; k < 3; ++k) {
        const SolidVertex& v = m.vertices[m.indices[i + k]];
        if (k == 0)
          cairo_mesh_pattern_move_to(pattern, v.position.x, v.position.y);
        else
          cairo_mesh_pattern_line_to(pattern, v.position.x, v.position.y);
        cairo_mesh_pattern_set_corner_color_rgba(pattern, static_cast<unsigned>(k), v.color.r,
                                                 v.color.g, v.color.b, v.color.a);
      }
      cairo_mesh_pattern_end_patch(pattern);
    }
  }
  cairo_set_source(cr, pattern);
  // The fill limits painting to the triangles themselves, whichever pattern is the source.
  triangle_path(cr, m);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

void clip_to(cairo_t* cr, std::span<const PixelBox> boxes) {
  // All boxes go into one path, so one cairo_clip limits drawing to their union, intersected with
  // any clip already set.
  for (const PixelBox& b : boxes) cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
  cairo_clip(cr);
}

// Clears the damaged boxes and draws every item that reaches one of them.
void paint(text::FontSystem& fonts, const std::vector<Command>& commands,
           const std::vector<Item>& items, const std::vector<PixelBox>& damage, Color clear,
           double scale, PixelBuffer buffer) {
  // Wraps the caller's memory without copying. RGB24 ignores the fourth byte, which matches the
  // XRGB layout.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      buffer.data, CAIRO_FORMAT_RGB24, int(buffer.width), int(buffer.height), int(buffer.stride));
  cairo_t* cr = cairo_create(surface);
  // The clip limits clearing and drawing to the damage, so pixels outside it keep what the last
  // draw left.
  clip_to(cr, damage);
  // SOURCE replaces the damaged pixels with the clear colour, whatever they held before; OVER then
  // blends each item onto them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, clear.r, clear.g, clear.b);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  // The union of all damage; a text item only lays out the glyphs inside its bounds within this
  // box.
  PixelBox reach; // what the damage covers, to skip glyphs far from it
  for (const PixelBox& d : damage) reach = reach | d;
  std::vector<std::uint8_t> scratch;
  for (const Item& item : items) {
    // Items that touch no damaged box cannot change any repainted pixel and are skipped.
    if (std::none_of(damage.begin(), damage.end(),
                     [&](const PixelBox& d) { return d.intersects(item.bounds); }))
      continue;
    // Saving the state per item undoes its clip and the scale set by draw_quad or draw_mesh before
    // the next item.
    cairo_save(cr);
    clip_to(cr, std::span(&item.clip, 1));
    std::visit(Overloaded{
                   [&](const QuadCommand& c) { draw_quad(cr, c, scale); },
                   [&](const TextCommand& c) {
                     draw_text(cr, fonts, c, scale, item.bounds & reach, scratch);
                   },
                   [&](const MeshCommand& c) { draw_mesh(cr, c, scale); },
                   [](const auto&) {},
               },
               commands[item.command]);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  // Flushed so that all of cairo's writes are in the buffer before the caller reads it.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

bool usable(const PixelBuffer& b) {
  // The limits keep cairo's int parameters in range: a width up to INT32_MAX / 4 makes 4 * width
  // fit, and the stride must be a multiple of 4 covering a full row of pixels.
  return b.data && b.width > 0 && b.height > 0 &&
         b.width <= std::uint32_t(std::numeric_limits<std::int32_t>::max() / 4) &&
         b.height <= std::uint32_t(std::numeric_limits<std::int32_t>::max()) &&
         b.stride % 4 == 0 && b.stride >= b.width * 4 &&
         b.stride <= std::uint32_t(std::numeric_limits<std::int32_t>::max());
}

} // namespace

// valid_ starts false, so the first draw repaints the whole surface.
Rasterizer::Rasterizer(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

Rasterizer::~Rasterizer() = default;

void Rasterizer::resize(std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
  // The old record was made at the old size, so it cannot be diffed against.
  forget();
}

void Rasterizer::forget() {
  valid_ = false;
  last_commands_.clear();
  last_items_.clear();
}

std::vector<PixelRect> Rasterizer::draw(text::FontSystem& fonts, const std::vector<Command>& commands,
                                        Color clear, double scale, PixelBuffer buffer) {
  // The asserts only stop debug builds. Other builds take the check below, which also forgets, so
  // the next valid call repaints everything.
  assert(usable(buffer) && "a pixel buffer with data, a non-zero size and an XRGB stride");
  assert(std::isfinite(scale) && scale > 0.0);
  if (!usable(buffer) || !std::isfinite(scale) || !(scale > 0.0)) {
    forget();
    return {};
  }
  // Alpha is fixed at 1 before comparing with last_clear_, so a clear colour that differs only in
  // alpha does not repaint everything.
  clear.a = 1.0f;
  const bool whole = !valid_ || buffer.width != width_ || buffer.height != height_ ||
                     clear != last_clear_ || scale != last_scale_;
  // Same state and equal commands: nothing is returned and no pixel is touched.
  if (!whole && commands == last_commands_) return {};

  width_ = buffer.width;
  height_ = buffer.height;
  // Fits int32 because usable bounds the width and height.
  const PixelBox surface{0, 0, std::int32_t(width_), std::int32_t(height_)};
  std::vector<Item> items = flatten(fonts, commands, scale, surface);
  std::vector<PixelBox> damage;
  if (whole) {
    damage.push_back(surface);
  } else {
    // Damage comes from item bounds, which are already cut to the surface by flatten; this cut and
    // the dropping of empties keep merge and the returned rectangles inside the buffer.
    damage = diff(last_commands_, last_items_, commands, items);
    for (PixelBox& b : damage) b = b & surface;
    std::erase_if(damage, [](const PixelBox& b) { return b.empty(); });
    merge(damage);
  }
  // No damage means that nothing visible differs, so cairo is not even set up.
  if (!damage.empty()) paint(fonts, commands, items, damage, clear, scale, buffer);

  // The record is updated only after painting, and only on the path that reaches it, so a rejected
  // call leaves nothing stale.
  valid_ = true;
  last_clear_ = clear;
  last_scale_ = scale;
  last_commands_ = commands;
  last_items_ = std::move(items);

  std::vector<PixelRect> rects;
  rects.reserve(damage.size());
  for (const PixelBox& b : damage)
    rects.push_back({b.x0, b.y0, std::uint32_t(b.x1 - b.x0), std::uint32_t(b.y1 - b.y0)});
  return rects;
}

void draw_full(text::FontSystem& fonts, const std::vector<Command>& commands, Color clear,
               double scale, PixelBuffer buffer) {
  // A fresh rasterizer has no record, so its single draw damages and paints the whole buffer; the
  // returned rectangles are not needed.
  Rasterizer rasterizer(buffer.width, buffer.height);
  rasterizer.draw(fonts, commands, clear, scale, buffer);
}

} // namespace quarnel::gfx::software
