#include "platform/ui/text_editing.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

#include "platform/text/utf8.hpp"

namespace quarnel::ui::editing {

namespace {

using text::Resync;

// The code point at `i` and its length; -1 and a length of 1 for a byte that does not
// start a well-formed sequence (each such byte is a grapheme of its own).
std::pair<utf8proc_int32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  const text::Utf8Sequence s = text::decode_utf8(text, i, Resync::EachByte);
  return {s.valid ? static_cast<utf8proc_int32_t>(s.code_point) : -1, s.length};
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

bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The start of the code point that holds byte `i` (i < text.size()), as decoding from the
// start of the text finds it: a lead byte up to three bytes back whose sequence reaches i,
// else i itself.
std::size_t code_point_start(std::string_view text, std::size_t i) {
  if (!continuation(text[i])) return i;
  for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
    const std::size_t q = i - back;
    if (!continuation(text[q])) {
      const auto [cp, n] = decode(text, q);
      return cp >= 0 && q + n > i ? q : i;
    }
  }
  return i;
}

// Whether the break between c1 and c2 and the segmentation state after it are the same
// whatever came before c1: breaks in regional indicator pairs and in emoji joined by ZWJ
// depend on the sequence before.
bool restarts_between(utf8proc_int32_t c1, utf8proc_int32_t c2) {
  const int a = utf8proc_get_property(c1)->boundclass;
  const int b = utf8proc_get_property(c2)->boundclass;
  if (a == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR && b == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR) return false;
  if (a == UTF8PROC_BOUNDCLASS_ZWJ || a == UTF8PROC_BOUNDCLASS_E_ZWG) return false;
  if (a >= UTF8PROC_BOUNDCLASS_E_BASE && a <= UTF8PROC_BOUNDCLASS_E_BASE_GAZ) return false;
  return utf8proc_grapheme_break(c1, c2);
}

// A grapheme boundary at or before `offset` from which segmentation can start afresh and
// find the same boundaries as from the start of the text: after an ill-formed byte, or a
// break that does not depend on the sequence before it. Usually a step or two back, so
// editing a long text costs what its neighbourhood costs.
std::size_t restart_point(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) {
    if (text.empty()) return 0;
    offset = text.size() - 1;
  }
  std::size_t s = code_point_start(text, offset);
  while (s > 0) {
    const std::size_t q = code_point_start(text, s - 1);
    const auto [c1, n1] = decode(text, q);
    if (c1 < 0 || q + n1 != s) return s;
    const auto [c2, n2] = decode(text, s);
    (void)n2;
    if (c2 < 0 || restarts_between(c1, c2)) return s;
    s = q;
  }
  return 0;
}

// The grapheme boundaries after a restart point, in order, as grapheme_boundaries() finds
// them.
class Walk {
public:
  Walk(std::string_view text, std::size_t start) : text_(text), at_(start) {
    if (at_ < text_.size()) {
      const auto [cp, n] = decode(text_, at_);
      previous_ = cp;
      at_ += n;
    }
  }
  // The next boundary; text.size() from the end on.
  std::size_t next() {
    while (at_ < text_.size()) {
      const auto [cp, n] = decode(text_, at_);
      const bool split = cp < 0 || previous_ < 0 || utf8proc_grapheme_break_stateful(previous_, cp, &state_);
      if (cp < 0) state_ = 0;
      previous_ = cp;
      const std::size_t here = at_;
      at_ += n;
      if (split) return here;
    }
    return text_.size();
  }

private:
  std::string_view text_;
  std::size_t at_;
  utf8proc_int32_t previous_ = -1;
  utf8proc_int32_t state_ = 0;
};

// Grapheme boundaries visited backwards from a boundary, each segment between restart
// points segmented once.
class Backward {
public:
  explicit Backward(std::string_view text) : text_(text) {}
  // The boundary before `at` (a boundary above 0).
  std::size_t previous(std::size_t at) {
    while (!pending_.empty() && pending_.back() >= at) pending_.pop_back();
    if (pending_.empty()) {
      const std::size_t start = restart_point(text_, at - 1);
      pending_.push_back(start);
      Walk walk(text_, start);
      for (std::size_t b = walk.next(); b < at; b = walk.next()) pending_.push_back(b);
    }
    const std::size_t b = pending_.back();
    pending_.pop_back();
    return b;
  }

private:
  std::string_view text_;
  std::vector<std::size_t> pending_; // ascending, all below the last `at`
};

// Grapheme boundaries visited forwards from a boundary.
class Forward {
public:
  Forward(std::string_view text, std::size_t at) : start_(restart_point(text, at)), walk_(text, start_) {
    for (std::size_t b = start_; b < at;) b = walk_.next();
  }
  std::size_t next() { return walk_.next(); }

private:
  std::size_t start_;
  Walk walk_;
};

// Cleans `text` for the line: ill-formed sequences become U+FFFD (one per maximal
// subpart), control characters go, and line breaks become spaces when `breaks_to_spaces`.
std::string clean(std::string_view text, bool breaks_to_spaces) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const text::Utf8Sequence s = text::decode_utf8(text, i, Resync::MaximalSubpart);
    if (breaks_to_spaces && (s.code_point == '\r' || s.code_point == '\n')) {
      out += ' ';
      i += (s.code_point == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (!s.valid)
      out += text::replacement_utf8;
    else if (!is_control(static_cast<utf8proc_int32_t>(s.code_point)))
      out.append(text.substr(i, s.length));
    i += s.length;
  }
  return out;
}

} // namespace

std::string strip_controls(std::string_view text) {
  return clean(text, false);
}

std::string single_line(std::string_view text) {
  return clean(text, true);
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
  std::size_t at = restart_point(text, offset);
  if (at == offset) return at;
  Walk walk(text, at);
  for (std::size_t next = walk.next(); next <= offset; next = walk.next()) at = next;
  return at;
}

std::size_t previous_grapheme(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return text.size();
  return offset == 0 ? 0 : floor_boundary(text, offset - 1);
}

std::size_t next_grapheme(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  Walk walk(text, restart_point(text, offset));
  std::size_t next = walk.next();
  while (next <= offset) next = walk.next();
  return next;
}

std::size_t previous_word(std::string_view text, std::size_t offset) {
  std::size_t at = floor_boundary(text, std::min(offset, text.size()));
  Backward back(text);
  while (at > 0) {
    const std::size_t before = back.previous(at);
    if (class_at(text, before) == Class::Word) {
      // Over the word: `before` starts its last grapheme.
      at = before;
      while (at > 0) {
        const std::size_t earlier = back.previous(at);
        if (class_at(text, earlier) != Class::Word) break;
        at = earlier;
      }
      return at;
    }
    at = before;
  }
  return at;
}

std::size_t next_word(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  std::size_t at = floor_boundary(text, offset);
  Forward forward(text, at);
  while (at < text.size() && class_at(text, at) != Class::Word) at = forward.next();
  while (at < text.size() && class_at(text, at) == Class::Word) at = forward.next();
  return at;
}

std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t offset) {
  if (text.empty()) return {0, 0};
  std::size_t start = offset >= text.size() ? previous_grapheme(text, text.size()) : floor_boundary(text, offset);
  Forward forward(text, start);
  std::size_t end = forward.next();
  const Class c = class_at(text, start);
  if (c == Class::Other) return {start, end};
  Backward back(text);
  while (start > 0) {
    const std::size_t before = back.previous(start);
    if (class_at(text, before) != c) break;
    start = before;
  }
  while (end < text.size() && class_at(text, end) == c) end = forward.next();
  return {start, end};
}

} // namespace quarnel::ui::editing
