/*
 * Decodes one UTF-8 sequence at a time against Unicode's table of well-formed sequences, and
 * builds validation, sanitising, white-space trimming and list splitting on that decoder. The lead
 * byte decides how many continuation bytes follow and narrows the allowed range of the first one.
 * The Resync argument decides how many bytes an ill-formed sequence consumes. append_utf8 goes the
 * other way, encoding one code point.
 */
#include "platform/text/utf8.hpp"

#include <cstring>

namespace quarnel::text {

Utf8Sequence decode_utf8(std::string_view text, std::size_t at, Resync resync) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::uint32_t need = 0;            // continuation bytes after the lead
  std::uint8_t low = 0x80, high = 0xBF; // the range of the first of them
  char32_t c = 0;
  // Leads C0 and C1 (always overlong), bare continuation bytes 80–BF, and F5–FF all fall through
  // to the final else. The default Utf8Sequence there is U+FFFD, one byte long and invalid.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, c = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    if (lead == 0xED) high = 0x9F; // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, c = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;  // no overlong forms
    if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
  } else {
    return {};
  }
  std::uint32_t k = 1;
  // The loop also stops at the end of the text, so a sequence cut off by the end is ill-formed,
  // with k counting the bytes it did get.
  for (; k <= need && at + k < text.size(); ++k) {
    const std::uint8_t b = byte(at + k);
    if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) break;
    c = (c << 6) | (b & 0x3Fu);
  }
  if (k > need) return {c, need + 1, true};
  // For example, with E2 82 41 the byte 41 fails at k = 2, so MaximalSubpart consumes 2 bytes (E2
  // 82) and EachByte consumes 1.
  return {replacement_character, resync == Resync::MaximalSubpart ? k : 1, false};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Runs of ASCII, 64 bytes at a time: long values are checked on every edit.
    if (i + 64 <= text.size()) {
      // memcpy reads the block with no alignment requirement. If no byte of the OR has its high
      // bit set, all 64 bytes are ASCII.
      std::uint64_t words[8];
      std::memcpy(words, text.data() + i, sizeof words);
      std::uint64_t any = 0;
      for (const std::uint64_t w : words) any |= w;
      if ((any & 0x8080808080808080ull) == 0) {
        i += 64;
        continue;
      }
    }
    const Utf8Sequence s = decode_utf8(text, i, Resync::MaximalSubpart);
    if (!s.valid) return false;
    i += s.length;
  }
  return true;
}

std::string sanitize_utf8(std::string_view text) {
  // Well-formed input, the common case, is copied whole without the per-sequence loop.
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t kept = 0; // start of the well-formed stretch not yet copied
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence s = decode_utf8(text, i, Resync::MaximalSubpart);
    if (!s.valid) {
      // The pending well-formed stretch is copied before the replacement, and kept then skips the
      // bad subpart.
      out.append(text.substr(kept, i - kept)).append(replacement_utf8);
      kept = i + s.length;
    }
    i += s.length;
  }
  out.append(text.substr(kept));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // begin equal to size means no character other than white space has been seen yet.
  std::size_t begin = text.size(), end = 0; // of the first and past the last other character
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence s = decode_utf8(text, i, Resync::MaximalSubpart);
    if (!s.valid || !is_white_space(s.code_point)) {
      if (begin == text.size()) begin = i;
      end = i + s.length;
    }
    i += s.length;
  }
  // When everything is white space, an empty view at the end of text is returned.
  return begin < end ? text.substr(begin, end - begin) : text.substr(text.size());
}

std::vector<std::string_view> split_list(std::string_view text, char separator) {
  std::vector<std::string_view> items;
  for (;;) {
    // When no separator remains, at is npos and substr takes the rest as the last item. For
    // example, "a, b," yields "a", "b" and "".
    const std::size_t at = text.find(separator);
    items.push_back(trim_white_space(text.substr(0, at)));
    if (at == std::string_view::npos) return items;
    text.remove_prefix(at + 1);
  }
}

} // namespace quarnel::text
