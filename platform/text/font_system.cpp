/*
 * Implements the FontSystem front end: creation with a desktop or hermetic matcher, loading font
 * files held in memory, cached shaping, and caret and hit-test queries on shaped lines. Shaping
 * decodes the text and resolves the FontSpec's fallback list. It takes ascent and descent from the
 * primary face at the requested size, assigns a face to each item and shapes them. The result
 * becomes an immutable ShapedLine that is stored in the shape cache. Loading a font clears the
 * fallback lists and the shape cache and increments the generation counter.
 */
#include "platform/text/font_system.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/text/font_system_impl.hpp"

namespace quarnel::text {

void FontSystem::Impl::shape_piece(std::string_view utf8, const FontSpec& font, float size,
                                   std::optional<hb_direction_t> direction, bool at_start, bool at_end,
                                   detail::RunState entry, std::string_view before, std::string_view after) {
  items.decode(utf8, before, after, entry);
  piece.reset(items.decoded.codepoints.size(), direction ? *direction : detail::line_direction(utf8));
  // HarfBuzz positions are integers in 1/64 px; sizes beyond that range draw nothing useful.
  const bool drawable = std::isfinite(size) && size > 0.0f && size < 1.0e6f;
  // Scale in 1/64 px: size 12.5 gives lround(800) = 800. Non-finite, non-positive or huge sizes
  // give 0, which skips the list lookup.
  const std::int32_t scale = drawable ? static_cast<std::int32_t>(std::lround(size * 64.0f)) : 0;
  detail::FallbackList* list = scale > 0 ? &fallback.list(font) : nullptr;
  const std::optional<FaceId> main_face = list ? fallback.primary(*list) : std::nullopt;
  // With no size to draw or no loadable font, the piece stays as reset, without glyphs.
  if (!main_face) return;
  hb_font_t* hb_font = faces[*main_face].hb_font;
  // The font's scale is set on every call because the same hb_font_t serves every size.
  hb_font_set_scale(hb_font, scale, scale);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(hb_font, &extents);
  piece.ascent = static_cast<float>(extents.ascender) / 64.0f;
  // HarfBuzz gives the descender as negative below the baseline; negating it makes descent
  // positive downward.
  piece.descent = static_cast<float>(-extents.descender) / 64.0f;
  items.choose_faces(fallback, *list, *main_face, entry);
  piece.shape(items, faces, buffer, scale, at_start, at_end);
}

std::shared_ptr<const ShapedLine> FontSystem::Impl::shape(std::string_view utf8, const FontSpec& font,
                                                          float size) {
  const std::uint64_t hash = detail::ShapeCache::key_hash(utf8, font, size);
  if (auto cached = shapes.find(hash, utf8, font, size)) return cached;
  // The whole text is one piece, at both the start and the end of the line, with its direction
  // detected from the text.
  shape_piece(utf8, font, size, std::nullopt, true, true);
  std::int64_t advance = 0;
  std::shared_ptr<const ShapedLine> result =
      piece.make_line(items, utf8, font, size, 0, items.starts.size(), advance);
  shapes.insert(hash, result);
  return result;
}

float baseline_offset(const ShapedLine& line, float line_height) {
  // Centres the ascent-plus-descent box in the line: a line height of 20 with ascent 10 and
  // descent 4 gives (20 - 14) / 2 + 10 = 13.
  return (line_height - (line.ascent + line.descent)) / 2.0f + line.ascent;
}

FontSystem::FontSystem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontSystem::~FontSystem() = default;

std::shared_ptr<FontSystem> FontSystem::create() {
  return std::shared_ptr<FontSystem>(new FontSystem(std::make_unique<Impl>(detail::FontMatcher::desktop())));
}

std::shared_ptr<FontSystem> FontSystem::create_with_files(std::span<const std::string> files) {
  return std::shared_ptr<FontSystem>(
      new FontSystem(std::make_unique<Impl>(detail::FontMatcher::hermetic(files))));
}

bool FontSystem::load_font(std::span<const std::byte> data) {
  if (data.empty()) return false;
  auto bytes = std::make_shared<const std::vector<std::byte>>(data.begin(), data.end());
  // Face index -1 only asks how many faces the file holds.
  FT_Face probe = nullptr;
  const auto* raw = reinterpret_cast<const FT_Byte*>(bytes->data());
  if (!impl_->faces.library() ||
      FT_New_Memory_Face(impl_->faces.library(), raw, static_cast<FT_Long>(bytes->size()), -1, &probe) != 0)
    return false;
  // Each face of the file is then opened separately, and all of them share the one bytes buffer.
  const FT_Long count = probe->num_faces;
  FT_Done_Face(probe);
  bool loaded = false;
  for (FT_Long i = 0; i < count; ++i) {
    auto id = impl_->faces.open_memory(bytes, static_cast<int>(i));
    // A face counts only if FreeType opens it and fontconfig accepts it.
    if (id && impl_->matcher->add_memory_face(impl_->faces[*id].ft, *id)) loaded = true;
  }
  // When no face was added, nothing cached is invalidated.
  if (loaded) {
    // A new font can change how any FontSpec resolves.
    impl_->fallback.clear();
    impl_->shapes.clear();
    ++impl_->generation;
  }
  return loaded;
}

std::shared_ptr<const ShapedLine> FontSystem::shape(std::string_view utf8, const FontSpec& font, float size) {
  return impl_->shape(utf8, font, size);
}

void FontSystem::reshape(ChunkedLine& line, std::string_view utf8, const FontSpec& font, float size) {
  impl_->reshape(line, utf8, font, size);
}

float FontSystem::caret_x(const ShapedLine& line, std::size_t byte_offset) {
  const auto& bounds = line.grapheme_boundaries;
  if (bounds.empty() || line.boundary_x.size() != bounds.size()) return 0.0f;
  const auto at = std::upper_bound(bounds.begin(), bounds.end(), byte_offset);
  // For bounds [0, 3, 5] and offset 4, upper_bound points at 5 (index 2), so i is 1 and the caret
  // sits at boundary 3; because bounds[0] is 0, i cannot wrap below zero.
  const auto i = static_cast<std::size_t>(at - bounds.begin()) - 1; // bounds[0] is 0
  return line.boundary_x[i];
}

std::size_t FontSystem::offset_at_x(const ShapedLine& line, float x) {
  const auto& bounds = line.grapheme_boundaries;
  const auto& xs = line.boundary_x;
  if (bounds.empty() || xs.size() != bounds.size() || std::isnan(x)) return 0;
  // In a right-to-left line, x decreases along the boundaries, so the search uses the reversed
  // order.
  const bool ascending = xs.back() >= xs.front();
  auto at = ascending ? std::lower_bound(xs.begin(), xs.end(), x)
                      : std::lower_bound(xs.begin(), xs.end(), x, std::greater<float>());
  std::size_t i = static_cast<std::size_t>(at - xs.begin());
  // An x past the last boundary snaps to the last one; an x before the first gives i = 0.
  if (i == xs.size()) return bounds.back();
  // Picks the nearer of the two neighbouring boundaries, with ties going to the later one: for xs
  // [0, 10, 20] and x 13, lower_bound gives index 2, and since |13 - 10| = 3 < 7, i becomes 1.
  if (i > 0 && std::abs(x - xs[i - 1]) < std::abs(xs[i] - x)) --i;
  return bounds[i];
}

std::string_view FontSystem::face_path(FaceId face) const {
  return impl_->faces.valid(face) ? std::string_view(impl_->faces[face].path) : std::string_view();
}

const GlyphImage& FontSystem::rasterize(FaceId face, std::uint32_t glyph, float pixel_size, float subpixel_x) {
  return impl_->glyphs.get(impl_->faces, face, glyph, pixel_size, subpixel_x);
}

} // namespace quarnel::text
