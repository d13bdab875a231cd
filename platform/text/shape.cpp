/*
 * Shapes an itemised piece with HarfBuzz and cuts it into ShapedLines. shape() runs the piece's
 * runs through HarfBuzz in visual order into one flat glyph list, with pen positions in 1/64 px
 * and per-code-point flags for cluster starts and unsafe breaks. make_line() takes any grapheme
 * range of that list, places its glyphs from the range's left edge, and has place_boundaries()
 * give each grapheme boundary a caret x from scratch vectors that make_line fills. reset() must
 * come before shape(), which only appends.
 */
#include "platform/text/shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarnel::text::detail {

void PieceGlyphs::reset(std::size_t codepoints, hb_direction_t line_direction) {
  direction = line_direction;
  ascent = descent = 0.0f;
  glyphs.clear();
  // One flag per code point, plus one more past the last.
  cluster_flags.assign(codepoints + 1, 0);
}

void PieceGlyphs::shape(const Items& items, FaceTable& faces, hb_buffer_t* buffer, std::int32_t scale,
                        bool at_start, bool at_end) {
  const auto& runs = items.runs;
  const auto total = static_cast<int>(items.decoded.codepoints.size());
  const auto* all = reinterpret_cast<const hb_codepoint_t*>(items.with_context.data());
  const auto all_size = static_cast<int>(items.with_context.size());
  const std::uint32_t context_before = items.context_before;
  glyphs.reserve(items.decoded.codepoints.size());
  std::int64_t pen = 0; // 1/64 px
  const std::size_t count = runs.size();
  for (std::size_t r = 0; r < count; ++r) {
    // Visual order: right-to-left lines lay their runs out last to first.
    const Run& run = direction == HB_DIRECTION_RTL ? runs[count - 1 - r] : runs[r];
    hb_buffer_clear_contents(buffer);
    // The whole context array goes in as HarfBuzz context and only the run's slice is shaped, so
    // joining and contextual forms see the neighbouring runs and the text around the piece.
    hb_buffer_add_codepoints(buffer, all, all_size, context_before + run.begin,
                             static_cast<int>(run.end - run.begin));
    hb_buffer_set_direction(buffer, direction);
    // A run that goes on from before this piece keeps the script its start gave it.
    if (&run == &runs.front() && strong_script(items.first_run_script))
      hb_buffer_set_script(buffer, items.first_run_script);
    // Direction was set above, so the guess fills in only script and language.
    hb_buffer_guess_segment_properties(buffer);
    unsigned flags = HB_BUFFER_FLAG_DEFAULT;
    // Beginning and end of text are flagged only where the run touches the piece's edge and the
    // piece touches the line's edge.
    if (run.begin == 0 && at_start) flags |= HB_BUFFER_FLAG_BOT;
    if (run.end == static_cast<std::uint32_t>(total) && at_end) flags |= HB_BUFFER_FLAG_EOT;
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
    hb_font_t* hb_font = faces[run.face].hb_font;
    hb_font_set_scale(hb_font, scale, scale);
    hb_shape(hb_font, buffer, nullptr, 0);

    unsigned length = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &length);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &length);
    for (unsigned i = 0; i < length; ++i) {
      // HarfBuzz clusters index the context array; subtracting context_before turns them into
      // piece indices, clamped to the piece's last code point.
      const std::uint32_t cluster = std::min<std::uint32_t>(infos[i].cluster - context_before,
                                                            static_cast<std::uint32_t>(total - 1));
      cluster_flags[cluster] |= cluster_start;
      if (hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK)
        cluster_flags[cluster] |= unsafe_to_break;
      // y is flipped from HarfBuzz's upward offset into downward pixels, while the x offset and
      // advance stay in 1/64 px.
      glyphs.push_back(PieceGlyph{run.face, infos[i].codepoint, pen, positions[i].x_offset,
                                  static_cast<float>(-positions[i].y_offset) / 64.0f,
                                  positions[i].x_advance, cluster});
      pen += positions[i].x_advance;
    }
  }
}

std::shared_ptr<ShapedLine> PieceGlyphs::make_line(const Items& items, std::string_view utf8,
                                                   const FontSpec& font, float size, std::size_t s0,
                                                   std::size_t s1, std::int64_t& advance) {
  const auto& starts = items.starts;
  const auto& offsets = items.decoded.offsets;
  const auto cps = static_cast<std::uint32_t>(items.decoded.codepoints.size());
  // A grapheme index equal to the grapheme count means the piece's end; offsets also holds a byte
  // offset for that end code point.
  const std::uint32_t c0 = s0 < starts.size() ? starts[s0] : cps;
  const std::uint32_t c1 = s1 < starts.size() ? starts[s1] : cps;
  const std::uint32_t b0 = offsets[c0];
  const std::uint32_t b1 = offsets[c1];

  auto line = std::make_shared<ShapedLine>();
  line->text = std::string(utf8.substr(b0, b1 - b0));
  line->font = font;
  line->size = size;
  line->ascent = ascent;
  line->descent = descent;
  line->grapheme_boundaries.reserve(s1 - s0 + 1);
  for (std::size_t s = s0; s < s1; ++s) line->grapheme_boundaries.push_back(offsets[starts[s]] - b0);
  line->grapheme_boundaries.push_back(b1 - b0);

  // The glyphs of clusters [c0, c1) follow each other in visual order: clusters ascend in
  // left-to-right lines and descend in right-to-left ones.
  const auto first = glyphs.begin();
  const auto last = glyphs.end();
  std::size_t g0 = 0, g1 = 0;
  if (direction == HB_DIRECTION_RTL) {
    // These binary searches rely on the ordering above. For left-to-right clusters 0, 0, 1, 3, 4
    // with c0 = 1 and c1 = 4, g0 is 2 and g1 is 4, selecting the glyphs of clusters 1 and 3.
    g0 = static_cast<std::size_t>(std::partition_point(first, last, [&](const PieceGlyph& g) { return g.cluster >= c1; }) - first);
    g1 = static_cast<std::size_t>(std::partition_point(first, last, [&](const PieceGlyph& g) { return g.cluster >= c0; }) - first);
  } else {
    g0 = static_cast<std::size_t>(std::partition_point(first, last, [&](const PieceGlyph& g) { return g.cluster < c0; }) - first);
    g1 = static_cast<std::size_t>(std::partition_point(first, last, [&](const PieceGlyph& g) { return g.cluster < c1; }) - first);
  }
  // Positions are measured from the range's first glyph, so every line starts at x = 0.
  const std::int64_t left = g0 < g1 ? glyphs[g0].pen : 0;
  std::int64_t right = left;
  line->glyphs.reserve(g1 - g0);
  glyph_cluster_index_.clear();
  glyph_pen_.clear();
  for (std::size_t i = g0; i < g1; ++i) {
    const PieceGlyph& p = glyphs[i];
    const std::int64_t pen = p.pen - left;
    Glyph glyph;
    glyph.face = p.face;
    glyph.id = p.id;
    glyph.x = static_cast<float>(pen + p.x_offset) / 64.0f;
    glyph.y = p.y;
    glyph.advance = static_cast<float>(p.advance) / 64.0f;
    glyph.cluster = offsets[p.cluster] - b0;
    line->glyphs.push_back(glyph);
    glyph_cluster_index_.push_back(p.cluster);
    glyph_pen_.push_back(static_cast<float>(pen) / 64.0f);
    // The right edge is the last glyph's pen plus its advance. The advance is returned in 1/64 px,
    // so callers can add up widths without rounding.
    right = p.pen + p.advance;
  }
  advance = right - left;
  line->width = static_cast<float>(advance) / 64.0f;
  place_boundaries(*line, std::span<const std::uint32_t>(starts).subspan(s0, s1 - s0));
  return line;
}

void PieceGlyphs::place_boundaries(ShapedLine& line, std::span<const std::uint32_t> graphemes_at) {
  const std::size_t graphemes = graphemes_at.size();
  const bool rtl = direction == HB_DIRECTION_RTL;
  line.boundary_x.assign(graphemes + 1, 0.0f);
  // With no graphemes or no glyphs, every caret stays at 0.
  if (graphemes == 0 || line.glyphs.empty()) return;

  // Horizontal extent of each grapheme's glyphs.
  constexpr float unset = std::numeric_limits<float>::quiet_NaN();
  // NaN marks a grapheme that has no glyph.
  left_.assign(graphemes, unset);
  right_.assign(graphemes, unset);
  std::size_t g = 0;
  for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
    // Clusters mostly arrive in order: try the current and the next grapheme first.
    const std::uint32_t cluster = glyph_cluster_index_[i];
    const auto holds = [&](std::size_t k) {
      return graphemes_at[k] <= cluster && (k + 1 == graphemes || cluster < graphemes_at[k + 1]);
    };
    // Otherwise a binary search finds the last grapheme starting at or before the cluster.
    if (!holds(g)) {
      if (g + 1 < graphemes && holds(g + 1))
        ++g;
      else
        g = static_cast<std::size_t>(std::upper_bound(graphemes_at.begin(), graphemes_at.end(), cluster) -
                                     graphemes_at.begin()) - 1;
    }
    const float l = glyph_pen_[i];
    const float r = glyph_pen_[i] + line.glyphs[i].advance;
    // Both ends go through min and max, so a negative advance still gives a proper extent.
    left_[g] = std::isnan(left_[g]) ? std::min(l, r) : std::min({left_[g], l, r});
    right_[g] = std::isnan(right_[g]) ? std::max(l, r) : std::max({right_[g], l, r});
  }

  // Graphemes without glyphs of their own (inside a ligature) share the extent of the
  // grapheme that holds the glyphs, in equal parts.
  float end_caret = rtl ? line.width : 0.0f;
  g = 0;
  while (g < graphemes) {
    // Only glyphless graphemes before the first grapheme with glyphs reach here; later glyphless
    // ones are absorbed by the group before them.
    if (std::isnan(left_[g])) {
      line.boundary_x[g] = end_caret;
      ++g;
      continue;
    }
    std::size_t k = g + 1;
    while (k < graphemes && std::isnan(left_[k])) ++k;
    const float l = left_[g];
    const float w = right_[g] - left_[g];
    // Grapheme g and the glyphless graphemes up to k split its extent evenly. A 30 px ligature
    // over three graphemes puts carets at l, l + 10 and l + 20, or at l + 30, l + 20 and l + 10
    // right to left.
    const auto parts = static_cast<float>(k - g);
    for (std::size_t j = g; j < k; ++j) {
      const auto n = static_cast<float>(j - g);
      line.boundary_x[j] = rtl ? l + w - w * n / parts : l + w * n / parts;
    }
    // The next caret falls at the far edge of this group in the line's direction.
    end_caret = rtl ? l : l + w;
    g = k;
  }
  line.boundary_x[graphemes] = end_caret;
  // Carets move monotonically across the line.
  for (std::size_t i = 1; i <= graphemes; ++i)
    line.boundary_x[i] = rtl ? std::min(line.boundary_x[i], line.boundary_x[i - 1])
                             : std::max(line.boundary_x[i], line.boundary_x[i - 1]);
}

} // namespace quarnel::text::detail
