#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/text_editing.hpp"

namespace quarnel::ui::editing {
namespace {

const std::string e_acute = "e\xCC\x81";                                         // e + U+0301
const std::string technologist = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"; // woman ZWJ laptop
const std::string ni_hao = "\xE4\xBD\xA0\xE5\xA5\xBD";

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
  for (const auto& c : cases)
    EXPECT_EQ(grapheme_boundaries(c.text), c.boundaries) << c.text;
}

TEST(Editing, MovesByGraphemeAndWord) {
  const std::string s = "a" + technologist + "b";
  EXPECT_EQ(next_grapheme(s, 1), 12u);
  EXPECT_EQ(previous_grapheme(s, 12), 1u);
  EXPECT_EQ(previous_grapheme(s, 5), 1u); // from inside a grapheme: its start
  EXPECT_EQ(floor_boundary(s, 7), 1u);
  EXPECT_EQ(next_grapheme(s, s.size()), s.size());
  EXPECT_EQ(previous_grapheme(s, 0), 0u);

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
      {"zwj kept", technologist, technologist, technologist},
      {"nul dropped", std::string("a\0b", 3), "ab", "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(single_line(c.in), c.line) << c.name;
    EXPECT_EQ(strip_controls(c.in), c.typed) << c.name;
  }
  EXPECT_EQ(sanitize_utf8("ok\xE2\x82"), "ok\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8(ni_hao));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80")); // a surrogate
}

} // namespace
} // namespace quarnel::ui::editing
