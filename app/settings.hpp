#pragma once
// The start-up settings that app_main fixes and runner_start consumes: the one window,
// the fonts to load, and the renderer's defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/text/font_system.hpp"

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

// 4 bytes a pixel. Usable only when the data holds exactly width x height whole pixels.
struct WindowIcon {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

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
