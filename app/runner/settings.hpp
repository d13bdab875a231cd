#pragma once
// The start-up settings that app_main fixes and runner_start consumes: the one window,
// the fonts to load, and the renderer's defaults. The window settings reach the window
// system only through build_window_request (window_request.hpp), all but the two flags
// that the runner task keeps (show_at_start, close_request_ends_run).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/text/font_system.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::runner {

namespace placement {
struct SystemChosen {}; // the display server places the window
struct Centred {};      // centred on the primary monitor; nowhere in particular without one
struct AtPoint {        // top-left corner at this logical point
  float x = 0.0f;
  float y = 0.0f;
};
} // namespace placement
using WindowPlacement = std::variant<placement::SystemChosen, placement::Centred, placement::AtPoint>;

enum class WindowStacking : std::uint8_t { Ordinary = 0, KeepBelow = 1, KeepAbove = 2 };

// The window system's icon: 4 bytes a pixel, usable only when the data holds exactly
// width x height whole pixels (Icon::usable).
using WindowIcon = winsys::Icon;

struct LogicalExtent {
  float width = 0.0f;
  float height = 0.0f;
};

struct WindowSettings {
  LogicalExtent content_size{800.0f, 600.0f};
  WindowPlacement placement = placement::SystemChosen{};
  std::optional<LogicalExtent> minimum_size;
  std::optional<LogicalExtent> maximum_size;
  bool show_at_start = true; // the window is always created hidden; the runner task shows it
  bool user_resizable = false;
  bool decorated = true;
  bool transparent_surface = false;
  WindowStacking stacking = WindowStacking::Ordinary;
  std::optional<WindowIcon> icon_image;
  bool close_request_ends_run = true;
  std::string desktop_app_id;
};

struct RunnerSettings {
  WindowSettings window;
  std::vector<std::vector<std::byte>> fonts; // whole font files, loaded in order
};

enum class Multisampling : std::uint8_t { X2 = 2, X4 = 4, X8 = 8, X16 = 16 };

struct RendererSettings {
  text::FontSpec base_font;     // sans-serif, normal weight, stretch and style by default
  float base_text_size = 16.0f; // logical pixels
  std::optional<Multisampling> multisampling;
};

} // namespace quarnel::runner
