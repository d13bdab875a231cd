#pragma once
// Reading the environment, and the choice of display server made from it.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/winsys/window.hpp"

namespace quarnel::runner {

// A variable as the runner sees it: absent, present but not valid UTF-8, or a text.
struct EnvValue {
  enum class Kind : std::uint8_t { Absent, NotUtf8, Text };
  Kind kind = Kind::Absent;
  std::string text; // only for Text

  static EnvValue absent() { return {}; }
  static EnvValue not_utf8() { return {Kind::NotUtf8, {}}; }
  static EnvValue of(std::string t) { return {Kind::Text, std::move(t)}; }
};

// Looks a variable up by name; the raw bytes, or none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

bool is_valid_utf8(std::string_view bytes);

EnvValue read_env(const EnvLookup& lookup, const char* name);

// Set, valid UTF-8 and not empty.
bool counts_as_present(const EnvValue& value);

// Wayland when WAYLAND_DISPLAY or WAYLAND_SOCKET counts as present, else X11 when DISPLAY
// does; otherwise the description of why there is no display server.
std::expected<winsys::Backend, std::string> choose_backend(const EnvLookup& lookup);

inline constexpr std::string_view no_display_server_text =
    "neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set.";

} // namespace quarnel::runner
