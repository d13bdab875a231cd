#pragma once
// What a FontSystem holds, for its parts: the faces, fallback, the caches, and the scratch
// of the piece being shaped. shape_piece() itemises and shapes one piece (font_system.cpp);
// reshape() reshapes a chunked line near an edit (reshape.cpp).
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <hb.h>

#include "platform/text/chunked_line.hpp"
#include "platform/text/face_table.hpp"
#include "platform/text/fallback.hpp"
#include "platform/text/font_matcher.hpp"
#include "platform/text/font_system.hpp"
#include "platform/text/glyph_cache.hpp"
#include "platform/text/itemize.hpp"
#include "platform/text/shape.hpp"
#include "platform/text/shape_cache.hpp"

namespace quarnel::text {

struct FontSystem::Impl {
  // Bounds of the shaping cache: many short strings, or a few long ones.
  static constexpr std::size_t shape_cache_entries = 1024;
  static constexpr std::size_t shape_cache_bytes = 4u << 20;

  detail::FaceTable faces;
  std::unique_ptr<detail::FontMatcher> matcher;
  detail::Fallback fallback{faces, *matcher};
  detail::GlyphCache glyphs;
  detail::ShapeCache shapes{shape_cache_entries, shape_cache_bytes};
  hb_buffer_t* buffer = hb_buffer_create();
  std::uint64_t generation = 1; // advanced by every font added; chunked lines reshape then

  // The piece last shaped.
  detail::Items items;
  detail::PieceGlyphs piece;

  explicit Impl(std::unique_ptr<detail::FontMatcher> m) : matcher(std::move(m)) {}
  ~Impl() { hb_buffer_destroy(buffer); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Itemises and shapes `utf8` into `items` and `piece`, in `direction` (else the text's
  // own), starting in run state `entry`, with the text `before` and `after` it as context.
  void shape_piece(std::string_view utf8, const FontSpec& font, float size,
                   std::optional<hb_direction_t> direction, bool at_start, bool at_end,
                   detail::RunState entry = {}, std::string_view before = {}, std::string_view after = {});

  std::shared_ptr<const ShapedLine> shape(std::string_view utf8, const FontSpec& font, float size);
  void reshape(ChunkedLine& line, std::string_view utf8, const FontSpec& font, float size);
};

} // namespace quarnel::text
