#pragma once
// A window of the window-system layer, what creating one takes, and the monitor query.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/input.hpp"

struct wl_display;
struct wl_surface;
struct _XDisplay;

namespace quarnel::winsys {

enum class Backend : std::uint8_t { Wayland, X11 };

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct LogicalSize {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct LogicalPosition {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct MonitorInfo {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

struct WindowButtons {
  bool close = true;
  bool minimize = true;
  bool maximize = true;
  friend bool operator==(const WindowButtons&, const WindowButtons&) = default;
};

enum class WindowLevel : std::uint8_t { Normal, AlwaysOnBottom, AlwaysOnTop };
enum class FrameTheme : std::uint8_t { Light, Dark };
enum class X11WindowType : std::uint8_t { Normal };

struct Icon {
  std::vector<std::uint8_t> rgba; // 4 bytes a pixel, row by row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The data holds exactly width x height whole pixels.
  bool usable() const {
    return rgba.size() % 4 == 0 && rgba.size() / 4 == std::uint64_t{width} * std::uint64_t{height};
  }
  friend bool operator==(const Icon&, const Icon&) = default;
};

// Everything the window system needs to create a window. Every field is part of the
// request even where the SDL2 window ignores it; what it does with each is said beside it.
struct WindowRequest {
  std::string title;
  LogicalSize content_size{800.0, 600.0};
  // X11 only: a Wayland client cannot place its window, and the compositor does.
  std::variant<std::monostate, LogicalPosition, PhysicalPosition> position;
  // Both only when resizable: a window that is not is held at its content size both ways.
  std::optional<LogicalSize> min_content_size;
  std::optional<LogicalSize> max_content_size;
  bool resizable = true;
  WindowButtons buttons; // ignored: SDL2 has no way to ask for them; the window manager decides
  bool decorations = true;
  bool transparent = false; // ignored: SDL2 has no request for a surface that keeps its alpha
  // X11: keep-above through SDL, keep-below through _NET_WM_STATE. Ignored on Wayland,
  // which has no stacking request.
  WindowLevel level = WindowLevel::Normal;
  // Usable icons only (SDL also wants at most 4096 pixels a side). Wayland has no icon
  // request in the protocols SDL2 speaks.
  std::optional<Icon> icon;
  bool visible = false; // ignored: the window is always created hidden; set_visible shows it
  std::string x11_instance_name; // X11 only (WM_CLASS)
  std::string x11_class_name;    // X11 only (WM_CLASS)
  std::string wayland_app_id;    // Wayland only; an empty id sets none
  // The fields below are ignored: the runner always asks for their defaults, and the SDL2
  // window makes a plain, normal, top-level window with the window system's choices.
  bool maximized = false;
  bool fullscreen = false;
  std::optional<LogicalSize> resize_increments;
  bool has_parent = false;
  bool blur = false;
  std::optional<FrameTheme> preferred_theme;
  X11WindowType x11_window_type = X11WindowType::Normal;
  bool x11_override_redirect = false;
  bool x11_embedded = false;
  std::optional<std::string> activation_token;
  friend bool operator==(const WindowRequest&, const WindowRequest&) = default;
};

using input::CursorIcon;

struct X11Handles {
  _XDisplay* display = nullptr;
  unsigned long window = 0;
  int screen = 0;
};
struct WaylandHandles {
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
};
using NativeHandles = std::variant<X11Handles, WaylandHandles>;

using WindowId = std::uint64_t;

class Window {
public:
  virtual ~Window() = default;
  virtual WindowId id() const = 0;
  virtual Backend backend() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual double scale_factor() const = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual void request_redraw() = 0;
  virtual void set_cursor(CursorIcon icon) = 0;
  virtual NativeHandles native_handles() const = 0;
};

// The window system's error, with its diagnostic text.
struct WindowError {
  std::string message;
};

} // namespace quarnel::winsys
