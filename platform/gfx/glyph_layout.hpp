#pragma once
// Where the glyphs of a text land in physical pixels. The software rasteriser and the GPU
// batcher both place glyphs through here: the back ends are compared pixel for pixel, so a
// glyph must land on the same pixels, with the same image, in each.
#include <limits>
#include <optional>

#include "platform/gfx/pixel_box.hpp"
#include "platform/gfx/primitives.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::gfx {

struct PlacedGlyph {
  const text::GlyphImage* image = nullptr; // from the FontSystem's cache, never without pixels
  PixelBox box;                            // the pixels the image covers, one for one
};

// One text's glyphs at a scale. The pen snaps down to a whole pixel and the remainder
// picks the sub-pixel image; the baseline rounds to the nearest pixel row.
class GlyphLayout {
public:
  GlyphLayout(text::FontSystem& fonts, const TextCommand& text, double scale);
  // The glyph's image and where it goes; nullopt when it has no pixels (a space).
  std::optional<PlacedGlyph> place(const text::Glyph& glyph) const;

private:
  text::FontSystem& fonts_;
  double scale_;
  double origin_x_; // logical pixels
  double baseline_; // physical pixels
  float pixel_size_;
};

// No clip at all.
inline constexpr PixelBox unclipped{
    std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
    std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};

// Calls f(const PlacedGlyph&) for each glyph with pixels whose box meets `clip`, in the
// line's order. Glyphs partly inside come whole; cutting them is the caller's clip. A text
// without a line has no glyphs.
template <class F>
void for_each_glyph(text::FontSystem& fonts, const TextCommand& text, double scale,
                    const PixelBox& clip, F&& f) {
  if (!text.line || clip.empty()) return;
  const GlyphLayout layout(fonts, text, scale);
  for (const text::Glyph& glyph : text.line->glyphs)
    if (const std::optional<PlacedGlyph> placed = layout.place(glyph);
        placed && placed->box.intersects(clip))
      f(*placed);
}

} // namespace quarnel::gfx
