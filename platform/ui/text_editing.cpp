#include "platform/ui/text_editing.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace quarnel::ui::editing {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Decodes one code point at `i`; -1 and a length of 1 for an ill-formed sequence.
std::pair<utf8proc_int32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  utf8proc_int32_t cp = -1;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                  static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  if (n <= 0) return {-1, 1};
  return {cp, static_cast<std::size_t>(n)};
}

bool is_control(utf8proc_int32_t cp) {
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_CC;
}

enum class Class { Word, Blank, Other };

Class class_at(std::string_view text, std::size_t offset) {
  const auto [cp, n] = decode(text, offset);
  (void)n;
  if (cp < 0) return Class::Other;
  switch (utf8proc_category(cp)) {
  case UTF8PROC_CATEGORY_LU:
  case UTF8PROC_CATEGORY_LL:
  case UTF8PROC_CATEGORY_LT:
  case UTF8PROC_CATEGORY_LM:
  case UTF8PROC_CATEGORY_LO:
  case UTF8PROC_CATEGORY_MN:
  case UTF8PROC_CATEGORY_MC:
  case UTF8PROC_CATEGORY_ME:
  case UTF8PROC_CATEGORY_ND:
  case UTF8PROC_CATEGORY_NL:
  case UTF8PROC_CATEGORY_NO:
  case UTF8PROC_CATEGORY_PC:
    return Class::Word;
  case UTF8PROC_CATEGORY_ZS:
    return Class::Blank;
  default:
    return cp == '\t' ? Class::Blank : Class::Other;
  }
}

// Index of the grapheme that starts at or before `offset` in `b` (b[index] <= offset).
std::size_t index_of(const std::vector<std::size_t>& b, std::size_t offset) {
  auto it = std::upper_bound(b.begin(), b.end(), offset);
  return static_cast<std::size_t>(it - b.begin()) - 1;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = decode(text, i);
    if (cp < 0) return false;
    i += n;
  }
  return true;
}

std::string sanitize_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = decode(text, i);
    if (cp < 0)
      out += replacement;
    else
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string strip_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = decode(text, i);
    if (cp < 0)
      out += replacement;
    else if (!is_control(cp))
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = decode(text, i);
    if (cp == '\r') {
      out += ' ';
      i += (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (cp == '\n')
      out += ' ';
    else if (cp < 0)
      out += replacement;
    else if (!is_control(cp))
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
  std::vector<std::size_t> b;
  b.reserve(text.size() + 1);
  b.push_back(0);
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = decode(text, i);
    if (i > 0) {
      // An ill-formed byte stands alone.
      if (cp < 0 || previous < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state))
        b.push_back(i);
    }
    if (cp < 0) state = 0;
    previous = cp;
    i += n;
  }
  if (!text.empty()) b.push_back(text.size());
  return b;
}

std::size_t floor_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  const auto b = grapheme_boundaries(text);
  return b[index_of(b, offset)];
}

std::size_t previous_grapheme(std::string_view text, std::size_t offset) {
  const auto b = grapheme_boundaries(text);
  const std::size_t i = index_of(b, std::min(offset, text.size()));
  if (b[i] < offset) return b[i];
  return i == 0 ? 0 : b[i - 1];
}

std::size_t next_grapheme(std::string_view text, std::size_t offset) {
  const auto b = grapheme_boundaries(text);
  if (offset >= text.size()) return text.size();
  return b[index_of(b, offset) + 1];
}

std::size_t previous_word(std::string_view text, std::size_t offset) {
  const auto b = grapheme_boundaries(text);
  std::size_t i = index_of(b, std::min(offset, text.size()));
  while (i > 0 && class_at(text, b[i - 1]) != Class::Word)
    --i;
  while (i > 0 && class_at(text, b[i - 1]) == Class::Word)
    --i;
  return b[i];
}

std::size_t next_word(std::string_view text, std::size_t offset) {
  const auto b = grapheme_boundaries(text);
  if (offset >= text.size()) return text.size();
  std::size_t i = index_of(b, offset);
  const std::size_t last = b.size() - 1;
  while (i < last && class_at(text, b[i]) != Class::Word)
    ++i;
  while (i < last && class_at(text, b[i]) == Class::Word)
    ++i;
  return b[i];
}

std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t offset) {
  if (text.empty()) return {0, 0};
  const auto b = grapheme_boundaries(text);
  const std::size_t last = b.size() - 1;
  std::size_t i = std::min(index_of(b, std::min(offset, text.size())), last - 1);
  const Class c = class_at(text, b[i]);
  if (c == Class::Other) return {b[i], b[i + 1]};
  std::size_t start = i, end = i + 1;
  while (start > 0 && class_at(text, b[start - 1]) == c)
    --start;
  while (end < last && class_at(text, b[end]) == c)
    ++end;
  return {b[start], b[end]};
}

} // namespace quarnel::ui::editing
