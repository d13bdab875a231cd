// The UTF-8 module on arbitrary bytes, against the fuzzers' own check: validation agrees
// with it, sanitising gives valid UTF-8 that keeps valid input as it is, both ways of
// stepping cover every byte, and trimming and lists give pieces of the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/utf8_check.hpp"
#include "platform/text/utf8.hpp"

namespace {

using namespace quarnel::text;

[[noreturn]] void fail(const char* what, std::size_t at = 0) {
  std::fprintf(stderr, "utf8: %s (at %zu)\n", what, at);
  std::abort();
}

bool inside(std::string_view piece, std::string_view whole) {
  return piece.empty() || (piece.data() >= whole.data() && piece.data() + piece.size() <= whole.data() + whole.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = quarnel::fuzz::valid_utf8(text);
  if (is_valid_utf8(text) != valid) fail("validation differs from the check");

  const std::string clean = sanitize_utf8(text);
  if (!quarnel::fuzz::valid_utf8(clean)) fail("sanitized text is not UTF-8");
  if (valid && clean != text) fail("valid text changed by sanitizing");

  // Re-encoding what the maximal-subpart steps decode gives the sanitized text.
  std::string again;
  std::size_t bad_bytes = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence s = decode_utf8(text, i, Resync::MaximalSubpart);
    if (s.length < 1 || s.length > 4 || i + s.length > text.size()) fail("bad step length", i);
    if (!s.valid && s.code_point != replacement_character) fail("ill-formed without U+FFFD", i);
    if (!s.valid) bad_bytes += s.length;
    append_utf8(again, s.code_point);
    i += s.length;
  }
  if (again != clean) fail("decoded steps differ from the sanitized text");
  std::size_t each_byte_bad = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence s = decode_utf8(text, i, Resync::EachByte);
    const Utf8Sequence m = decode_utf8(text, i, Resync::MaximalSubpart);
    if (s.valid != m.valid || s.code_point != m.code_point || s.length != (m.valid ? m.length : 1))
      fail("the policies differ in more than the step over a bad sequence", i);
    if (!s.valid) ++each_byte_bad;
    i += s.length;
  }
  if (each_byte_bad != bad_bytes) fail("the two policies replace different bytes");

  const std::string_view trimmed = trim_white_space(text);
  if (!inside(trimmed, text)) fail("trimmed text is not part of the input");
  for (const std::string_view item : split_list(text)) {
    if (!inside(item, text)) fail("list item is not part of the input");
    if (item.find(',') != std::string_view::npos) fail("list item holds the separator");
    if (trim_white_space(item) != item) fail("list item not trimmed");
  }
  return 0;
}
