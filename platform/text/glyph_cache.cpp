/*
 * Turns glyphs into GlyphImage bitmaps with FreeType and keeps them in GlyphCache. GlyphCache::get
 * checks the pixel size, converts it to 26.6 units and, for plain outline faces, quantises the
 * pen's sub-pixel offset into a step. On a miss it calls rasterize_glyph, which sets the face's
 * size, shifts the outline by the step, renders it and repacks the bitmap with copy_bitmap. Faces
 * with only fixed bitmaps go to rasterize_strike instead, which picks a strike and box-filters it
 * to the size with scale_image. Face::ft_size26 records what the FreeType face is currently set
 * to, so the size is set again only when it changes.
 */
#include "platform/text/glyph_cache.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include FT_OUTLINE_H

namespace quarnel::text::detail {
namespace {

// Returns the start of row `row` counted from the top of the glyph, whichever order FreeType
// stored the rows in.
const std::uint8_t* row_of(const FT_Bitmap& bitmap, unsigned row) {
  const int pitch = bitmap.pitch;
  if (pitch >= 0) return bitmap.buffer + static_cast<std::size_t>(row) * static_cast<std::size_t>(pitch);
  // A negative pitch stores the rows bottom-up.
  return bitmap.buffer + static_cast<std::size_t>(bitmap.rows - 1 - row) * static_cast<std::size_t>(-pitch);
}

// Copies a FreeType bitmap into an image; false for pixel modes we do not draw.
bool copy_bitmap(const FT_Bitmap& bitmap, GlyphImage& image) {
  const int width = static_cast<int>(bitmap.width);
  const int height = static_cast<int>(bitmap.rows);
  image.width = width;
  image.height = height;
  switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
      image.format = GlyphImage::Format::Coverage;
      // The stride is the tight row length, so the row-by-row copy drops any padding in FreeType's
      // pitch.
      image.stride = width;
      image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      for (int y = 0; y < height; ++y)
        std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * width, row_of(bitmap, y),
                    static_cast<std::size_t>(width));
      return true;
    case FT_PIXEL_MODE_MONO:
      image.format = GlyphImage::Format::Coverage;
      image.stride = width;
      image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = row_of(bitmap, y);
        // One bit per pixel, most significant bit first: x >> 3 picks the byte and 0x80 >> (x & 7)
        // the bit, so x = 10 reads byte 1 under mask 0x20; set bits become full coverage 255.
        for (int x = 0; x < width; ++x)
          image.pixels[static_cast<std::size_t>(y) * width + x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      }
      return true;
    case FT_PIXEL_MODE_BGRA:
      image.format = GlyphImage::Format::Color;
      image.stride = width * 4;
      image.pixels.resize(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(height));
      for (int y = 0; y < height; ++y)
        std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * image.stride, row_of(bitmap, y),
                    static_cast<std::size_t>(image.stride));
      return true;
    default:
      // Also clears the width and height set above, so a refused bitmap leaves an empty image.
      image = {};
      return false;
  }
}

// Box-filter weights that map `src` samples onto `dst` samples along one axis.
struct Tap {
  // Index of the first source sample; weights[k] applies to sample first + k.
  int first = 0;
  std::vector<float> weights;
};

// Each destination sample d covers the source span [d * step, (d + 1) * step) and weighs each
// source sample by the share of that span it covers. For src = 3 and dst = 2, step is 1.5: d = 0
// takes samples 0 and 1 at 2/3 and 1/3, and d = 1 takes samples 1 and 2 at 1/3 and 2/3.
std::vector<Tap> box_taps(int src, int dst) {
  std::vector<Tap> taps(static_cast<std::size_t>(dst));
  const double step = static_cast<double>(src) / dst;
  for (int d = 0; d < dst; ++d) {
    const double begin = d * step;
    const double end = std::min<double>(src, (d + 1) * step);
    Tap& tap = taps[static_cast<std::size_t>(d)];
    tap.first = static_cast<int>(std::floor(begin));
    for (int s = tap.first; s < src && s < end; ++s) {
      const double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      tap.weights.push_back(static_cast<float>(covered / step));
    }
  }
  return taps;
}

// Scales an image by averaging the source area under each destination pixel. Colour images
// are premultiplied, so channels average independently.
GlyphImage scale_image(const GlyphImage& src, double scale) {
  GlyphImage out;
  out.format = src.format;
  if (src.width == 0 || src.height == 0) return out;
  const int channels = src.format == GlyphImage::Format::Color ? 4 : 1;
  // Rounded, but at least one pixel, so a tiny scale never yields an empty image.
  out.width = std::max(1, static_cast<int>(std::lround(src.width * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(src.height * scale)));
  out.stride = out.width * channels;
  const auto columns = box_taps(src.width, out.width);
  const auto rows = box_taps(src.height, out.height);

  // Horizontal pass into floats, then vertical.
  std::vector<float> horizontal(static_cast<std::size_t>(src.height) * out.width * channels);
  // Each source row is reduced to out.width samples per channel and kept as floats, so the
  // vertical pass sums values that have not been rounded yet.
  for (int y = 0; y < src.height; ++y) {
    const std::uint8_t* in = src.pixels.data() + static_cast<std::size_t>(y) * src.stride;
    float* row = horizontal.data() + static_cast<std::size_t>(y) * out.width * channels;
    for (int x = 0; x < out.width; ++x) {
      const Tap& tap = columns[static_cast<std::size_t>(x)];
      for (int c = 0; c < channels; ++c) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < tap.weights.size(); ++k)
          sum += tap.weights[k] * in[(static_cast<std::size_t>(tap.first) + k) * channels + c];
        row[x * channels + c] = sum;
      }
    }
  }
  out.pixels.resize(static_cast<std::size_t>(out.stride) * out.height);
  // Each output row blends the horizontal rows named by its tap, then rounds the sum and clamps it
  // to a byte.
  for (int y = 0; y < out.height; ++y) {
    const Tap& tap = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < out.width * channels; ++x) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < tap.weights.size(); ++k)
        sum += tap.weights[k] *
               horizontal[(static_cast<std::size_t>(tap.first) + k) * out.width * channels + x];
      out.pixels[static_cast<std::size_t>(y) * out.stride + x] =
          static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return out;
}

// Fixed-strike faces (colour emoji): the nearest strike at or above the size, else the
// largest, scaled to the size.
GlyphImage rasterize_strike(Face& face, std::uint32_t glyph, std::int32_t size26) {
  FT_Face ft = face.ft;
  if (ft->num_fixed_sizes <= 0) return {};
  // Finds the smallest strike at least size26 tall while also tracking the largest, for sizes
  // above every strike. With strikes of 32 and 64 px, 40 px picks 64 and scales by 0.625, while 80
  // px falls back to 64 and scales up by 1.25.
  int best = -1;
  int largest = 0;
  for (int i = 0; i < ft->num_fixed_sizes; ++i) {
    const FT_Pos ppem = ft->available_sizes[i].y_ppem;
    if (ppem > ft->available_sizes[largest].y_ppem) largest = i;
    if (ppem >= size26 && (best < 0 || ppem < ft->available_sizes[best].y_ppem)) best = i;
  }
  if (best < 0) best = largest;
  const FT_Pos strike26 = ft->available_sizes[best].y_ppem;
  if (strike26 <= 0) return {};
  // A selected strike is stored as -2 - index, so strike 0 is -2 and strike 3 is -5. These values
  // are neither a positive 26.6 size nor the -1 of a failed size, so switching a face between
  // sizing and strike selection always selects again.
  if (face.ft_size26 != -2 - best) {
    if (FT_Select_Size(ft, best) != 0) return {};
    face.ft_size26 = -2 - best; // remembers which strike is selected
  }
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_COLOR) != 0) return {};
  FT_GlyphSlot slot = ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return {};
  GlyphImage strike;
  if (!copy_bitmap(slot->bitmap, strike)) return {};
  const double scale = static_cast<double>(size26) / static_cast<double>(strike26);
  GlyphImage image = scale_image(strike, scale);
  // The bearings are scaled by the same factor as the bitmap, so the image stays placed on the
  // pen.
  image.left = static_cast<int>(std::lround(slot->bitmap_left * scale));
  image.top = static_cast<int>(std::lround(slot->bitmap_top * scale));
  return image;
}

} // namespace

GlyphImage rasterize_glyph(FaceTable& faces, FaceId id, std::uint32_t glyph, std::int32_t size26, int step) {
  if (!faces.valid(id) || size26 <= 0) return {};
  Face& face = faces[id];
  if (face.bitmap_only) return rasterize_strike(face, glyph, size26);
  FT_Face ft = face.ft;
  if (face.ft_size26 != size26) {
    // At 72 dpi a 26.6 point size equals the pixel size, so size26 is pixels in 1/64.
    if (FT_Set_Char_Size(ft, 0, size26, 72, 72) != 0) {
      // -1 matches no size, so the next call tries to set the size again.
      face.ft_size26 = -1;
      return {};
    }
    face.ft_size26 = size26;
  }
  // Light hinting snaps only vertically, which keeps 16 px text crisp without fighting
  // the sub-pixel horizontal positions the shaper computed.
  FT_Int32 flags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
  // Colour faces may load their colour bitmaps, so FT_LOAD_NO_BITMAP is left out.
  if (FT_HAS_COLOR(ft)) flags = FT_LOAD_TARGET_LIGHT | FT_LOAD_COLOR;
  if (FT_Load_Glyph(ft, glyph, flags) != 0) return {};
  FT_GlyphSlot slot = ft->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Before rendering, the outline moves right by step / subpixel_steps of a pixel in 26.6 units,
    // so the coverage matches the pen's fraction; with 4 steps, step 3 moves it by 48/64 px.
    FT_Outline_Translate(&slot->outline, step * 64 / subpixel_steps, 0);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return {};
  }
  GlyphImage image;
  if (!copy_bitmap(slot->bitmap, image)) return {};
  image.left = slot->bitmap_left;
  image.top = slot->bitmap_top;
  return image;
}

std::size_t GlyphCache::KeyHash::operator()(const Key& k) const noexcept {
  // The face goes in the high 32 bits and the glyph in the low. Size and step are packed together
  // and multiplied by an odd constant, and the shifts and multiply that follow spread the bits.
  std::uint64_t h = (static_cast<std::uint64_t>(k.face) << 32) ^ k.glyph;
  h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.size26)) << 8 | static_cast<std::uint32_t>(k.step)) *
       0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

const GlyphImage& GlyphCache::get(FaceTable& faces, FaceId face, std::uint32_t glyph, float pixel_size,
                                  float subpixel_x) {
  // Every rejected request returns this one empty image, so callers always get a reference.
  static const GlyphImage empty;
  if (!faces.valid(face) || !std::isfinite(pixel_size) || pixel_size <= 0.0f) return empty;
  // Larger than any sensible text; also keeps the 26.6 value in range.
  if (pixel_size > 4096.0f) return empty;
  // 16 px becomes 1024; the 4096 px limit gives at most 262144, well inside int32.
  const auto size26 = static_cast<std::int32_t>(std::lround(pixel_size * 64.0f));
  if (size26 <= 0) return empty;
  int step = 0;
  // rasterize_glyph shifts only outlines, so bitmap-only and colour faces keep step 0 and share
  // one entry for every pen offset.
  const bool positioned = !faces[face].bitmap_only && !FT_HAS_COLOR(faces[face].ft);
  if (positioned && std::isfinite(subpixel_x)) {
    // The fraction lies in [0, 1) even for negative x: 10.6 gives 0.6 and -0.3 gives 0.7. With 4
    // steps, 0.6 becomes step 2; the clamp guards a product that rounds up to the step count.
    const float fraction = subpixel_x - std::floor(subpixel_x);
    step = std::clamp(static_cast<int>(fraction * subpixel_steps), 0, subpixel_steps - 1);
  }
  const Key key{face, glyph, size26, step};
  // On a miss the result is stored even when rasterising failed and it is empty, so a failing
  // glyph is not tried again. Elements of an unordered_map keep their addresses across rehashing,
  // so returned references stay valid while the cache lives.
  if (auto found = images_.find(key); found != images_.end()) return found->second;
  return images_.emplace(key, rasterize_glyph(faces, face, glyph, size26, step)).first->second;
}

} // namespace quarnel::text::detail
