#include "app/state.hpp"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include <utf8proc.h>

namespace quarnel::app {
namespace {

// Decodes one UTF-8 sequence at the front of `s`. Returns the code point and its length, or
// length 0 when the bytes there are not valid UTF-8 (overlong forms, surrogates and values
// past U+10FFFF included).
struct Decoded {
  char32_t cp = 0;
  std::size_t length = 0;
};

Decoded decode(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (s.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

bool printable(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
  case UTF8PROC_CATEGORY_CC:
  case UTF8PROC_CATEGORY_CF:
  case UTF8PROC_CATEGORY_CS:
  case UTF8PROC_CATEGORY_CO:
  case UTF8PROC_CATEGORY_CN:
  case UTF8PROC_CATEGORY_ZL:
  case UTF8PROC_CATEGORY_ZP:
    return false;
  case UTF8PROC_CATEGORY_ZS:
    return cp == U' ';
  default:
    return true;
  }
}

// Unicode's Grapheme_Extend property. utf8proc exposes only the grapheme break class, whose
// Extend value is Grapheme_Extend plus the emoji skin-tone modifiers U+1F3FB..U+1F3FF
// (which are Sk and stand alone as pictures); taking those out gives Grapheme_Extend exactly,
// ZWNJ and the Mc members included.
bool grapheme_extend(char32_t cp) {
  if (cp >= 0x1F3FB && cp <= 0x1F3FF) return false;
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTEND;
}

void append_hex(std::string& out, const char* prefix, unsigned value) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%s%x}", prefix, value);
  out.append(buf, static_cast<std::size_t>(n));
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const Decoded d = decode(text);
    if (d.length == 0) {
      // Not valid UTF-8: show the byte and resynchronise on the next one.
      append_hex(out, "\\x{", static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    switch (d.cp) {
    case U'\0':
      out += "\\0";
      break;
    case U'\t':
      out += "\\t";
      break;
    case U'\n':
      out += "\\n";
      break;
    case U'\r':
      out += "\\r";
      break;
    case U'"':
      out += "\\\"";
      break;
    case U'\\':
      out += "\\\\";
      break;
    default:
      if (!printable(d.cp) || grapheme_extend(d.cp)) {
        append_hex(out, "\\u{", static_cast<unsigned>(d.cp));
      } else {
        out.append(text.substr(0, d.length));
      }
    }
    text.remove_prefix(d.length);
  }
  out += '"';
}

} // namespace

Init new_() {
  return {AppState{.theme = make_theme(), .input = "0", .active_tab = Tab::Content},
          Command::none()};
}

Command update(AppState& state, Message message) {
  struct Apply {
    AppState& state;
    void operator()(SwitchTab& m) const { state.active_tab = m.tab; }
    void operator()(InputChanged& m) const { state.input = std::move(m.text); }
  };
  std::visit(Apply{state}, message);
  return Command::none();
}

Command Application::update(State& state, Message message) {
  return app::update(state, std::move(message));
}

Subscription subscription(const AppState&) {
  return Subscription::none();
}

std::string fmt_tab(Tab tab) {
  switch (tab) {
  case Tab::Content:
    return "Content";
  case Tab::Settings:
    return "Settings";
  }
  assert(false && "Tab holds a value outside its variants");
  return "Tab(" + std::to_string(static_cast<unsigned>(tab)) + ")";
}

std::string fmt_message(const Message& message) {
  struct Format {
    std::string operator()(const SwitchTab& m) const { return "SwitchTab(" + fmt_tab(m.tab) + ")"; }
    std::string operator()(const InputChanged& m) const {
      std::string out = "InputChanged(";
      out.reserve(out.size() + m.text.size() + 3);
      append_quoted(out, m.text);
      out += ')';
      return out;
    }
  };
  return std::visit(Format{}, message);
}

} // namespace quarnel::app
