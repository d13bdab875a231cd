#pragma once
// UTF-8 and the plain-text rules every layer shares: decoding, validation, sanitising,
// Unicode white space, trimming and comma lists. No library, no allocation but the
// returned strings; usable from any layer.
//
// Well-formed means Unicode's table of well-formed byte sequences: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF. Two ways of stepping over an ill-formed
// sequence exist, and each caller says which it takes:
//   - MaximalSubpart: one U+FFFD for each maximal subpart (the longest start of a
//     well-formed sequence, or one byte), Unicode's recommended practice. Sanitising and
//     the clipboard take it.
//   - EachByte: one U+FFFD for each byte that does not start a well-formed sequence, so
//     that every byte of the original text keeps a position of its own. Shaping (cluster
//     offsets point into the original bytes), caret moves and visible escapes take it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::text {

inline constexpr char32_t replacement_character = U'\uFFFD';
inline constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";

enum class Resync : std::uint8_t { MaximalSubpart, EachByte };

// One sequence read at a byte offset.
struct Utf8Sequence {
  char32_t code_point = replacement_character; // U+FFFD when ill-formed
  std::uint32_t length = 1; // bytes it covers: 1..4 when well-formed, else 1..3 (see Resync)
  bool valid = false;
  friend bool operator==(const Utf8Sequence&, const Utf8Sequence&) = default;
};

// The sequence that starts at byte `at` (at < text.size()).
Utf8Sequence decode_utf8(std::string_view text, std::size_t at, Resync resync);

// Whether all of `text` is well-formed. Runs of ASCII are checked in blocks.
bool is_valid_utf8(std::string_view text);

// `text` as well-formed UTF-8: each maximal subpart of an ill-formed sequence becomes one
// U+FFFD; everything else (NUL included) is kept. Well-formed text comes back unchanged.
std::string sanitize_utf8(std::string_view text);

// Appends a Unicode scalar value (not a surrogate, at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Unicode's White_Space property (tab to carriage return, space, NEL, no-break spaces,
// the typographic spaces, line and paragraph separators, ideographic space).
bool is_white_space(char32_t c);

// `text` without white space at either end. Ill-formed bytes are not white space.
std::string_view trim_white_space(std::string_view text);

// The items between `separator`s, each trimmed of white space, in order. Empty items are
// kept: "" is one empty item, "a," is "a" and "".
std::vector<std::string_view> split_list(std::string_view text, char separator = ',');

} // namespace quarnel::text
