/*
 * Works out, for each glyph of a text command, the physical-pixel box its rasterised image covers.
 * The constructor fixes the scaled baseline and pixel size once, and place asks the FontSystem for
 * the image at the pen's sub-pixel offset.
 */
#include "platform/gfx/glyph_layout.hpp"

#include <cmath>

namespace quarnel::gfx {

GlyphLayout::GlyphLayout(text::FontSystem& fonts, const TextCommand& text, double scale)
    : fonts_(fonts), scale_(scale), origin_x_(text.position.x),
      baseline_(text.line
                    ? (text.position.y + text::baseline_offset(*text.line, text.line_height)) *
                          scale
                    : 0.0),
      pixel_size_(text.line ? static_cast<float>(text.line->size * scale) : 0.0f) {}

std::optional<PlacedGlyph> GlyphLayout::place(const text::Glyph& glyph) const {
  const double pen_x = (origin_x_ + glyph.x) * scale_;
  // For example, pen_x 10.3 snaps to column 10, and the image is rasterised shifted by 0.3 of a
  // pixel.
  const double pen_floor = std::floor(pen_x);
  const text::GlyphImage& image =
      fonts_.rasterize(glyph.face, glyph.id, pixel_size_, static_cast<float>(pen_x - pen_floor));
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  const std::int32_t x = clamp_pixel(pen_floor) + image.left;
  const std::int32_t y = clamp_pixel(std::round(baseline_ + glyph.y * scale_)) - image.top;
  return PlacedGlyph{&image, {x, y, x + image.width, y + image.height}};
}

} // namespace quarnel::gfx
