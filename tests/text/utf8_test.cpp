// The shared UTF-8 module: decoding under both resynchronisation policies, validation,
// sanitising, white space, trimming and lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/utf8.hpp"

namespace quarnel::text {
namespace {

using namespace std::string_literals;

// The UTF-8 bytes of U+FFFD, used to build expected sanitised output.
const std::string fffd(replacement_utf8);

// Every step a reader takes over `text`: code point and length, or -1 for U+FFFD from an
// ill-formed sequence.
std::vector<std::pair<long, std::uint32_t>> steps(std::string_view text, Resync resync) {
  // A step is valid exactly when it decodes to something other than U+FFFD, or when the input
  // really spells U+FFFD at that point. Near the end substr returns fewer than three bytes, so
  // that comparison fails there. The loop advances only by each step's length.
  std::vector<std::pair<long, std::uint32_t>> out;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence s = decode_utf8(text, i, resync);
    EXPECT_EQ(s.valid, s.code_point != replacement_character || text.substr(i, 3) == fffd);
    out.emplace_back(s.valid ? static_cast<long>(s.code_point) : -1L, s.length);
    i += s.length;
  }
  return out;
}

// The two policies differ only on truncated sequences. MaximalSubpart consumes a valid prefix such
// as E2 82 as one invalid step of length 2, while EachByte emits one invalid step per byte.
// Overlong, surrogate and out-of-range forms fail at the second byte under both policies. For
// example, after E0 the next byte must be A0..BF, after ED 80..9F, and after F4 80..8F, so the
// lead stands alone as a length-1 step.
TEST(Utf8, DecodesWellFormedAndStepsOverIllFormedSequencesByPolicy) {
  using Steps = std::vector<std::pair<long, std::uint32_t>>;
  const struct {
    const char* name;
    std::string text;
    Steps maximal_subpart;
    Steps each_byte;
  } cases[] = {
      {"ascii and nul", "a\0"s, {{'a', 1}, {0, 1}}, {{'a', 1}, {0, 1}}},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\xA6\x80",
       {{0xE9, 2}, {0x20AC, 3}, {0x1F980, 4}}, {{0xE9, 2}, {0x20AC, 3}, {0x1F980, 4}}},
      {"lowest and highest of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       {{0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}},
       {{0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}}},
      {"stray continuation", "\x80z", {{-1, 1}, {'z', 1}}, {{-1, 1}, {'z', 1}}},
      {"bad leads", "\xC0\xC1\xF5\xFF", {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}}},
      {"truncated three bytes", "\xE2\x82z", {{-1, 2}, {'z', 1}}, {{-1, 1}, {-1, 1}, {'z', 1}}},
      {"truncated four bytes at the end", "\xF0\x9F\xA6", {{-1, 3}}, {{-1, 1}, {-1, 1}, {-1, 1}}},
      {"overlong", "\xE0\x80\xAF", {{-1, 1}, {-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}, {-1, 1}}},
      {"surrogate", "\xED\xA0\x80", {{-1, 1}, {-1, 1}, {-1, 1}}, {{-1, 1}, {-1, 1}, {-1, 1}}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}},
       {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}}},
      {"a sequence cut by the next lead", "\xE2\xC3\xA9", {{-1, 1}, {0xE9, 2}}, {{-1, 1}, {0xE9, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(steps(c.text, Resync::MaximalSubpart), c.maximal_subpart);
    EXPECT_EQ(steps(c.text, Resync::EachByte), c.each_byte);
  }
}

// Each maximal subpart becomes one U+FFFD. In the mixed case, F1 80 80, E1 80 and C2 each give one
// replacement, while 80 BF gives two because stray continuations are separate. That yields three,
// one and two replacements in turn. An input is valid exactly when sanitising leaves it unchanged.
TEST(Utf8, ValidatesAndSanitizesWithOneReplacementPerMaximalSubpart) {
  const struct {
    const char* name;
    std::string in;
    std::string sanitized;
  } cases[] = {
      {"empty", "", ""},
      {"ascii with nul", "a\0b"s, "a\0b"s},
      {"valid multibyte", "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E", "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E"},
      {"truncated at the end", "ok\xE2\x82", "ok" + fffd},
      {"stray continuations", "a\x80\xBFz", "a" + fffd + fffd + "z"},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      // Unicode's own example of the practice.
      {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_utf8(c.in), c.sanitized);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.sanitized);
    EXPECT_TRUE(is_valid_utf8(c.sanitized));
  }
  // Long ASCII runs are checked in blocks: a bad byte anywhere in one still counts.
  for (const std::size_t at : {0u, 63u, 64u, 100u, 127u, 199u}) {
    std::string text(200, 'a');
    EXPECT_TRUE(is_valid_utf8(text));
    text[at] = '\xC3';
    EXPECT_FALSE(is_valid_utf8(text)) << at;
    EXPECT_EQ(sanitize_utf8(text), std::string(at, 'a') + fffd + std::string(199 - at, 'a')) << at;
  }
}

// These are the lowest and highest code points of each encoded length, plus U+FFFD. Because the
// decoder rejects overlong forms, a valid decode whose length equals the bytes written shows the
// encoder produced the shortest form.
TEST(Utf8, EncodesWhatItDecodes) {
  for (const char32_t c : {U'\0', U'a', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFD', U'\xFFFF',
                           U'\U00010000', U'\U0001F980', U'\U0010FFFF'}) {
    std::string out;
    append_utf8(out, c);
    const Utf8Sequence s = decode_utf8(out, 0, Resync::MaximalSubpart);
    EXPECT_TRUE(s.valid) << static_cast<unsigned>(c);
    EXPECT_EQ(s.code_point, c);
    EXPECT_EQ(s.length, out.size());
  }
}

// Controls outside tab through carriage return, and zero-width or joiner characters such as
// U+200B, U+FEFF and U+200D, are not white space.
TEST(Utf8, WhiteSpaceTrimAndLists) {
  for (const char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\x85', U'\xA0', U'\x1680', U'\x2000',
                           U'\x200A', U'\x2028', U'\x2029', U'\x202F', U'\x205F', U'\x3000'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  for (const char32_t c : {U'\0', U'\x08', U'\x0E', U'a', U'\x200B', U'\xFEFF', U'\x180E', U'\x1FFF', U'\x200D'})
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);

  const struct {
    std::string in;
    std::string trimmed;
  } trims[] = {
      {"", ""},
      {" \t\n", ""},
      {"  gpu ", "gpu"},
      {"\xC2\xA0\xE3\x80\x80vulkan\xE2\x80\xA8", "vulkan"}, // no-break, ideographic, line separator
      {"a b", "a b"},
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"}, // zero width space is no white space
      {" \xFF ", "\xFF"},                      // nor is a bad byte
  };
  // Multibyte white space such as U+00A0, U+3000 and U+2028 is trimmed from both ends. An
  // ill-formed byte counts as content.
  for (const auto& t : trims) EXPECT_EQ(trim_white_space(t.in), t.trimmed) << t.in;

  using Items = std::vector<std::string_view>;
  const struct {
    std::string in;
    Items items;
  } lists[] = {
      {"", {""}},
      {"gpu", {"gpu"}},
      {" gpu , software ", {"gpu", "software"}},
      {"software,", {"software", ""}},
      {",,", {"", "", ""}},
      {"vk\xE2\x80\x83,\xC2\xA0gl", {"vk", "gl"}},
  };
  // Each item is trimmed. Empty input gives one empty item, and n separators always give n + 1
  // items, so a trailing comma adds an empty one.
  for (const auto& l : lists) EXPECT_EQ(split_list(l.in), l.items) << l.in;
  // With ';' as the separator, the comma is plain content, and only the outer spaces of "b , c"
  // are trimmed.
  EXPECT_EQ(split_list("a;b , c", ';'), (Items{"a", "b , c"}));
}

} // namespace
} // namespace quarnel::text
