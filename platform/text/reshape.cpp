// Incremental reshaping of a chunked line: only the chunks near an edit are shaped again,
// cut where shaping the two sides apart gives the same glyphs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/text/font_system_impl.hpp"
#include "platform/text/unicode.hpp"

namespace quarnel::text {

using detail::RunState;

namespace {

// Chunks of an editable line are at least this long, and a seam stays valid while no
// byte within this distance of it changes (kerning and ligatures reach a few characters).
constexpr std::uint32_t chunk_bytes = 32;
constexpr std::size_t seam_margin = 24;
// HarfBuzz reads up to five code points around a run (Arabic joining, for one); a region
// reshaped alone gets this many bytes of the text on each side, less than seam_margin.
constexpr std::size_t context_bytes = 20;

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
  const hb_direction_t direction = detail::line_direction(text);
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
    shape_piece(region, font, size, direction, from == 0, to == text.size(), entry,
                text.substr(context_from, from - context_from), text.substr(to, context_to - to));
    const auto& codepoints = items.decoded.codepoints;
    const auto& starts = items.starts;
    std::size_t s0 = 0;
    std::uint32_t chunk_begin = 0;
    auto emit = [&](std::size_t s1) {
      std::int64_t advance = 0;
      auto shaped = piece.make_line(items, region, font, size, s0, s1, advance);
      const RunState start = s0 < items.state_before.size() ? items.state_before[s0] : entry;
      made.push_back(ChunkedLine::Chunk{static_cast<std::uint32_t>(from + chunk_begin), 0, advance, std::move(shaped),
                                        start.face, static_cast<std::uint32_t>(start.script)});
    };
    // Cut where the chunk so far is long enough, HarfBuzz says a break changes nothing,
    // grapheme segmentation restarts cleanly, the grapheme picks its own face and is no
    // mark, and a run going on across the cut already knows its script, which runs the
    // line's way.
    for (std::size_t s = 1; s < starts.size(); ++s) {
      const std::uint32_t c = starts[s];
      const std::uint32_t at = items.decoded.offsets[c];
      if (at - chunk_begin < chunk_bytes) continue;
      if ((piece.cluster_flags[c] & (detail::cluster_start | detail::unsafe_to_break)) != detail::cluster_start)
        continue;
      if (!items.own_face[s] || !detail::segmentation_restarts_after(codepoints[c - 1]) || detail::is_mark(codepoints[c]))
        continue;
      // HarfBuzz's break safety does not hold for a run shaped against its script's
      // direction (Arabic in a left-to-right line), so such runs are not cut.
      const RunState& before = items.state_before[s];
      if (before.face == static_cast<std::int64_t>(items.grapheme_face[s]) &&
          (!detail::strong_script(before.script) || hb_script_get_horizontal_direction(before.script) != direction))
        continue;
      emit(s);
      s0 = s;
      chunk_begin = at;
    }
    emit(starts.size());
    // The chunk after the region was shaped for the run state it started with; when the
    // edit changed that state (a run's script), it is shaped again too, with more chunks
    // each time so that a change reaching far costs what one reshape of that much costs.
    if (keep_right >= n || (items.exit_state == RunState{chunks[keep_right].entry_face,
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

} // namespace quarnel::text
