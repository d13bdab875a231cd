#pragma once
// Code points and their properties for shaping and hit testing: a text decoded with its
// byte offsets, grapheme segmentation, marks, emoji presentation. Decoding itself is
// utf8.hpp's.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarnel::text::detail {

// The code points of a text and where each starts in the original bytes.
struct DecodedText {
  std::vector<char32_t> codepoints;
  std::vector<std::uint32_t> offsets; // offsets[i]: byte offset of codepoints[i]; size = codepoints + 1
  void clear() {
    codepoints.clear();
    offsets.clear();
  }
};

// Decodes `utf8` into `out`. Each byte that does not start a well-formed sequence becomes
// one U+FFFD (Resync::EachByte), so offsets still point into the original bytes.
void decode_text(std::string_view utf8, DecodedText& out);

// Indices of the code points that start an extended grapheme cluster (ascending, the first
// is 0 when the text is not empty).
void grapheme_starts(std::span<const char32_t> codepoints, std::vector<std::uint32_t>& out);

// True when grapheme segmentation after `c` does not depend on what came before it: `c`
// is not a regional indicator, extended pictographic, extend or joiner code point, whose
// breaks depend on a sequence. A boundary right after such a code point can start a fresh
// segmentation.
bool segmentation_restarts_after(char32_t c);

// True for combining marks (general category Mn, Mc, Me).
bool is_mark(char32_t c);

// True for code points that need no glyph of their own when a font is chosen for a cluster
// (joiners, variation selectors, other default-ignorables, controls): any face will do.
bool ignorable_for_coverage(char32_t c);

// True when a grapheme is shown as a colour emoji by default (Emoji_Presentation, emoji
// sequences, flags, or an explicit U+FE0F), so a colour font is preferred for it.
bool emoji_presentation(std::span<const char32_t> cluster);

} // namespace quarnel::text::detail
