/*
 * Reads environment variables through a replaceable lookup, sorts each into absent, not valid
 * UTF-8, or text, and picks the display server from them. process_env is the lookup over the real
 * process. choose_backend goes through read_env and counts_as_present, so an empty or non-UTF-8
 * value is treated like an unset one.
 */
#include "app/runner/environment.hpp"

#include <cstdint>
#include <cstdlib>

namespace quarnel::runner {

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  // Copied at once, since the pointer from getenv can be invalidated by later changes to the
  // environment.
  return std::string(v);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // Lead bytes 0x80 to 0xC1 and 0xF5 and above are rejected here. For example, E2 82 AC gives cp
    // = 0x2, then 0x82, then 0x20AC, which is accepted.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    // A sequence cut short by the end of the text is invalid.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

EnvValue read_env(const EnvLookup& lookup, const char* name) {
  auto raw = lookup(name);
  if (!raw) return EnvValue::absent();
  if (!is_valid_utf8(*raw)) return EnvValue::not_utf8();
  return EnvValue::of(std::move(*raw));
}

bool counts_as_present(const EnvValue& value) {
  return value.kind == EnvValue::Kind::Text && !value.text.empty();
}

std::expected<winsys::Backend, std::string> choose_backend(const EnvLookup& lookup) {
  bool wayland = counts_as_present(read_env(lookup, "WAYLAND_DISPLAY"));
  if (!wayland) wayland = counts_as_present(read_env(lookup, "WAYLAND_SOCKET"));
  const bool x11 = counts_as_present(read_env(lookup, "DISPLAY"));
  // Wayland wins when both it and DISPLAY are present.
  if (wayland) return winsys::Backend::Wayland;
  if (x11) return winsys::Backend::X11;
  return std::unexpected(std::string(no_display_server_text));
}

} // namespace quarnel::runner
