// The shaping cache stays within its bounds and drops the least recently used line first.
#include <gtest/gtest.h>

#include "platform/text/shape_cache.hpp"

namespace quarnel::text::detail {
namespace {

// The glyph count lets a test set how many bytes a line costs. The size of 16 matches the key
// Cache always uses.
std::shared_ptr<const ShapedLine> make_line(std::string text, std::size_t glyphs = 0) {
  auto line = std::make_shared<ShapedLine>();
  line->text = std::move(text);
  line->size = 16.0f;
  line->glyphs.resize(glyphs);
  return line;
}

// Every key uses the default FontSpec and size 16, so only the text varies. has() passes the full
// key along with its hash so find can compare the key itself, not just the hash.
struct Cache {
  ShapeCache cache;
  void put(const std::string& text, std::size_t glyphs = 0) {
    cache.insert(ShapeCache::key_hash(text, FontSpec{}, 16.0f), make_line(text, glyphs));
  }
  bool has(const std::string& text) {
    return cache.find(ShapeCache::key_hash(text, FontSpec{}, 16.0f), text, FontSpec{}, 16.0f) != nullptr;
  }
};

// With a bound of three entries, touching "a" leaves "b" as the least recently used. Inserting "d"
// therefore drops "b" and nothing else.
TEST(ShapeCacheTest, EvictsTheLeastRecentlyUsedBeyondItsEntryBound) {
  Cache c{ShapeCache(3, 1 << 20)};
  c.put("a");
  c.put("b");
  c.put("c");
  EXPECT_TRUE(c.has("a")); // now the most recently used
  c.put("d");
  EXPECT_EQ(c.cache.entries(), 3u);
  EXPECT_FALSE(c.has("b"));
  EXPECT_TRUE(c.has("a"));
  EXPECT_TRUE(c.has("c"));
  EXPECT_TRUE(c.has("d"));
}

// A hundred lines of 100 glyphs each would overflow the 64 KiB bound, so bytes() is checked after
// every insert and the oldest lines go. "huge" holds one glyph more than fits in the bound by
// itself; it is not stored, and inserting it evicts nothing.
TEST(ShapeCacheTest, KeepsWithinItsByteBoundAndSkipsLinesLargerThanIt) {
  const std::size_t bound = 64 * 1024;
  Cache c{ShapeCache(1000, bound)};
  for (int i = 0; i < 100; ++i) {
    c.put("line " + std::to_string(i), 100);
    EXPECT_LE(c.cache.bytes(), bound);
  }
  EXPECT_TRUE(c.has("line 99"));
  EXPECT_FALSE(c.has("line 0"));
  c.put("huge", bound / sizeof(Glyph) + 1);
  EXPECT_FALSE(c.has("huge"));
  EXPECT_TRUE(c.has("line 99"));
}

// Weight and size are both part of the key; the same text with either changed misses.
TEST(ShapeCacheTest, KeyIncludesFontAndSize) {
  Cache c{ShapeCache(10, 1 << 20)};
  c.put("a");
  FontSpec bold;
  bold.weight = 700;
  EXPECT_EQ(c.cache.find(ShapeCache::key_hash("a", bold, 16.0f), "a", bold, 16.0f), nullptr);
  EXPECT_EQ(c.cache.find(ShapeCache::key_hash("a", FontSpec{}, 17.0f), "a", FontSpec{}, 17.0f), nullptr);
  // A colliding hash with different text is not a hit.
  EXPECT_EQ(c.cache.find(ShapeCache::key_hash("a", FontSpec{}, 16.0f), "b", FontSpec{}, 16.0f), nullptr);
}

} // namespace
} // namespace quarnel::text::detail
