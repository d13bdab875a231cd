#pragma once
// The few things the layer does on the native connection under SDL: X11 resources, RandR,
// window-manager hints and I/O-error survival; Wayland app ids, roundtrips and errors.
#include <optional>
#include <string>

#include "platform/winsys/window.hpp"

namespace quarnel::winsys::native {

namespace x11 {
// Xft.dpi / 96 from the connection's resource database; 1.0 when unset or not a positive number.
double xft_scale(_XDisplay* display);
// Parses an Xft.dpi resource value into a scale factor (1.0 when unusable).
double scale_from_dpi_text(const char* value);
// The output marked primary (RandR), the 1x1 placeholder when none is, none when the query fails.
std::optional<MonitorInfo> primary_monitor(_XDisplay* display, double scale_factor);
void set_class_hint(_XDisplay* display, unsigned long window, const std::string& instance, const std::string& klass);
void request_keep_below(_XDisplay* display, unsigned long window);
// From now on an I/O error on `display` (the server went away) marks the connection dead
// instead of ending the process.
void survive_io_errors(_XDisplay* display);
bool io_error_seen();
bool sync(_XDisplay* display);
} // namespace x11

namespace wayland {
void set_app_id(void* xdg_toplevel, const std::string& app_id);
bool roundtrip(wl_display* display);
bool failed(wl_display* display);
} // namespace wayland

} // namespace quarnel::winsys::native
