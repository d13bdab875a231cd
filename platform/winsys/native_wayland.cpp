/*
 * Issues raw Wayland requests on SDL's native objects: sets a toplevel's app id through the proxy
 * marshaller, runs a blocking roundtrip, and reports whether the connection has a fatal error.
 */
#include <wayland-client-core.h>

#include "platform/winsys/native.hpp"

namespace quarnel::winsys::native::wayland {

void set_app_id(void* xdg_toplevel, const std::string& app_id) {
  if (!xdg_toplevel || app_id.empty()) return;
  // xdg_toplevel.set_app_id is request 3 of the xdg-shell protocol; it creates no object.
  constexpr std::uint32_t set_app_id_opcode = 3;
  auto* proxy = static_cast<wl_proxy*>(xdg_toplevel);
  wl_proxy_marshal_flags(proxy, set_app_id_opcode, nullptr, wl_proxy_get_version(proxy), 0, app_id.c_str());
}

// A null display counts as a failed roundtrip.
bool roundtrip(wl_display* display) { return display && wl_display_roundtrip(display) >= 0; }

bool failed(wl_display* display) { return display && wl_display_get_error(display) != 0; }

} // namespace quarnel::winsys::native::wayland
