/*
 * Decodes UTF-8 into code points with their byte offsets, and answers per-code-point questions
 * from utf8proc's property tables: grapheme boundaries, where segmentation can restart, combining
 * marks, code points ignorable for font coverage, and the emoji presentation of a cluster. Most
 * functions settle ASCII or other low code points with a direct comparison before calling into
 * utf8proc.
 */
#include "platform/text/unicode.hpp"

#include <utility>

#include <utf8proc.h>

#include "platform/text/utf8.hpp"

namespace quarnel::text::detail {

void decode_text(std::string_view utf8, DecodedText& out) {
  out.clear();
  // There are never more code points than bytes, so these reservations avoid any reallocation.
  out.codepoints.reserve(utf8.size());
  out.offsets.reserve(utf8.size() + 1);
  const std::size_t size = utf8.size();
  for (std::size_t at = 0; at < size;) {
    // Each offset is recorded before its code point is decoded. The final push after the loop
    // makes offsets[i+1] - offsets[i] the byte length of code point i; for example, "aé" gives
    // offsets 0, 1 and 3.
    out.offsets.push_back(static_cast<std::uint32_t>(at));
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) { // ASCII needs no call
      out.codepoints.push_back(lead);
      ++at;
      continue;
    }
    // With EachByte, an ill-formed sequence advances by exactly one byte, so each bad byte gets
    // its own U+FFFD and its own offset.
    const Utf8Sequence s = decode_utf8(utf8, at, Resync::EachByte);
    out.codepoints.push_back(s.code_point);
    at += s.length;
  }
  out.offsets.push_back(static_cast<std::uint32_t>(size));
}

bool segmentation_restarts_after(char32_t c) {
  // Every ASCII code point, CR included, counts as a restart point, and none of them needs a
  // property lookup.
  if (c < 0x80) return true;
  switch (utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass) {
  case UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR:
  case UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC:
  case UTF8PROC_BOUNDCLASS_EXTEND:
  case UTF8PROC_BOUNDCLASS_ZWJ:
  case UTF8PROC_BOUNDCLASS_E_ZWG:
  case UTF8PROC_BOUNDCLASS_E_BASE:
  case UTF8PROC_BOUNDCLASS_E_MODIFIER:
  case UTF8PROC_BOUNDCLASS_GLUE_AFTER_ZWJ:
  case UTF8PROC_BOUNDCLASS_E_BASE_GAZ:
    return false;
  default:
    return true;
  }
}

bool is_mark(char32_t c) {
  // No code point below U+0300 is in Mn, Mc or Me, so these skip the category lookup.
  if (c < 0x300) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
  case UTF8PROC_CATEGORY_MN:
  case UTF8PROC_CATEGORY_MC:
  case UTF8PROC_CATEGORY_ME:
    return true;
  default:
    return false;
  }
}

void grapheme_starts(std::span<const char32_t> codepoints, std::vector<std::uint32_t>& out) {
  out.clear();
  if (codepoints.empty()) return;
  out.push_back(0);
  // state carries utf8proc's break state from one pair to the next, which sequences such as
  // regional-indicator pairs and emoji joiner chains need.
  utf8proc_int32_t state = 0;
  for (std::size_t i = 1; i < codepoints.size(); ++i) {
    const auto a = static_cast<utf8proc_int32_t>(codepoints[i - 1]);
    const auto b = static_cast<utf8proc_int32_t>(codepoints[i]);
    // Fast path: two ASCII characters other than CR LF always break.
    if (a < 0x80 && b < 0x80 && !(a == '\r' && b == '\n')) {
      // A break between two ASCII characters ends any such sequence, so the state is reset to
      // match what utf8proc would hold next.
      state = 0;
      out.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    if (utf8proc_grapheme_break_stateful(a, b, &state)) out.push_back(static_cast<std::uint32_t>(i));
  }
}

bool ignorable_for_coverage(char32_t c) {
  // C0 controls, DEL and C1 controls need no glyph. Printable ASCII returns false without a
  // lookup.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
  if (c < 0x80) return false;
  const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  return p->ignorable || p->category == UTF8PROC_CATEGORY_CC;
}

namespace {

// Below U+1F000 only these have Emoji_Presentation=Yes (Unicode emoji-data).
constexpr std::pair<char32_t, char32_t> bmp_emoji_presentation[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
    {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
    {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
    {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
};

bool extended_pictographic(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

} // namespace

bool emoji_presentation(std::span<const char32_t> cluster) {
  if (cluster.empty()) return false;
  const char32_t first = cluster[0];
  // U+0023 '#' is the lowest keycap base, so nothing below it can begin an emoji.
  if (first < 0x0023) return false; // fast path for most text
  bool variation = false;
  // A U+FE0E anywhere in the cluster forces text presentation. U+FE0F, the keycap combiner U+20E3
  // or a skin-tone modifier (U+1F3FB–U+1F3FF) counts as a request for emoji presentation.
  for (std::size_t i = 1; i < cluster.size(); ++i) {
    if (cluster[i] == 0xFE0E) return false; // text presentation asked for
    if (cluster[i] == 0xFE0F || cluster[i] == 0x20E3 || (cluster[i] >= 0x1F3FB && cluster[i] <= 0x1F3FF))
      variation = true;
  }
  // An ASCII base is an emoji only as a keycap. For example, "1 U+FE0F U+20E3" sets variation and
  // ends in U+20E3, so it returns true, while "1" alone returns false.
  if (first < 0x80) return variation && cluster.size() > 1 && cluster.back() == 0x20E3; // keycaps
  if (first >= 0x1F1E6 && first <= 0x1F1FF) return true; // regional indicators: flags
  if (!extended_pictographic(first)) return false;
  // An extended pictographic code point at or above U+1F000 is treated as emoji by default. Below
  // that, one is treated as emoji only with a variation request or when it falls in the table's
  // ranges.
  if (variation || first >= 0x1F000) return true;
  for (const auto& [lo, hi] : bmp_emoji_presentation)
    if (first >= lo && first <= hi) return true;
  return false;
}

} // namespace quarnel::text::detail
