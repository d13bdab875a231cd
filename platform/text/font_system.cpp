#include "platform/text/font_system.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include <hb.h>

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

} // namespace

struct FontSystem::Impl {
  FaceTable faces;
  std::unique_ptr<detail::FontMatcher> matcher;
  detail::GlyphCache glyphs;
  detail::ShapeCache shapes{shape_cache_entries, shape_cache_bytes};
  std::unordered_map<FontSpec, std::unique_ptr<FallbackList>, SpecHash> lists;
  hb_buffer_t* buffer = hb_buffer_create();

  // Scratch space reused by every shaping call.
  detail::DecodedText decoded;
  std::vector<std::uint32_t> starts;
  std::vector<Run> runs;
  std::vector<std::uint32_t> glyph_cluster_index; // per glyph: code point index of its cluster
  std::vector<float> glyph_pen;                    // per glyph: pen x before offsets
  std::vector<float> left, right;                  // per grapheme: extent of its glyphs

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

  std::shared_ptr<const ShapedLine> shape(std::string_view utf8, const FontSpec& font, float size);
  void shape_runs(ShapedLine& line, hb_direction_t direction, std::int32_t scale);
  void place_boundaries(ShapedLine& line, hb_direction_t direction);
};

std::shared_ptr<const ShapedLine> FontSystem::Impl::shape(std::string_view utf8, const FontSpec& font,
                                                          float size) {
  const std::uint64_t hash = detail::ShapeCache::key_hash(utf8, font, size);
  if (auto cached = shapes.find(hash, utf8, font, size)) return cached;

  auto line = std::make_shared<ShapedLine>();
  line->text = std::string(utf8);
  line->font = font;
  line->size = size;

  detail::decode_utf8(utf8, decoded);
  const std::span<const char32_t> codepoints = decoded.codepoints;
  detail::grapheme_starts(codepoints, starts);
  line->grapheme_boundaries.reserve(starts.size() + 1);
  for (const std::uint32_t start : starts) line->grapheme_boundaries.push_back(decoded.offsets[start]);
  line->grapheme_boundaries.push_back(static_cast<std::uint32_t>(utf8.size()));

  // HarfBuzz positions are integers in 1/64 px; sizes beyond that range draw nothing useful.
  const bool drawable = std::isfinite(size) && size > 0.0f && size < 1.0e6f;
  const std::int32_t scale = drawable ? static_cast<std::int32_t>(std::lround(size * 64.0f)) : 0;
  const hb_direction_t direction = line_direction(codepoints);
  FallbackList* list = scale > 0 ? &fallback_list(font) : nullptr;
  std::optional<FaceId> main_face = list ? primary(*list) : std::nullopt;
  if (main_face) {
    hb_font_t* hb_font = faces[*main_face].hb_font;
    hb_font_set_scale(hb_font, scale, scale);
    hb_font_extents_t extents{};
    hb_font_get_h_extents(hb_font, &extents);
    line->ascent = static_cast<float>(extents.ascender) / 64.0f;
    line->descent = static_cast<float>(-extents.descender) / 64.0f;

    // Runs of graphemes that share a face.
    runs.clear();
    std::optional<FaceId> previous;
    for (std::size_t g = 0; g < starts.size(); ++g) {
      const std::uint32_t begin = starts[g];
      const std::uint32_t end = g + 1 < starts.size() ? starts[g + 1] : static_cast<std::uint32_t>(codepoints.size());
      std::optional<FaceId> face = face_for(*list, codepoints.subspan(begin, end - begin));
      if (!face) face = previous ? previous : main_face;
      if (!runs.empty() && runs.back().face == *face)
        runs.back().end = end;
      else
        runs.push_back(Run{*face, begin, end});
      previous = face;
    }
    shape_runs(*line, direction, scale);
  }
  place_boundaries(*line, direction);
  std::shared_ptr<const ShapedLine> result = std::move(line);
  shapes.insert(hash, result);
  return result;
}

void FontSystem::Impl::shape_runs(ShapedLine& line, hb_direction_t direction, std::int32_t scale) {
  const auto& codepoints = decoded.codepoints;
  const auto total = static_cast<int>(codepoints.size());
  line.glyphs.clear();
  line.glyphs.reserve(codepoints.size());
  glyph_cluster_index.clear();
  glyph_pen.clear();
  std::int64_t pen = 0; // 1/64 px
  const std::size_t count = runs.size();
  for (std::size_t r = 0; r < count; ++r) {
    // Visual order: right-to-left lines lay their runs out last to first.
    const Run& run = direction == HB_DIRECTION_RTL ? runs[count - 1 - r] : runs[r];
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_codepoints(buffer, reinterpret_cast<const hb_codepoint_t*>(codepoints.data()), total,
                             run.begin, static_cast<int>(run.end - run.begin));
    hb_buffer_set_direction(buffer, direction);
    hb_buffer_guess_segment_properties(buffer);
    unsigned flags = HB_BUFFER_FLAG_DEFAULT;
    if (run.begin == 0) flags |= HB_BUFFER_FLAG_BOT;
    if (run.end == codepoints.size()) flags |= HB_BUFFER_FLAG_EOT;
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
    hb_font_t* hb_font = faces[run.face].hb_font;
    hb_font_set_scale(hb_font, scale, scale);
    hb_shape(hb_font, buffer, nullptr, 0);

    unsigned length = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &length);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &length);
    for (unsigned i = 0; i < length; ++i) {
      const std::uint32_t cluster = std::min<std::uint32_t>(infos[i].cluster, static_cast<std::uint32_t>(total - 1));
      Glyph glyph;
      glyph.face = run.face;
      glyph.id = infos[i].codepoint;
      glyph.x = static_cast<float>(pen + positions[i].x_offset) / 64.0f;
      glyph.y = static_cast<float>(-positions[i].y_offset) / 64.0f;
      glyph.advance = static_cast<float>(positions[i].x_advance) / 64.0f;
      glyph.cluster = decoded.offsets[cluster];
      line.glyphs.push_back(glyph);
      glyph_cluster_index.push_back(cluster);
      glyph_pen.push_back(static_cast<float>(pen) / 64.0f);
      pen += positions[i].x_advance;
    }
  }
  line.width = static_cast<float>(pen) / 64.0f;
}

void FontSystem::Impl::place_boundaries(ShapedLine& line, hb_direction_t direction) {
  const std::size_t graphemes = starts.size();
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
      return starts[k] <= cluster && (k + 1 == graphemes || cluster < starts[k + 1]);
    };
    if (!holds(g)) {
      if (g + 1 < graphemes && holds(g + 1))
        ++g;
      else
        g = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), cluster) - starts.begin()) - 1;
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
  }
  return loaded;
}

std::shared_ptr<const ShapedLine> FontSystem::shape(std::string_view utf8, const FontSpec& font, float size) {
  return impl_->shape(utf8, font, size);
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
