#pragma once
// Rasterised glyphs keyed by face, glyph, size and a quantised sub-pixel pen offset.
// Entries are never evicted: back ends hold references to the images.
#include <cstdint>
#include <unordered_map>

#include "platform/text/face_table.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::text::detail {

inline constexpr int subpixel_steps = FontSystem::subpixel_steps;

class GlyphCache {
public:
  const GlyphImage& get(FaceTable& faces, FaceId face, std::uint32_t glyph, float pixel_size,
                        float subpixel_x);
  std::size_t size() const { return images_.size(); }

private:
  struct Key {
    FaceId face;
    std::uint32_t glyph;
    std::int32_t size26; // pixel size in 1/64 px
    std::int32_t step;   // 0 .. subpixel_steps - 1
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };

  std::unordered_map<Key, GlyphImage, KeyHash> images_;
};

// Rasterises one glyph (not cached). Exposed for tests and benchmarks.
GlyphImage rasterize_glyph(FaceTable& faces, FaceId face, std::uint32_t glyph, std::int32_t size26,
                           int step);

} // namespace quarnel::text::detail
