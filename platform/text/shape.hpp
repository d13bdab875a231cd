#pragma once
// Shaping an itemised piece with HarfBuzz, run by run, into glyphs in visual order, and
// cutting lines out of it: their glyphs, grapheme boundaries and caret positions.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <hb.h>

#include "platform/text/face_table.hpp"
#include "platform/text/font_system.hpp"
#include "platform/text/itemize.hpp"

namespace quarnel::text::detail {

// Per code point of a shaped piece.
inline constexpr std::uint8_t cluster_start = 1;   // a cluster starts here
inline constexpr std::uint8_t unsafe_to_break = 2; // shaping the two sides apart would differ

struct PieceGlyph {
  FaceId face;
  std::uint32_t id;
  std::int64_t pen;      // 1/64 px from the piece's start
  std::int32_t x_offset; // 1/64 px
  float y;
  std::int32_t advance;  // 1/64 px
  std::uint32_t cluster; // code point index
};

// The glyphs of one shaped piece; the vectors keep their storage from piece to piece.
struct PieceGlyphs {
  hb_direction_t direction = HB_DIRECTION_LTR;
  float ascent = 0.0f;  // of the primary face, up positive
  float descent = 0.0f; // down positive
  std::vector<PieceGlyph> glyphs;          // in visual order
  std::vector<std::uint8_t> cluster_flags; // per code point: cluster_start, unsafe_to_break

  // Empties it for a piece of `codepoints` code points.
  void reset(std::size_t codepoints, hb_direction_t line_direction);
  // Shapes every run of `items` at `scale` (1/64 px) in `direction`; `at_start` and
  // `at_end` say whether the piece begins or ends the text.
  void shape(const Items& items, FaceTable& faces, hb_buffer_t* buffer, std::int32_t scale, bool at_start,
             bool at_end);
  // The line of graphemes [s0, s1) of `items`, whose text is `utf8`; `advance` receives
  // its width in 1/64 px.
  std::shared_ptr<ShapedLine> make_line(const Items& items, std::string_view utf8, const FontSpec& font,
                                        float size, std::size_t s0, std::size_t s1, std::int64_t& advance);

private:
  void place_boundaries(ShapedLine& line, std::span<const std::uint32_t> graphemes_at);

  // Scratch for make_line.
  std::vector<std::uint32_t> glyph_cluster_index_; // per glyph: code point index of its cluster
  std::vector<float> glyph_pen_;                    // per glyph: pen x before offsets
  std::vector<float> left_, right_;                 // per grapheme: extent of its glyphs
};

} // namespace quarnel::text::detail
