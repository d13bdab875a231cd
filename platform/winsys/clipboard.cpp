/*
 * Picks the clipboard back end from the window: a Wayland window uses its own display connection,
 * and every other window gets the X11 client.
 */
#include "platform/winsys/clipboard.hpp"

#include <variant>

#include "platform/winsys/clipboard_wayland.hpp"
#include "platform/winsys/clipboard_x11.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::winsys {

std::unique_ptr<base::Clipboard> connect_clipboard(const Window& window) {
  if (window.backend() == Backend::Wayland) {
    const NativeHandles handles = window.native_handles();
    const auto* wayland = std::get_if<WaylandHandles>(&handles);
    // A Wayland window without a display handle gets no clipboard.
    if (wayland == nullptr || wayland->display == nullptr) return nullptr;
    return connect_wayland_clipboard(wayland->display);
  }
  return connect_x11_clipboard(nullptr);
}

} // namespace quarnel::winsys
