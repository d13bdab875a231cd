/*
 * Builds the window-system creation request from the window settings, the title and an optional
 * primary monitor. Most fields are copied or fixed. The position is a logical point, a physical
 * point that centres the content on the monitor, or left unset. Centring works in logical units
 * before scaling back with saturating integer arithmetic.
 */
#include "app/runner/window_request.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quarnel::runner {
namespace {

std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (v <= lo) return std::numeric_limits<std::int32_t>::min();
  if (v >= hi) return std::numeric_limits<std::int32_t>::max();
  // The cast truncates toward zero; the callers here pass integer sums or values already rounded.
  return static_cast<std::int32_t>(v);
}

// A monitor far out plus an offset must not wrap around.
std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  // Both operands are exact in double, so the sum is exact before saturation; INT32_MAX plus 10
  // stays INT32_MAX.
  return saturate_i32(static_cast<double>(a) + static_cast<double>(b));
}

std::optional<winsys::LogicalSize> widen(const std::optional<LogicalExtent>& e) {
  if (!e) return std::nullopt;
  return winsys::LogicalSize{e->width, e->height};
}

} // namespace

winsys::PhysicalPosition centre_on_monitor(const winsys::MonitorInfo& monitor, LogicalExtent content) {
  const double s = monitor.scale_factor;
  // Example: a 2560x1440 monitor at scale 2 is 1280x720 logical; 800x600 content gives offsets of
  // (1280-800)/2*2 = 480 and (720-600)/2*2 = 120 physical pixels from the monitor's origin.
  // Content larger than the monitor gives negative offsets.
  const double logical_w = static_cast<double>(monitor.size.width) / s;
  const double logical_h = static_cast<double>(monitor.size.height) / s;
  // std::round rounds halves away from zero.
  const double dx = std::round((logical_w - static_cast<double>(content.width)) * 0.5 * s);
  const double dy = std::round((logical_h - static_cast<double>(content.height)) * 0.5 * s);
  return {saturating_add(monitor.position.x, saturate_i32(dx)),
          saturating_add(monitor.position.y, saturate_i32(dy))};
}

winsys::WindowRequest build_window_request(const WindowSettings& settings, const std::string& title,
                                           const std::optional<winsys::MonitorInfo>& monitor) {
  winsys::WindowRequest r;
  r.title = title;
  // The maximize button is offered only when the user may resize.
  r.buttons = winsys::WindowButtons{.close = true, .minimize = true, .maximize = settings.user_resizable};
  if (settings.icon_image && settings.icon_image->usable()) r.icon = settings.icon_image;
  switch (settings.stacking) {
    case WindowStacking::Ordinary: r.level = winsys::WindowLevel::Normal; break;
    case WindowStacking::KeepBelow: r.level = winsys::WindowLevel::AlwaysOnBottom; break;
    case WindowStacking::KeepAbove: r.level = winsys::WindowLevel::AlwaysOnTop; break;
  }
  r.content_size = {settings.content_size.width, settings.content_size.height};
  if (const auto* at = std::get_if<placement::AtPoint>(&settings.placement)) {
    r.position = winsys::LogicalPosition{at->x, at->y};
  } else if (std::holds_alternative<placement::Centred>(settings.placement) && monitor) {
    r.position = centre_on_monitor(*monitor, settings.content_size);
  }
  r.min_content_size = widen(settings.minimum_size);
  r.max_content_size = widen(settings.maximum_size);
  r.resizable = settings.user_resizable;
  r.decorations = settings.decorated;
  r.transparent = settings.transparent_surface;
  // Always created hidden; showing is left to the runner task.
  r.visible = false;
  // One desktop id fills the X11 instance and class names and the Wayland app id.
  r.x11_instance_name = settings.desktop_app_id;
  r.x11_class_name = settings.desktop_app_id;
  r.wayland_app_id = settings.desktop_app_id;
  r.maximized = false;
  r.fullscreen = false;
  r.resize_increments.reset();
  r.has_parent = false;
  r.blur = false;
  r.preferred_theme.reset();
  r.x11_window_type = winsys::X11WindowType::Normal;
  r.x11_override_redirect = false;
  r.x11_embedded = false;
  r.activation_token.reset();
  return r;
}

} // namespace quarnel::runner
