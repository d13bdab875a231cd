/*
 * Keeps shaped lines in a list ordered by last use, with a multimap from a 64-bit key hash to list
 * positions so that a lookup compares full keys only among entries that share a hash. A caller
 * computes key_hash once, calls find with it, and on a miss shapes the line and calls insert with
 * the same hash. insert puts the line at the front, and evict then drops lines from the back until
 * both the entry count and the estimated byte total are within bounds.
 */
#include "platform/text/shape_cache.hpp"

#include <bit>
#include <functional>

namespace quarnel::text::detail {

std::uint64_t ShapeCache::key_hash(std::string_view text, const FontSpec& font, float size) {
  std::uint64_t h = std::hash<std::string_view>{}(text);
  auto mix = [&h](std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  };
  if (const auto* generic = std::get_if<GenericFamily>(&font.family))
    mix(static_cast<std::uint64_t>(*generic));
  else
    mix(std::hash<std::string>{}(std::get<std::string>(font.family)));
  // Weight, stretch and style are packed into one value so that a single mix covers all three.
  mix(static_cast<std::uint64_t>(font.weight) << 16 | static_cast<std::uint64_t>(font.stretch) << 8 |
      static_cast<std::uint64_t>(font.style));
  // The exact bit pattern of the float is hashed, so 12.0f and 12.5f give different keys.
  mix(std::bit_cast<std::uint32_t>(size));
  return h;
}

std::shared_ptr<const ShapedLine> ShapeCache::find(std::uint64_t hash, std::string_view text,
                                                   const FontSpec& font, float size) {
  auto [first, last] = index_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const ShapedLine& line = *it->second->line;
    // Different keys can share a hash, so the full key is compared. splice moves the hit to the
    // front without invalidating the list iterators held in index_.
    if (line.size == size && line.text == text && line.font == font) {
      lru_.splice(lru_.begin(), lru_, it->second);
      return it->second->line;
    }
  }
  return nullptr;
}

void ShapeCache::insert(std::uint64_t hash, std::shared_ptr<const ShapedLine> line) {
  const std::size_t size = estimated_bytes(*line);
  // A line larger than the whole byte bound, or a cache allowed no entries, stores nothing. The
  // caller still holds its own pointer.
  if (size > max_bytes_ || max_entries_ == 0) return;
  lru_.push_front(Entry{hash, size, std::move(line)});
  index_.emplace(hash, lru_.begin());
  bytes_ += size;
  evict();
}

void ShapeCache::evict() {
  while (!lru_.empty() && (lru_.size() > max_entries_ || bytes_ > max_bytes_)) {
    auto last = std::prev(lru_.end());
    // Several entries can share a hash, so only the index entry that points at this exact list
    // node is erased.
    auto [first, end] = index_.equal_range(last->hash);
    for (auto it = first; it != end; ++it) {
      if (it->second == last) {
        index_.erase(it);
        break;
      }
    }
    bytes_ -= last->bytes;
    lru_.erase(last);
  }
}

void ShapeCache::clear() {
  index_.clear();
  lru_.clear();
  bytes_ = 0;
}

std::size_t estimated_bytes(const ShapedLine& line) {
  return sizeof(ShapedLine) + line.text.capacity() + line.glyphs.capacity() * sizeof(Glyph) +
         line.grapheme_boundaries.capacity() * sizeof(std::uint32_t) +
         line.boundary_x.capacity() * sizeof(float) + 64;
}

} // namespace quarnel::text::detail
