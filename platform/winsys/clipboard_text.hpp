#pragma once
// What every clipboard back end applies to text that comes from other programs.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel::winsys {

// A transfer longer than this gives no text at all: a silently cut paste would look
// complete when it is not.
inline constexpr std::size_t max_clipboard_bytes = std::size_t{16} << 20;

// A transfer that makes no progress for this long is abandoned.
inline constexpr std::chrono::milliseconds clipboard_stall_timeout{1000};

// A transfer that trickles along is abandoned after this long in all, so a paste never
// holds the program for more than a few seconds.
inline constexpr std::chrono::milliseconds clipboard_transfer_limit{10000};

// Valid UTF-8 with every ill-formed subsequence replaced by U+FFFD (one per maximal
// subpart, text::sanitize_utf8) and every NUL byte dropped.
std::string sanitize_clipboard_text(std::string_view bytes);

// ISO 8859-1 bytes (the X11 STRING type) as UTF-8, NUL bytes dropped.
std::string latin1_to_utf8(std::string_view bytes);

// UTF-8 as ISO 8859-1; code points beyond U+00FF and ill-formed sequences (one per
// maximal subpart) become '?'.
std::string utf8_to_latin1(std::string_view text);

} // namespace quarnel::winsys
