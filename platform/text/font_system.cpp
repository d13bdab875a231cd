#include "platform/text/font_system.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include <hb.h>

#include "platform/text/chunked_line.hpp"
#include "platform/text/face_table.hpp"
#include "platform/text/font_matcher.hpp"
#include "platform/text/glyph_cache.hpp"
#include "platform/text/shape_cache.hpp"
#include "platform/text/unicode.hpp"

namespace quarnel::text {
namespace {

using detail::CandidateList;
using detail::FaceTable;

// Bounds of the shaping cache: many short strings, or a few long ones.
constexpr std::size_t shape_cache_entries = 1024;
constexpr std::size_t shape_cache_bytes = 4u << 20;

struct SpecHash {
  std::size_t operator()(const FontSpec& spec) const noexcept {
    return static_cast<std::size_t>(detail::ShapeCache::key_hash({}, spec, 0.0f));
  }
};

// A resolved FontSpec: the sorted candidates, the faces opened for them so far, and which
// candidate first covers each code point.
struct FallbackList {
  static constexpr std::int32_t unknown = -2;
  static constexpr std::int32_t none = -1;
  static constexpr std::int64_t unloaded = -1;
  static constexpr std::int64_t broken = -2;
  static constexpr char32_t table_size = 0x800;

  CandidateList list;
  std::vector<std::int64_t> faces;         // per candidate: a FaceId, unloaded or broken
  std::optional<FaceId> primary;           // the first candidate that loads
  bool primary_known = false;
  std::array<std::int32_t, table_size> low; // first covering candidate, for small code points
  std::unordered_map<char32_t, std::int32_t> high;

  explicit FallbackList(CandidateList sorted) : list(std::move(sorted)) {
    faces.assign(list.candidates().size(), unloaded);
    forget_coverage();
  }
  void forget_coverage() {
    low.fill(unknown);
    high.clear();
  }
};

// Chunks of an editable line are at least this long, and a seam stays valid while no
// byte within this distance of it changes (kerning and ligatures reach a few characters).
constexpr std::uint32_t chunk_bytes = 32;
constexpr std::size_t seam_margin = 24;
// HarfBuzz reads up to five code points around a run (Arabic joining, for one); a region
// reshaped alone gets this many bytes of the text on each side, less than seam_margin.
constexpr std::size_t context_bytes = 20;

// Per code point of a shaped piece.
constexpr std::uint8_t cluster_start = 1;   // a cluster starts here
constexpr std::uint8_t unsafe_to_break = 2; // shaping the two sides apart would differ

struct PieceGlyph {
  FaceId face;
  std::uint32_t id;
  std::int64_t pen;      // 1/64 px from the piece's start
  std::int32_t x_offset; // 1/64 px
  float y;
  std::int32_t advance;  // 1/64 px
  std::uint32_t cluster; // code point index
};

// Where a piece of a line starts: the face of the grapheme before it (-1 at the line's
// start) and the script HarfBuzz would guess for that face's run from its text so far.
struct RunState {
  std::int64_t face = -1;
  hb_script_t script = HB_SCRIPT_INVALID;
  friend bool operator==(const RunState&, const RunState&) = default;
};

bool strong_script(hb_script_t script) {
  return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN &&
         script != HB_SCRIPT_INVALID;
}

struct Run {
  FaceId face;
  std::uint32_t begin; // code point indices
  std::uint32_t end;
};

hb_direction_t line_direction(std::span<const char32_t> codepoints) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (const char32_t c : codepoints) {
    if (c < 0x80) {
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return HB_DIRECTION_LTR;
      continue;
    }
    const hb_script_t script = hb_unicode_script(unicode, c);
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) continue;
    const hb_direction_t direction = hb_script_get_horizontal_direction(script);
    return direction == HB_DIRECTION_RTL ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
  }
  return HB_DIRECTION_LTR;
}

// line_direction() read straight from the bytes: a long text decides at its first letter.
hb_direction_t text_direction(std::string_view utf8) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return HB_DIRECTION_LTR;
      ++i;
      continue;
    }
    const char32_t cp = detail::decode_one(utf8, i);
    const hb_script_t script = hb_unicode_script(unicode, cp);
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) continue;
    return hb_script_get_horizontal_direction(script) == HB_DIRECTION_RTL ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
  }
  return HB_DIRECTION_LTR;
}

} // namespace

struct FontSystem::Impl {
  FaceTable faces;
  std::unique_ptr<detail::FontMatcher> matcher;
  detail::GlyphCache glyphs;
  detail::ShapeCache shapes{shape_cache_entries, shape_cache_bytes};
  std::unordered_map<FontSpec, std::unique_ptr<FallbackList>, SpecHash> lists;
  hb_buffer_t* buffer = hb_buffer_create();
  std::uint64_t generation = 1; // advanced by every font added; chunked lines reshape then

  // Scratch space reused by every shaping call.
  detail::DecodedText decoded;
  std::vector<std::uint32_t> starts;
  std::vector<Run> runs;
  std::vector<std::uint32_t> glyph_cluster_index; // per glyph: code point index of its cluster
  std::vector<float> glyph_pen;                    // per glyph: pen x before offsets
  std::vector<float> left, right;                  // per grapheme: extent of its glyphs
  std::vector<PieceGlyph> piece_glyphs;            // in visual order
  std::vector<std::uint8_t> cluster_flags;         // per code point: cluster_start, unsafe_to_break
  std::vector<std::uint8_t> own_face;              // per grapheme: it chose a face itself
  std::vector<FaceId> grapheme_face;               // per grapheme: the face it is shaped with
  detail::DecodedText context;                     // scratch for the text around a piece
  std::vector<char32_t> with_context;              // the piece's code points with that text around
  std::uint32_t context_before = 0;                // code points before the piece in with_context
  std::vector<RunState> state_before;              // per grapheme: the run state where it starts
  RunState exit_state;                             // after the piece's last grapheme
  hb_script_t first_run_script = HB_SCRIPT_INVALID; // set when the first run goes on from before

  explicit Impl(std::unique_ptr<detail::FontMatcher> m) : matcher(std::move(m)) {}
  ~Impl() { hb_buffer_destroy(buffer); }

  FallbackList& fallback_list(const FontSpec& spec) {
    auto found = lists.find(spec);
    if (found != lists.end()) return *found->second;
    auto list = std::make_unique<FallbackList>(matcher->sort(spec));
    return *lists.emplace(spec, std::move(list)).first->second;
  }

  // The face of candidate `i`, opened on first use; nullopt when it fails to load.
  std::optional<FaceId> face_of(FallbackList& list, std::size_t i) {
    std::int64_t& slot = list.faces[i];
    if (slot >= 0) return static_cast<FaceId>(slot);
    if (slot == FallbackList::broken) return std::nullopt;
    const detail::Candidate& candidate = list.list.candidates()[i];
    std::optional<FaceId> id = candidate.memory_face;
    if (!id) id = faces.open_file(candidate.file, candidate.index);
    if (!id || !faces.valid(*id)) {
      // Skipped from now on; coverage cached for this candidate must be recomputed.
      slot = FallbackList::broken;
      list.forget_coverage();
      return std::nullopt;
    }
    slot = *id;
    return id;
  }

  std::optional<FaceId> primary(FallbackList& list) {
    if (!list.primary_known) {
      for (std::size_t i = 0; i < list.faces.size() && !list.primary; ++i) list.primary = face_of(list, i);
      list.primary_known = true;
    }
    return list.primary;
  }

  bool covers(const FallbackList& list, std::size_t i, char32_t c) const {
    return list.faces[i] != FallbackList::broken &&
           FcCharSetHasChar(list.list.candidates()[i].charset, static_cast<FcChar32>(c));
  }

  std::int32_t first_covering(FallbackList& list, char32_t c) {
    std::int32_t* cached = nullptr;
    if (c < FallbackList::table_size) {
      cached = &list.low[c];
    } else if (auto found = list.high.find(c); found != list.high.end()) {
      cached = &found->second;
    } else {
      cached = &list.high.emplace(c, FallbackList::unknown).first->second;
    }
    if (*cached != FallbackList::unknown) return *cached;
    std::int32_t result = FallbackList::none;
    for (std::size_t i = 0; i < list.faces.size(); ++i) {
      if (covers(list, i, c)) {
        result = static_cast<std::int32_t>(i);
        break;
      }
    }
    *cached = result;
    return result;
  }

  // The face for one grapheme: the first candidate that has all its visible code points,
  // else the first that has its first one, else the primary face (its missing glyph).
  // nullopt: the grapheme needs no particular face.
  std::optional<FaceId> face_for(FallbackList& list, std::span<const char32_t> cluster) {
    for (;;) {
      std::size_t first_visible = cluster.size();
      for (std::size_t k = 0; k < cluster.size(); ++k) {
        if (!detail::ignorable_for_coverage(cluster[k])) {
          first_visible = k;
          break;
        }
      }
      if (first_visible == cluster.size()) return std::nullopt;
      const std::int32_t first = first_covering(list, cluster[first_visible]);
      if (first < 0) return primary(list);
      std::size_t chosen = static_cast<std::size_t>(first);
      auto covers_all = [&](std::size_t i) {
        for (std::size_t k = first_visible + 1; k < cluster.size(); ++k)
          if (!detail::ignorable_for_coverage(cluster[k]) && !covers(list, i, cluster[k])) return false;
        return true;
      };
      const auto candidates = list.list.candidates();
      if (!candidates[chosen].color && detail::emoji_presentation(cluster)) {
        // Emoji show in colour, as on the desktop, even when the text font has a
        // monochrome glyph for them.
        for (std::size_t i = chosen + 1; i < list.faces.size(); ++i) {
          if (candidates[i].color && covers(list, i, cluster[first_visible]) && covers_all(i)) {
            chosen = i;
            break;
          }
        }
      }
      if (!covers_all(chosen)) {
        for (std::size_t i = chosen + 1; i < list.faces.size(); ++i) {
          if (covers(list, i, cluster[first_visible]) && covers_all(i)) {
            chosen = i;
            break;
          }
        }
      }
      if (auto id = face_of(list, chosen)) return id;
      // That font failed to load and is now marked broken: choose again.
    }
  }

  // One piece of text shaped into the scratch buffers below.
  struct Piece {
    hb_direction_t direction = HB_DIRECTION_LTR;
    float ascent = 0.0f;
    float descent = 0.0f;
  };
  Piece shape_piece(std::string_view utf8, const FontSpec& font, float size,
                    std::optional<hb_direction_t> direction, bool at_start, bool at_end,
                    RunState entry = {}, std::string_view before = {}, std::string_view after = {});
  void shape_runs(hb_direction_t direction, std::int32_t scale, bool at_start, bool at_end);
  // The line of graphemes [s0, s1) of the last piece; `advance` receives its width in 1/64 px.
  std::shared_ptr<ShapedLine> make_line(std::string_view utf8, const FontSpec& font, float size,
                                        const Piece& piece, std::size_t s0, std::size_t s1,
                                        std::int64_t& advance);
  void place_boundaries(ShapedLine& line, hb_direction_t direction, std::span<const std::uint32_t> graphemes);

  std::shared_ptr<const ShapedLine> shape(std::string_view utf8, const FontSpec& font, float size);
  void reshape(ChunkedLine& line, std::string_view utf8, const FontSpec& font, float size);
};

FontSystem::Impl::Piece FontSystem::Impl::shape_piece(std::string_view utf8, const FontSpec& font,
                                                      float size, std::optional<hb_direction_t> direction,
                                                      bool at_start, bool at_end, RunState entry,
                                                      std::string_view before, std::string_view after) {
  // The text around the piece, for HarfBuzz's context.
  detail::decode_utf8(before, context);
  with_context.assign(context.codepoints.begin(), context.codepoints.end());
  context_before = static_cast<std::uint32_t>(with_context.size());
  detail::decode_utf8(utf8, decoded);
  with_context.insert(with_context.end(), decoded.codepoints.begin(), decoded.codepoints.end());
  detail::decode_utf8(after, context);
  with_context.insert(with_context.end(), context.codepoints.begin(), context.codepoints.end());
  const std::span<const char32_t> codepoints = decoded.codepoints;
  detail::grapheme_starts(codepoints, starts);
  piece_glyphs.clear();
  cluster_flags.assign(codepoints.size() + 1, 0);
  own_face.assign(starts.size(), 0);
  grapheme_face.assign(starts.size(), 0);
  state_before.assign(starts.size(), entry);
  exit_state = entry;
  first_run_script = HB_SCRIPT_INVALID;

  Piece piece;
  piece.direction = direction ? *direction : line_direction(codepoints);
  // HarfBuzz positions are integers in 1/64 px; sizes beyond that range draw nothing useful.
  const bool drawable = std::isfinite(size) && size > 0.0f && size < 1.0e6f;
  const std::int32_t scale = drawable ? static_cast<std::int32_t>(std::lround(size * 64.0f)) : 0;
  FallbackList* list = scale > 0 ? &fallback_list(font) : nullptr;
  std::optional<FaceId> main_face = list ? primary(*list) : std::nullopt;
  if (!main_face) return piece;
  hb_font_t* hb_font = faces[*main_face].hb_font;
  hb_font_set_scale(hb_font, scale, scale);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(hb_font, &extents);
  piece.ascent = static_cast<float>(extents.ascender) / 64.0f;
  piece.descent = static_cast<float>(-extents.descender) / 64.0f;

  // Runs of graphemes that share a face.
  runs.clear();
  std::optional<FaceId> previous;
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  RunState state = entry;
  for (std::size_t g = 0; g < starts.size(); ++g) {
    const std::uint32_t begin = starts[g];
    const std::uint32_t end = g + 1 < starts.size() ? starts[g + 1] : static_cast<std::uint32_t>(codepoints.size());
    std::optional<FaceId> face = face_for(*list, codepoints.subspan(begin, end - begin));
    own_face[g] = face.has_value();
    if (!face) face = previous ? previous : main_face;
    if (!runs.empty() && runs.back().face == *face)
      runs.back().end = end;
    else
      runs.push_back(Run{*face, begin, end});
    previous = face;
    grapheme_face[g] = *face;
    // HarfBuzz guesses a run's script from its first code point of a real script.
    state_before[g] = state;
    if (state.face != static_cast<std::int64_t>(*face)) state = RunState{*face, HB_SCRIPT_INVALID};
    for (std::uint32_t k = begin; k < end && !strong_script(state.script); ++k)
      if (const hb_script_t script = hb_unicode_script(unicode, codepoints[k]); strong_script(script))
        state.script = script;
  }
  exit_state = state;
  if (!runs.empty() && entry.face == static_cast<std::int64_t>(runs.front().face)) first_run_script = entry.script;
  shape_runs(piece.direction, scale, at_start, at_end);
  return piece;
}

void FontSystem::Impl::shape_runs(hb_direction_t direction, std::int32_t scale, bool at_start, bool at_end) {
  const auto& codepoints = decoded.codepoints;
  const auto total = static_cast<int>(codepoints.size());
  const auto* all = reinterpret_cast<const hb_codepoint_t*>(with_context.data());
  const auto all_size = static_cast<int>(with_context.size());
  piece_glyphs.reserve(codepoints.size());
  std::int64_t pen = 0; // 1/64 px
  const std::size_t count = runs.size();
  for (std::size_t r = 0; r < count; ++r) {
    // Visual order: right-to-left lines lay their runs out last to first.
    const Run& run = direction == HB_DIRECTION_RTL ? runs[count - 1 - r] : runs[r];
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_codepoints(buffer, all, all_size, context_before + run.begin,
                             static_cast<int>(run.end - run.begin));
    hb_buffer_set_direction(buffer, direction);
    // A run that goes on from before this piece keeps the script its start gave it.
    if (&run == &runs.front() && strong_script(first_run_script)) hb_buffer_set_script(buffer, first_run_script);
    hb_buffer_guess_segment_properties(buffer);
    unsigned flags = HB_BUFFER_FLAG_DEFAULT;
    if (run.begin == 0 && at_start) flags |= HB_BUFFER_FLAG_BOT;
    if (run.end == codepoints.size() && at_end) flags |= HB_BUFFER_FLAG_EOT;
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
    hb_font_t* hb_font = faces[run.face].hb_font;
    hb_font_set_scale(hb_font, scale, scale);
    hb_shape(hb_font, buffer, nullptr, 0);

    unsigned length = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &length);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &length);
    for (unsigned i = 0; i < length; ++i) {
      const std::uint32_t cluster = std::min<std::uint32_t>(infos[i].cluster - context_before,
                                                            static_cast<std::uint32_t>(total - 1));
      cluster_flags[cluster] |= cluster_start;
      if (hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK)
        cluster_flags[cluster] |= unsafe_to_break;
      piece_glyphs.push_back(PieceGlyph{run.face, infos[i].codepoint, pen, positions[i].x_offset,
                                        static_cast<float>(-positions[i].y_offset) / 64.0f,
                                        positions[i].x_advance, cluster});
      pen += positions[i].x_advance;
    }
  }
}

std::shared_ptr<ShapedLine> FontSystem::Impl::make_line(std::string_view utf8, const FontSpec& font,
                                                        float size, const Piece& piece, std::size_t s0,
                                                        std::size_t s1, std::int64_t& advance) {
  const auto cps = static_cast<std::uint32_t>(decoded.codepoints.size());
  const std::uint32_t c0 = s0 < starts.size() ? starts[s0] : cps;
  const std::uint32_t c1 = s1 < starts.size() ? starts[s1] : cps;
  const std::uint32_t b0 = decoded.offsets[c0];
  const std::uint32_t b1 = decoded.offsets[c1];

  auto line = std::make_shared<ShapedLine>();
  line->text = std::string(utf8.substr(b0, b1 - b0));
  line->font = font;
  line->size = size;
  line->ascent = piece.ascent;
  line->descent = piece.descent;
  line->grapheme_boundaries.reserve(s1 - s0 + 1);
  for (std::size_t s = s0; s < s1; ++s) line->grapheme_boundaries.push_back(decoded.offsets[starts[s]] - b0);
  line->grapheme_boundaries.push_back(b1 - b0);

  // The glyphs of clusters [c0, c1) follow each other in visual order: clusters ascend in
  // left-to-right lines and descend in right-to-left ones.
  const auto first = piece_glyphs.begin();
  const auto last = piece_glyphs.end();
  std::size_t g0 = 0, g1 = 0;
  if (piece.direction == HB_DIRECTION_RTL) {
    g0 = static_cast<std::size_t>(std::partition_point(first, last, [&](const PieceGlyph& g) { return g.cluster >= c1; }) - first);
    g1 = static_cast<std::size_t>(std::partition_point(first, last, [&](const PieceGlyph& g) { return g.cluster >= c0; }) - first);
  } else {
    g0 = static_cast<std::size_t>(std::partition_point(first, last, [&](const PieceGlyph& g) { return g.cluster < c0; }) - first);
    g1 = static_cast<std::size_t>(std::partition_point(first, last, [&](const PieceGlyph& g) { return g.cluster < c1; }) - first);
  }
  const std::int64_t left = g0 < g1 ? piece_glyphs[g0].pen : 0;
  std::int64_t right = left;
  line->glyphs.reserve(g1 - g0);
  glyph_cluster_index.clear();
  glyph_pen.clear();
  for (std::size_t i = g0; i < g1; ++i) {
    const PieceGlyph& p = piece_glyphs[i];
    const std::int64_t pen = p.pen - left;
    Glyph glyph;
    glyph.face = p.face;
    glyph.id = p.id;
    glyph.x = static_cast<float>(pen + p.x_offset) / 64.0f;
    glyph.y = p.y;
    glyph.advance = static_cast<float>(p.advance) / 64.0f;
    glyph.cluster = decoded.offsets[p.cluster] - b0;
    line->glyphs.push_back(glyph);
    glyph_cluster_index.push_back(p.cluster);
    glyph_pen.push_back(static_cast<float>(pen) / 64.0f);
    right = p.pen + p.advance;
  }
  advance = right - left;
  line->width = static_cast<float>(advance) / 64.0f;
  place_boundaries(*line, piece.direction, std::span<const std::uint32_t>(starts).subspan(s0, s1 - s0));
  return line;
}

void FontSystem::Impl::place_boundaries(ShapedLine& line, hb_direction_t direction,
                                        std::span<const std::uint32_t> graphemes_at) {
  const std::size_t graphemes = graphemes_at.size();
  const bool rtl = direction == HB_DIRECTION_RTL;
  line.boundary_x.assign(graphemes + 1, 0.0f);
  if (graphemes == 0 || line.glyphs.empty()) return;

  // Horizontal extent of each grapheme's glyphs.
  constexpr float unset = std::numeric_limits<float>::quiet_NaN();
  left.assign(graphemes, unset);
  right.assign(graphemes, unset);
  std::size_t g = 0;
  for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
    // Clusters mostly arrive in order: try the current and the next grapheme first.
    const std::uint32_t cluster = glyph_cluster_index[i];
    const auto holds = [&](std::size_t k) {
      return graphemes_at[k] <= cluster && (k + 1 == graphemes || cluster < graphemes_at[k + 1]);
    };
    if (!holds(g)) {
      if (g + 1 < graphemes && holds(g + 1))
        ++g;
      else
        g = static_cast<std::size_t>(std::upper_bound(graphemes_at.begin(), graphemes_at.end(), cluster) -
                                     graphemes_at.begin()) - 1;
    }
    const float l = glyph_pen[i];
    const float r = glyph_pen[i] + line.glyphs[i].advance;
    left[g] = std::isnan(left[g]) ? std::min(l, r) : std::min({left[g], l, r});
    right[g] = std::isnan(right[g]) ? std::max(l, r) : std::max({right[g], l, r});
  }

  // Graphemes without glyphs of their own (inside a ligature) share the extent of the
  // grapheme that holds the glyphs, in equal parts.
  float end_caret = rtl ? line.width : 0.0f;
  g = 0;
  while (g < graphemes) {
    if (std::isnan(left[g])) {
      line.boundary_x[g] = end_caret;
      ++g;
      continue;
    }
    std::size_t k = g + 1;
    while (k < graphemes && std::isnan(left[k])) ++k;
    const float l = left[g];
    const float w = right[g] - left[g];
    const auto parts = static_cast<float>(k - g);
    for (std::size_t j = g; j < k; ++j) {
      const auto n = static_cast<float>(j - g);
      line.boundary_x[j] = rtl ? l + w - w * n / parts : l + w * n / parts;
    }
    end_caret = rtl ? l : l + w;
    g = k;
  }
  line.boundary_x[graphemes] = end_caret;
  // Carets move monotonically across the line.
  for (std::size_t i = 1; i <= graphemes; ++i)
    line.boundary_x[i] = rtl ? std::min(line.boundary_x[i], line.boundary_x[i - 1])
                             : std::max(line.boundary_x[i], line.boundary_x[i - 1]);
}

std::shared_ptr<const ShapedLine> FontSystem::Impl::shape(std::string_view utf8, const FontSpec& font,
                                                          float size) {
  const std::uint64_t hash = detail::ShapeCache::key_hash(utf8, font, size);
  if (auto cached = shapes.find(hash, utf8, font, size)) return cached;
  const Piece piece = shape_piece(utf8, font, size, std::nullopt, true, true);
  std::int64_t advance = 0;
  std::shared_ptr<const ShapedLine> result = make_line(utf8, font, size, piece, 0, starts.size(), advance);
  shapes.insert(hash, result);
  return result;
}

namespace {

// Length of the common start of a and b; memcmp over large then small blocks does most
// of the work.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (const std::size_t block : {std::size_t{4096}, std::size_t{64}})
    while (i + block <= n && std::memcmp(a.data() + i, b.data() + i, block) == 0) i += block;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Length of the common end of a and b, at most `limit`.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  const char* ea = a.data() + a.size();
  const char* eb = b.data() + b.size();
  std::size_t i = 0;
  for (const std::size_t block : {std::size_t{4096}, std::size_t{64}})
    while (i + block <= limit && std::memcmp(ea - i - block, eb - i - block, block) == 0) i += block;
  while (i < limit && ea[-1 - static_cast<std::ptrdiff_t>(i)] == eb[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
  return i;
}

} // namespace

void FontSystem::Impl::reshape(ChunkedLine& line, std::string_view text, const FontSpec& font, float size) {
  const hb_direction_t direction = text_direction(text);
  const bool rtl = direction == HB_DIRECTION_RTL;
  const bool same_setup = line.shaped_ && line.font_ == font && line.size_ == size && line.rtl_ == rtl &&
                          line.generation_ == generation;
  if (same_setup && std::string_view(line.text_) == text) return;

  auto& chunks = line.chunks_;
  const std::string_view old = line.text_;
  const std::size_t n = chunks.size();
  // Chunks [0, keep_left) and [keep_right, n) stay: their text and the surroundings of
  // their seams are unchanged, so their glyphs and the safety of the seams hold.
  std::size_t keep_left = 0, keep_right = n;
  if (same_setup && n > 0) {
    const std::size_t prefix = common_prefix(old, text);
    const std::size_t suffix = common_suffix(old, text, std::min(old.size(), text.size()) - prefix);
    const std::size_t old_tail = old.size() - suffix;
    while (keep_left + 1 < n && chunks[keep_left + 1].begin + seam_margin <= prefix) ++keep_left;
    while (keep_right > keep_left + 1 && chunks[keep_right - 1].begin >= old_tail + seam_margin) --keep_right;
  }
  const std::int64_t delta = static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(old.size());
  const RunState entry = keep_left < n ? RunState{chunks[keep_left].entry_face,
                                                  static_cast<hb_script_t>(chunks[keep_left].entry_script)}
                                       : RunState{};
  const std::size_t from = keep_left < n ? chunks[keep_left].begin : 0;

  std::vector<ChunkedLine::Chunk> made;
  std::size_t grow = 1;
  for (;;) {
    made.clear();
    const std::size_t old_to = keep_right < n ? chunks[keep_right].begin : old.size();
    const auto to = static_cast<std::size_t>(static_cast<std::int64_t>(old_to) + delta);
    const std::string_view region = text.substr(from, to - from);
    if (region.empty()) break;
    if (region.size() < chunk_bytes && region.size() == text.size()) {
      // Too short to split: the whole line, which the cache may hold already.
      auto whole = shape(text, font, size);
      const auto advance = static_cast<std::int64_t>(std::llround(static_cast<double>(whole->width) * 64.0));
      made.push_back(ChunkedLine::Chunk{0, 0, advance, std::move(whole), -1, 0});
      break;
    }
    // Context: whole code points of the text on either side.
    std::size_t context_from = from - std::min(from, context_bytes);
    while (context_from < from && (static_cast<unsigned char>(text[context_from]) & 0xC0) == 0x80) ++context_from;
    std::size_t context_to = std::min(text.size(), to + context_bytes);
    while (context_to > to && context_to < text.size() &&
           (static_cast<unsigned char>(text[context_to]) & 0xC0) == 0x80)
      --context_to;
    const Piece piece = shape_piece(region, font, size, direction, from == 0, to == text.size(), entry,
                                    text.substr(context_from, from - context_from),
                                    text.substr(to, context_to - to));
    const auto& codepoints = decoded.codepoints;
    std::size_t s0 = 0;
    std::uint32_t chunk_begin = 0;
    auto emit = [&](std::size_t s1) {
      std::int64_t advance = 0;
      auto shaped = make_line(region, font, size, piece, s0, s1, advance);
      const RunState start = s0 < state_before.size() ? state_before[s0] : entry;
      made.push_back(ChunkedLine::Chunk{static_cast<std::uint32_t>(from + chunk_begin), 0, advance, std::move(shaped),
                                        start.face, static_cast<std::uint32_t>(start.script)});
    };
    // Cut where the chunk so far is long enough, HarfBuzz says a break changes nothing,
    // grapheme segmentation restarts cleanly, the grapheme picks its own face and is no
    // mark, and a run going on across the cut already knows its script, which runs the
    // line's way.
    for (std::size_t s = 1; s < starts.size(); ++s) {
      const std::uint32_t c = starts[s];
      const std::uint32_t at = decoded.offsets[c];
      if (at - chunk_begin < chunk_bytes) continue;
      if ((cluster_flags[c] & (cluster_start | unsafe_to_break)) != cluster_start) continue;
      if (!own_face[s] || !detail::segmentation_restarts_after(codepoints[c - 1]) || detail::is_mark(codepoints[c]))
        continue;
      // HarfBuzz's break safety does not hold for a run shaped against its script's
      // direction (Arabic in a left-to-right line), so such runs are not cut.
      const RunState& before = state_before[s];
      if (before.face == static_cast<std::int64_t>(grapheme_face[s]) &&
          (!strong_script(before.script) || hb_script_get_horizontal_direction(before.script) != direction))
        continue;
      emit(s);
      s0 = s;
      chunk_begin = at;
    }
    emit(starts.size());
    // The chunk after the region was shaped for the run state it started with; when the
    // edit changed that state (a run's script), it is shaped again too, with more chunks
    // each time so that a change reaching far costs what one reshape of that much costs.
    if (keep_right >= n || (exit_state == RunState{chunks[keep_right].entry_face,
                                                   static_cast<hb_script_t>(chunks[keep_right].entry_script)}))
      break;
    keep_right = std::min(n, keep_right + grow);
    grow *= 2;
  }

  const std::size_t made_count = made.size();
  chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(std::min(keep_left, n)),
               chunks.begin() + static_cast<std::ptrdiff_t>(std::min(keep_right, n)));
  chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(std::min(keep_left, chunks.size())),
                std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  const std::size_t first = std::min(keep_left, chunks.size());
  for (std::size_t k = first + made_count; k < chunks.size(); ++k)
    chunks[k].begin = static_cast<std::uint32_t>(static_cast<std::int64_t>(chunks[k].begin) + delta);
  std::int64_t before = first > 0 ? chunks[first - 1].before + chunks[first - 1].advance : 0;
  for (std::size_t k = first; k < chunks.size(); ++k) {
    chunks[k].before = before;
    before += chunks[k].advance;
  }
  line.width_ = before;
  line.text_.assign(text);
  line.font_ = font;
  line.size_ = size;
  line.rtl_ = rtl;
  line.generation_ = generation;
  line.shaped_ = true;
  line.changed();
}

float baseline_offset(const ShapedLine& line, float line_height) {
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
  const FT_Long count = probe->num_faces;
  FT_Done_Face(probe);
  bool loaded = false;
  for (FT_Long i = 0; i < count; ++i) {
    auto id = impl_->faces.open_memory(bytes, static_cast<int>(i));
    if (id && impl_->matcher->add_memory_face(impl_->faces[*id].ft, *id)) loaded = true;
  }
  if (loaded) {
    // A new font can change how any FontSpec resolves.
    impl_->lists.clear();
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
  const auto i = static_cast<std::size_t>(at - bounds.begin()) - 1; // bounds[0] is 0
  return line.boundary_x[i];
}

std::size_t FontSystem::offset_at_x(const ShapedLine& line, float x) {
  const auto& bounds = line.grapheme_boundaries;
  const auto& xs = line.boundary_x;
  if (bounds.empty() || xs.size() != bounds.size() || std::isnan(x)) return 0;
  const bool ascending = xs.back() >= xs.front();
  auto at = ascending ? std::lower_bound(xs.begin(), xs.end(), x)
                      : std::lower_bound(xs.begin(), xs.end(), x, std::greater<float>());
  std::size_t i = static_cast<std::size_t>(at - xs.begin());
  if (i == xs.size()) return bounds.back();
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
