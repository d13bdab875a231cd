#pragma once
// A bounded least-recently-used cache of shaped lines: the view reshapes the same strings
// after every keystroke.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/text/font_system.hpp"

namespace quarnel::text::detail {

class ShapeCache {
public:
  ShapeCache(std::size_t max_entries, std::size_t max_bytes)
      : max_entries_(max_entries), max_bytes_(max_bytes) {}

  static std::uint64_t key_hash(std::string_view text, const FontSpec& font, float size);

  std::shared_ptr<const ShapedLine> find(std::uint64_t hash, std::string_view text, const FontSpec& font,
                                         float size);
  void insert(std::uint64_t hash, std::shared_ptr<const ShapedLine> line);
  void clear();

  std::size_t entries() const { return lru_.size(); }
  std::size_t bytes() const { return bytes_; }

private:
  struct Entry {
    std::uint64_t hash;
    std::size_t bytes;
    std::shared_ptr<const ShapedLine> line;
  };
  using List = std::list<Entry>;

  void evict();

  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0; // sum of the entries' estimated sizes
  List lru_;              // most recently used first
  std::unordered_multimap<std::uint64_t, List::iterator> index_;
};

// Estimated heap size of a shaped line, for the cache's byte bound.
std::size_t estimated_bytes(const ShapedLine& line);

} // namespace quarnel::text::detail
