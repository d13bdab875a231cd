#pragma once
// Turning the WindowSettings, the title and the primary monitor into a WindowRequest: the
// one place where the settings meet the window system.
#include <optional>
#include <string>

#include "app/runner/settings.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::runner {

// The physical top-left corner that centres a window of `content` logical size on the
// monitor. Halves round away from zero; each offset saturates at the i32 limits.
winsys::PhysicalPosition centre_on_monitor(const winsys::MonitorInfo& monitor, LogicalExtent content);

// The request for the window: always hidden; an unusable icon is dropped; Centred without
// a monitor requests no position.
winsys::WindowRequest build_window_request(const WindowSettings& settings, const std::string& title,
                                           const std::optional<winsys::MonitorInfo>& monitor);

} // namespace quarnel::runner
