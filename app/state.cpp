#include "app/state.hpp"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include <utf8proc.h>

#include "platform/text/utf8.hpp"

namespace quarnel::app {
namespace {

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
    // Decodes at offset 0 of what remains. On success d.length bytes are consumed further down; on
    // failure only one byte is.
    const text::Utf8Sequence d = text::decode_utf8(text, 0, text::Resync::EachByte);
    if (!d.valid) {
      // Not valid UTF-8: show the byte and resynchronise on the next one.
      append_hex(out, "\\x{", static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    switch (d.code_point) {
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
      if (!printable(d.code_point) || grapheme_extend(d.code_point)) {
        append_hex(out, "\\u{", static_cast<unsigned>(d.code_point));
      } else {
        // Printable code points are copied as their original bytes, not re-encoded.
        out.append(text.substr(0, d.length));
      }
    }
    text.remove_prefix(d.length);
  }
  out += '"';
}

} // namespace

Init new_() {
  // The search box starts with the text "0", not empty.
  return {AppState{.theme = make_theme(), .input = "0", .active_tab = Tab::Content},
          Command::none()};
}

Command update(AppState& state, Message message) {
  struct Apply {
    AppState& state;
    void operator()(SwitchTab& m) const { state.active_tab = m.tab; }
    // The text is moved out of the message, which update took by value.
    void operator()(InputChanged& m) const { state.input = std::move(m.text); }
  };
  // std::visit needs an overload for every alternative of Message, so a new message type must get
  // one here.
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
  // The assert fires only in builds without NDEBUG. Otherwise an out-of-range value such as 7
  // yields "Tab(7)".
  assert(false && "Tab holds a value outside its variants");
  return "Tab(" + std::to_string(static_cast<unsigned>(tab)) + ")";
}

std::string fmt_message(const Message& message) {
  struct Format {
    std::string operator()(const SwitchTab& m) const { return "SwitchTab(" + fmt_tab(m.tab) + ")"; }
    std::string operator()(const InputChanged& m) const {
      std::string out = "InputChanged(";
      // The +3 covers the two quotes and the closing parenthesis. Escapes make the result longer,
      // and the string then grows past this reserve.
      out.reserve(out.size() + m.text.size() + 3);
      append_quoted(out, m.text);
      out += ')';
      return out;
    }
  };
  return std::visit(Format{}, message);
}

} // namespace quarnel::app
