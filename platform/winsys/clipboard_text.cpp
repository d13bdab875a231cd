#include "platform/winsys/clipboard_text.hpp"

#include <cstdint>

#include "platform/text/utf8.hpp"

namespace quarnel::winsys {

std::string sanitize_clipboard_text(std::string_view bytes) {
  // A NUL ends no sequence early that would not end there anyway (it is ASCII), so
  // dropping NULs after sanitising joins nothing into a well-formed sequence.
  std::string out = text::sanitize_utf8(bytes);
  std::erase(out, '\0');
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (c != '\0') text::append_utf8(out, static_cast<std::uint8_t>(c));
  }
  return out;
}

std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const text::Utf8Sequence s = text::decode_utf8(text, i, text::Resync::MaximalSubpart);
    out.push_back(s.valid && s.code_point <= 0xFF ? static_cast<char>(s.code_point) : '?');
    i += s.length;
  }
  return out;
}

} // namespace quarnel::winsys
