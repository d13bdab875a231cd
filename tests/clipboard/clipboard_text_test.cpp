/*
 * Tests the clipboard text helpers. sanitize_clipboard_text keeps valid UTF-8, drops NUL bytes and
 * replaces malformed bytes with U+FFFD. A truncated multibyte prefix becomes one replacement, but
 * lead bytes that are never valid, overlong forms, surrogates and values past U+10FFFF become one
 * replacement per byte. The Latin-1 converters drop NUL and turn any character that cannot be
 * represented into '?'.
 */
#include "platform/winsys/clipboard_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarnel::winsys {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

// These are the UTF-8 bytes of U+FFFD, the replacement character.
const std::string fffd = "\xEF\xBF\xBD";

TEST(ClipboardText, SanitizesUntrustedBytes) {
  using namespace std::string_literals;
  const Case cases[] = {
      {"ascii", "hello", "hello"},
      {"empty", "", ""},
      {"valid multibyte", "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E", "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E"},
      {"nul dropped", "a\0b\0"s, "ab"},
      {"stray continuation", "a\x80z", "a" + fffd + "z"},
      {"bad lead bytes", "\xC0\xC1\xF5\xFF", fffd + fffd + fffd + fffd},
      {"truncated two-byte at end", "a\xC3", "a" + fffd},
      {"truncated three-byte is one replacement", "\xE2\x98z", fffd + "z"},
      {"truncated four-byte then ascii", "\xF0\x9D\x84" "a", fffd + "a"},
      {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"nul inside broken sequence", "\xE2\0\x98"s, fffd + fffd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_clipboard_text(c.in), c.out) << c.name;
  }
}

TEST(ClipboardText, ConvertsLatin1BothWays) {
  using namespace std::string_literals;
  EXPECT_EQ(latin1_to_utf8("caf\xE9\0!"s), "caf\xC3\xA9!");
  EXPECT_EQ(latin1_to_utf8("\xFF"), "\xC3\xBF");
  // Each code point above U+00FF becomes a single '?', whether it took three bytes or four.
  EXPECT_EQ(utf8_to_latin1("caf\xC3\xA9 \xE2\x98\x83 \xF0\x9D\x84\x9E."), "caf\xE9 ? ?.");
}

} // namespace
} // namespace quarnel::winsys
