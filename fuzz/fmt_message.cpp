// fmt_message on arbitrary messages. The first byte picks the variant (and the tab), the rest
// is the text. The output must be one of the two SwitchTab forms, or InputChanged with a
// quoted text that an independent reader turns back into exactly the input bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "platform/text/utf8.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view out) {
  std::fprintf(stderr, "fmt_message: %s\noutput: %.*s\n", what, static_cast<int>(out.size()), out.data());
  std::abort();
}

using quarnel::text::append_utf8;

// Reads "{hex}" at the front of `s`; consumes it.
std::optional<std::uint32_t> read_braced_hex(std::string_view& s) {
  if (s.empty() || s.front() != '{') return std::nullopt;
  const std::size_t close = s.find('}');
  if (close == std::string_view::npos || close == 1 || close > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 1; i < close; ++i) {
    const char c = s[i];
    int digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt; // lowercase only
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  if (s[1] == '0' && close > 2) return std::nullopt; // no leading zeros
  s.remove_prefix(close + 1);
  return value;
}

// Undoes the quoting of a text: "..." with \0 \t \n \r \" \\ \u{hex} \x{hex}. None when the
// form is not one the formatter writes.
std::optional<std::string> unquote(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
  s = s.substr(1, s.size() - 2);
  std::string out;
  while (!s.empty()) {
    const char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return std::nullopt; // quotes inside are always escaped
    if (c != '\\') {
      out += c;
      continue;
    }
    if (s.empty()) return std::nullopt;
    const char e = s.front();
    s.remove_prefix(1);
    switch (e) {
    case '0': out += '\0'; break;
    case 't': out += '\t'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case 'u': {
      const auto cp = read_braced_hex(s);
      if (!cp || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return std::nullopt;
      append_utf8(out, *cp);
      break;
    }
    case 'x': {
      const auto byte = read_braced_hex(s);
      // Only bytes that cannot start or continue valid UTF-8 here: at least 0x80.
      if (!byte || *byte < 0x80 || *byte > 0xFF) return std::nullopt;
      out += static_cast<char>(*byte);
      break;
    }
    default:
      return std::nullopt;
    }
  }
  return out;
}

// Raw control characters never appear unescaped in the quoted form.
bool has_raw_control(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::app;
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (pick % 4 == 0 || pick % 4 == 1) {
    const Tab tab = pick % 4 == 0 ? Tab::Content : Tab::Settings;
    const std::string out = fmt_message(Message{SwitchTab{tab}});
    const char* expected = tab == Tab::Content ? "SwitchTab(Content)" : "SwitchTab(Settings)";
    if (out != expected) fail("wrong SwitchTab form", out);
    return 0;
  }

  const std::string out = fmt_message(Message{InputChanged{text}});
  constexpr std::string_view head = "InputChanged(";
  if (!out.starts_with(head) || !out.ends_with(')')) fail("not InputChanged(...)", out);
  const std::string_view quoted = std::string_view(out).substr(head.size(), out.size() - head.size() - 1);
  if (has_raw_control(quoted)) fail("raw control byte in the quoted text", out);
  const std::optional<std::string> back = unquote(quoted);
  if (!back) fail("quoted text is not in the escaped form", out);
  if (*back != text) fail("quoted text does not read back as the input", out);
  return 0;
}
