/*
 * Answers caret, hit-test and drawing queries on a line split into shaped chunks kept in logical
 * order, each chunk holding its byte start and the advance before it in 1/64 px. Byte offsets are
 * found by binary search on the chunk starts, and x positions by binary search on the advances
 * before, after mirroring x in RTL lines. slice() joins the chunks covering an x span into one
 * ShapedLine and caches it. changed() drops that cache and must run after the chunks change.
 */
#include "platform/text/chunked_line.hpp"

#include <algorithm>
#include <cmath>

namespace quarnel::text {

// A null or empty-text input leaves no chunks, so the queries then return 0 or an empty slice.
void ChunkedLine::assign(std::shared_ptr<const ShapedLine> whole) {
  chunks_.clear();
  width_ = 0;
  rtl_ = false;
  shaped_ = true;
  generation_ = 0;
  if (whole) {
    text_ = whole->text;
    font_ = whole->font;
    size_ = whole->size;
    if (!whole->text.empty()) {
      // Float px to 1/64 px, rounded: a 10.5 px line gives 672.
      width_ = std::llround(static_cast<double>(whole->width) * 64.0);
      chunks_.push_back(Chunk{0, 0, width_, std::move(whole)});
    }
  } else {
    text_.clear();
  }
  // The cached slice is keyed by chunk indices that no longer mean the same chunks.
  changed();
}

void ChunkedLine::changed() {
  slice_line_.reset();
  slice_first_ = slice_last_ = 0;
}

std::size_t ChunkedLine::chunk_of_offset(std::size_t byte_offset) const {
  // The first chunk starting after the offset is found, and the one before it holds the offset.
  // With starts 0, 100 and 250, offset 120 stops at 250 and gives chunk 1. Offsets past the end
  // give the last chunk.
  const auto at = std::upper_bound(chunks_.begin(), chunks_.end(), byte_offset,
                                   [](std::size_t offset, const Chunk& c) { return offset < c.begin; });
  return at == chunks_.begin() ? 0 : static_cast<std::size_t>(at - chunks_.begin()) - 1;
}

// The chunk whose visual span holds x (the first or last one beyond the ends).
std::size_t ChunkedLine::chunk_of_x(std::int64_t x) const {
  // In logical advance from the line's start, which runs right to left in RTL lines.
  const std::int64_t advance = rtl_ ? width_ - x : x;
  // Same search as chunk_of_offset, over the advance before each chunk; a negative advance gives
  // chunk 0.
  const auto at = std::upper_bound(chunks_.begin(), chunks_.end(), advance,
                                   [](std::int64_t a, const Chunk& c) { return a < c.before; });
  return at == chunks_.begin() ? 0 : static_cast<std::size_t>(at - chunks_.begin()) - 1;
}

float ChunkedLine::caret_x(std::size_t byte_offset) const {
  if (chunks_.empty()) return 0.0f;
  const std::size_t i = chunk_of_offset(byte_offset);
  const Chunk& c = chunks_[i];
  // The chunk's own line measures from its first byte, so the offset is made relative to it.
  const float local = FontSystem::caret_x(*c.line, byte_offset - c.begin);
  return static_cast<float>(static_cast<double>(chunk_x(i)) / 64.0 + local);
}

std::size_t ChunkedLine::offset_at_x(float x) const {
  if (chunks_.empty() || std::isnan(x)) return 0;
  // Clamping to one unit beyond each end sends x outside the line to the first or last chunk.
  const double x64 = std::clamp(static_cast<double>(x) * 64.0, -1.0, static_cast<double>(width_) + 1.0);
  const std::size_t i = chunk_of_x(static_cast<std::int64_t>(std::floor(x64)));
  const Chunk& c = chunks_[i];
  // A chunk's edges are grapheme boundaries too, so the nearest one in the chunk under x
  // is the nearest in the line.
  const auto local = static_cast<float>(static_cast<double>(x) - static_cast<double>(chunk_x(i)) / 64.0);
  return c.begin + FontSystem::offset_at_x(*c.line, local);
}

ChunkedLine::Slice ChunkedLine::slice(float x0, float x1) const {
  if (chunks_.empty()) return {};
  const auto to64 = [&](float x) {
    // Infinite or NaN x counts as 0, and the result stays within [0, width_].
    const double v = std::isfinite(x) ? static_cast<double>(x) * 64.0 : 0.0;
    return static_cast<std::int64_t>(std::floor(std::clamp(v, 0.0, static_cast<double>(width_))));
  };
  std::size_t a = chunk_of_x(to64(std::min(x0, x1)));
  std::size_t b = chunk_of_x(to64(std::max(x0, x1)));
  // In RTL lines a larger x maps to an earlier chunk, so the indices are put in order.
  if (a > b) std::swap(a, b);
  // One chunk is drawn from its own shaped line without copying.
  if (a == b) return {chunks_[a].line, static_cast<double>(chunk_x(a)) / 64.0};

  // Visual left edge of the slice: its first chunk in LTR, its last in RTL.
  const std::int64_t left = chunk_x(rtl_ ? b : a);
  if (!slice_line_ || slice_first_ != a || slice_last_ != b) {
    const ShapedLine& first = *chunks_[a].line;
    auto line = std::make_shared<ShapedLine>();
    const std::uint32_t begin = chunks_[a].begin;
    // The slice's bytes end where the chunk after b starts, or at the text's end.
    const std::size_t end = b + 1 < chunks_.size() ? chunks_[b + 1].begin : text_.size();
    line->text = text_.substr(begin, end - begin);
    line->font = first.font;
    line->size = first.size;
    line->ascent = first.ascent;
    line->descent = first.descent;
    std::int64_t advance = 0;
    for (std::size_t k = a; k <= b; ++k) advance += chunks_[k].advance;
    line->width = static_cast<float>(static_cast<double>(advance) / 64.0);
    // Each chunk lists both of its end boundaries and neighbours share one, so bounds starts at 1:
    // chunks with 4 and 3 boundaries give 1 + 3 + 2 = 6.
    std::size_t glyphs = 0, bounds = 1;
    for (std::size_t k = a; k <= b; ++k) {
      glyphs += chunks_[k].line->glyphs.size();
      bounds += chunks_[k].line->grapheme_boundaries.size() - 1;
    }
    line->glyphs.reserve(glyphs);
    line->grapheme_boundaries.reserve(bounds);
    line->boundary_x.reserve(bounds);
    // Glyphs in visual order: chunks left to right, which is last to first in RTL lines.
    for (std::size_t n = 0; n <= b - a; ++n) {
      const std::size_t k = rtl_ ? b - n : a + n;
      const double dx = static_cast<double>(chunk_x(k) - left) / 64.0;
      // Clusters and boundaries become byte offsets into the slice's own text.
      const std::uint32_t shift = chunks_[k].begin - begin;
      for (Glyph g : chunks_[k].line->glyphs) {
        g.x = static_cast<float>(dx + g.x);
        g.cluster += shift;
        line->glyphs.push_back(g);
      }
    }
    for (std::size_t k = a; k <= b; ++k) {
      const ShapedLine& c = *chunks_[k].line;
      const double dx = static_cast<double>(chunk_x(k) - left) / 64.0;
      const std::uint32_t shift = chunks_[k].begin - begin;
      // Each chunk's last boundary is the next one's first.
      const std::size_t count = c.grapheme_boundaries.size() - (k < b ? 1 : 0);
      for (std::size_t i = 0; i < count; ++i) {
        line->grapheme_boundaries.push_back(c.grapheme_boundaries[i] + shift);
        line->boundary_x.push_back(static_cast<float>(dx + c.boundary_x[i]));
      }
    }
    slice_line_ = std::move(line);
    slice_first_ = a;
    slice_last_ = b;
  }
  return {slice_line_, static_cast<double>(left) / 64.0};
}

} // namespace quarnel::text
