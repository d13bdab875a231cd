/*
 * Checks the text editing helpers, which work on byte offsets into UTF-8 strings.
 * grapheme_boundaries segments a whole text into a sorted list of offsets, and each list starts at
 * 0 and ends at the size. The step functions next_grapheme, previous_grapheme and floor_boundary,
 * and the word functions, must reach the same answers from the neighbourhood of an offset. Cases
 * cover joined emoji, attached marks, CR LF, ill-formed bytes and long texts. single_line and
 * strip_controls are checked for how they clean pasted and typed text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/text_editing.hpp"

namespace quarnel::ui::editing {
namespace {

const std::string e_acute = "e\xCC\x81";                                         // e + U+0301
const std::string technologist = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"; // woman ZWJ laptop
// As the boundaries {0, 3, 6} show, each of the two characters takes three bytes.
const std::string ni_hao = "\xE4\xBD\xA0\xE5\xA5\xBD";

// The empty text has the single boundary 0, CR LF is one grapheme, and each byte of an ill-formed
// run stands alone, giving 0 to 4 for four bytes.
TEST(Editing, GraphemeBoundaries) {
  const struct {
    std::string text;
    std::vector<std::size_t> boundaries;
  } cases[] = {
      {"", {0}},
      {"ab", {0, 1, 2}},
      {e_acute + "x", {0, 3, 4}},
      {"a" + technologist + "b", {0, 1, 12, 13}},
      {ni_hao, {0, 3, 6}},
      {"a\xFF\xFE"
       "b",
       {0, 1, 2, 3, 4}},
      {"\r\n", {0, 2}},
  };
  // The text is streamed into the failure message so a failing case can be identified.
  for (const auto& c : cases)
    EXPECT_EQ(grapheme_boundaries(c.text), c.boundaries) << c.text;
}

// Offsets are bytes: the joined emoji spans 1 to 12. From 5, inside it, both previous_grapheme and
// floor_boundary give its start 1. At either end the moves stay put.
TEST(Editing, MovesByGraphemeAndWord) {
  const std::string s = "a" + technologist + "b";
  EXPECT_EQ(next_grapheme(s, 1), 12u);
  EXPECT_EQ(previous_grapheme(s, 12), 1u);
  EXPECT_EQ(previous_grapheme(s, 5), 1u); // from inside a grapheme: its start
  EXPECT_EQ(floor_boundary(s, 7), 1u);
  EXPECT_EQ(next_grapheme(s, s.size()), s.size());
  EXPECT_EQ(previous_grapheme(s, 0), 0u);

  // previous_word goes to word starts: 16 to 11, then 11 to 7, then 7 to 0, skipping ", ".
  // next_word goes to word ends, 0 to 5 and 5 to 10. word_at treats the comma as a word of its
  // own, [5, 6). At the end it gives the last word, and the accented e joins "t" into one
  // four-byte word.
  const std::string words = "hello, big world";
  EXPECT_EQ(previous_word(words, words.size()), 11u);
  EXPECT_EQ(previous_word(words, 11), 7u);
  EXPECT_EQ(previous_word(words, 7), 0u);
  EXPECT_EQ(next_word(words, 0), 5u);
  EXPECT_EQ(next_word(words, 5), 10u);
  EXPECT_EQ(word_at(words, 8), (std::pair<std::size_t, std::size_t>{7, 10}));
  EXPECT_EQ(word_at(words, 5), (std::pair<std::size_t, std::size_t>{5, 6})); // the comma
  EXPECT_EQ(word_at(words, words.size()), (std::pair<std::size_t, std::size_t>{11, 16}));
  EXPECT_EQ(word_at(e_acute + "t x", 0), (std::pair<std::size_t, std::size_t>{0, 4}));
}

// Moves work from the neighbourhood of the offset; they must find what segmenting the
// whole text finds, also where the breaks depend on a sequence (flags pair up, emoji join,
// marks attach, CR LF, ill-formed bytes stand alone).
TEST(Editing, LocalMovesAgreeWithWholeTextSegmentation) {
  const std::string flags = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                            "\xF0\x9F\x87\xBA"; // FR DE and a lone indicator
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // with a skin tone
  const std::string hangul = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"; // L V T jamo
  const std::string keycap = "1\xEF\xB8\x8F\xE2\x83\xA3";
  const std::string prepend = "\xD8\x80" "1"; // an Arabic number sign joins what follows
  // Twenty combining marks in a row test that a grapheme longer than a short neighbourhood is
  // still found whole.
  std::string marks;
  for (int i = 0; i < 10; ++i) marks += "\xCC\x81\xCC\x82";
  const std::string texts[] = {
      "a" + flags + "b" + flags + flags,
      "x" + family + thumbs + technologist + "\xE2\x80\x8D" + "y",
      "e" + marks + "f" + e_acute + marks,
      "a\r\nb\r\r\n\n" + hangul + hangul,
      "ab\xFF\x80\x80\xC3" "c\xE2\x82" + ni_hao + "\xF0\x9F" + flags,
      keycap + prepend + " " + prepend + "\xCC\x81",
      flags.substr(4) + flags, // starts inside a flag pair
  };
  // Offsets run one past the size so that out-of-range offsets are checked as well.
  for (const std::string& text : texts) {
    const auto b = grapheme_boundaries(text);
    for (std::size_t offset = 0; offset <= text.size() + 1; ++offset) {
      // at is the last boundary not above the offset clamped to the size. Offsets at or past the
      // end give size for next, and past the end give size for previous. Inside a grapheme,
      // previous is its start; on a boundary it is the boundary before, or 0 at the start. For "a"
      // + technologist + "b" at offset 5, floor and previous are 1 and next is 12.
      const auto at = std::upper_bound(b.begin(), b.end(), std::min(offset, text.size())) - 1;
      const std::size_t floor = *at;
      const std::size_t next = offset >= text.size() ? text.size() : *(at + 1);
      const std::size_t previous = offset > text.size() ? text.size()
                                   : floor < offset    ? floor
                                   : at == b.begin()   ? 0
                                                       : *(at - 1);
      ASSERT_EQ(floor_boundary(text, offset), offset >= text.size() ? text.size() : floor)
          << "offset " << offset << " of " << text;
      ASSERT_EQ(next_grapheme(text, offset), next) << "offset " << offset << " of " << text;
      ASSERT_EQ(previous_grapheme(text, offset), previous) << "offset " << offset << " of " << text;
    }
  }
}

// A run of 20000 bytes without breaks checks that the word functions find starts and ends far from
// the offset. previous_word from p reaches 0, next_word from 10 reaches the end of the run, and
// word_at(5) spans the whole run.
TEST(Editing, WordMovesDeepInALongText) {
  const std::string words = "hello, big world";
  const std::string before(20000, 'x');
  const std::string text = before + " " + words;
  const std::size_t p = before.size() + 1;
  EXPECT_EQ(previous_word(text, text.size()), p + 11);
  EXPECT_EQ(previous_word(text, p + 7), p);
  EXPECT_EQ(previous_word(text, p), 0u);
  EXPECT_EQ(next_word(text, p), p + 5);
  EXPECT_EQ(next_word(text, 10), before.size());
  EXPECT_EQ(word_at(text, p + 8), (std::pair<std::size_t, std::size_t>{p + 7, p + 10}));
  EXPECT_EQ(word_at(text, 5), (std::pair<std::size_t, std::size_t>{0, before.size()}));
}

// single_line turns each line break into one space, CR LF counting once, while strip_controls
// drops breaks. Both drop tab, other controls, DEL and NUL and keep ZWJ. Both replace each maximal
// ill-formed subpart with one replacement character, so a truncated sequence of several bytes
// gives one.
TEST(Editing, CleansTypedAndPastedText) {
  const struct {
    const char* name;
    std::string in;
    std::string line;  // single_line
    std::string typed; // strip_controls
  } cases[] = {
      {"line breaks", "a\r\nb\nc\rd", "a b c d", "abcd"},
      {"two breaks", "a\n\nb", "a  b", "ab"},
      {"controls", std::string("t\tu\x01v\x7F", 6) + "w", "tuvw", "tuvw"},
      {"invalid bytes", "x\xFFy\xC3", "x\xEF\xBF\xBDy\xEF\xBF\xBD", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
      {"one replacement per maximal subpart", "a\xE2\x82" "b\xF0\x9F\n", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD ",
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"zwj kept", technologist, technologist, technologist},
      {"nul dropped", std::string("a\0b", 3), "ab", "ab"},
  };
  // Both functions get the same input, so each case shows how they differ.
  for (const auto& c : cases) {
    EXPECT_EQ(single_line(c.in), c.line) << c.name;
    EXPECT_EQ(strip_controls(c.in), c.typed) << c.name;
  }
}

} // namespace
} // namespace quarnel::ui::editing
