#pragma once
// A long editable line shaped in chunks. Chunks end only where HarfBuzz reports that
// breaking the text changes nothing (no kerning, ligature or joining across the seam) and
// where grapheme segmentation restarts cleanly, so the chunks together hold the same
// glyphs as the whole line shaped at once. After an edit FontSystem::reshape() reshapes
// only the chunks near the change; queries and drawing slices cost what the visible part
// or one chunk costs, not the whole text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/font_system.hpp"

namespace quarnel::text {

class ChunkedLine {
public:
  struct Chunk {
    std::uint32_t begin = 0;       // byte offset of the chunk in the text
    std::int64_t before = 0;       // total advance of the chunks before it, 1/64 px
    std::int64_t advance = 0;      // its own advance, 1/64 px
    std::shared_ptr<const ShapedLine> line;
    // The shaping state where the chunk starts: the face of the grapheme before it (-1 at
    // the line's start) and the script of that face's run so far (0 while none is known).
    // A run that goes on into the chunk is shaped with that script, as the whole line is.
    std::int64_t entry_face = -1;
    std::uint32_t entry_script = 0;
  };

  // The glyphs that can reach a span of the line, as one line, and where its x = 0 sits
  // from the whole line's start (a double keeps it exact however long the line is).
  struct Slice {
    std::shared_ptr<const ShapedLine> line;
    double x = 0.0;
  };

  ChunkedLine() = default;
  // One shaped line as the only chunk (for measures that cannot shape in chunks).
  void assign(std::shared_ptr<const ShapedLine> whole);

  const std::string& text() const { return text_; }
  const FontSpec& font() const { return font_; }
  float size() const { return size_; }
  bool empty() const { return chunks_.empty(); }
  float width() const { return static_cast<float>(static_cast<double>(width_) / 64.0); }
  std::span<const Chunk> chunks() const { return chunks_; }

  // Caret x at a byte offset, snapped down to the grapheme boundary at or before it.
  float caret_x(std::size_t byte_offset) const;
  // The grapheme boundary nearest to x.
  std::size_t offset_at_x(float x) const;
  // Whole chunks covering [x0, x1] (clamped to the line); an empty line gives no line.
  Slice slice(float x0, float x1) const;

private:
  friend struct FontSystem::Impl;

  // Visual x of chunk i from the line's start, 1/64 px.
  std::int64_t chunk_x(std::size_t i) const {
    const Chunk& c = chunks_[i];
    return rtl_ ? width_ - c.before - c.advance : c.before;
  }
  std::size_t chunk_of_offset(std::size_t byte_offset) const;
  std::size_t chunk_of_x(std::int64_t x) const;
  void changed();

  std::string text_;
  FontSpec font_;
  float size_ = 0.0f;
  bool rtl_ = false;
  bool shaped_ = false;          // set once reshape() or assign() filled it
  std::uint64_t generation_ = 0; // of the FontSystem's fonts when shaped
  std::vector<Chunk> chunks_;    // in logical order; empty for an empty text
  std::int64_t width_ = 0;       // sum of the chunks' advances

  // The last multi-chunk slice, rebuilt only when the range or the chunks change.
  mutable std::size_t slice_first_ = 0, slice_last_ = 0;
  mutable std::shared_ptr<const ShapedLine> slice_line_;
};

} // namespace quarnel::text
