/*
 * Checks UTF-8 one sequence at a time from its lead byte: it requires enough bytes left and
 * continuation bytes, folds them into a code point, and then rejects overlong forms, values above
 * U+10FFFF and surrogates.
 */
#pragma once
// A UTF-8 check of the fuzzers' own, independent of the code under test.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarnel::fuzz {

inline bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if (b0 < 0x80) { ++i; continue; }
    if ((b0 & 0xE0) == 0xC0) length = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) length = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) length = 4, cp = b0 & 0x07, min = 0x10000;
    else return false;
    if (s.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // For example, C0 80 folds to 0, which is below the minimum 0x80 for two bytes, so this
    // overlong form is rejected.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

} // namespace quarnel::fuzz
