#pragma once
// Editing helpers over UTF-8 text: cleaning pasted and typed text, grapheme and word
// boundaries. Offsets are byte offsets. Each byte that does not start a well-formed
// sequence counts as one grapheme (Resync::EachByte of platform/text/utf8.hpp).
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::ui::editing {

// Typed text: valid UTF-8 without control characters (general category Cc); ill-formed
// sequences become U+FFFD, one per maximal subpart (as text::sanitize_utf8 does).
std::string strip_controls(std::string_view text);
// Pasted text for a single line: CR, LF and CRLF become one space each, other control
// characters are dropped, ill-formed sequences become U+FFFD as above.
std::string single_line(std::string_view text);

// Grapheme boundaries, ascending, from 0 to text.size() (both included).
std::vector<std::size_t> grapheme_boundaries(std::string_view text);
// The boundary at or before `offset`.
std::size_t floor_boundary(std::string_view text, std::size_t offset);
std::size_t previous_grapheme(std::string_view text, std::size_t offset);
std::size_t next_grapheme(std::string_view text, std::size_t offset);
// Word moves: back over non-word graphemes then over word graphemes (and the mirror).
std::size_t previous_word(std::string_view text, std::size_t offset);
std::size_t next_word(std::string_view text, std::size_t offset);
// The word, run of blanks, or single other grapheme at `offset` (a double click).
std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t offset);

} // namespace quarnel::ui::editing
