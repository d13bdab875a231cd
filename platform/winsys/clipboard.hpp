#pragma once
// The window system's clipboard behind the widgets' interface (platform/base/clipboard.hpp).
// Implementations: X11 (our own xcb client, clipboard_x11.hpp) and Wayland (our own client
// on the window's connection, clipboard_wayland.hpp; on weston it needs a data device made
// as the connection opens, which takes replacing libwayland's wl_display_connect: that
// header says why and within which limits). Text from other programs comes back sanitised
// (clipboard_text.hpp): invalid UTF-8 as U+FFFD, NUL bytes dropped, at most 16 MiB (a
// longer text gives none).
#include <memory>

#include "platform/base/clipboard.hpp"

namespace quarnel::winsys {

class Window;

// Connects the clipboard for the window's display; none when it cannot be connected
// (X11: DISPLAY unreachable or the set-up failed; Wayland: the window has no display
// connection, or the compositor lacks a seat with a keyboard or a data device manager).
// Whatever was opened is closed again and nothing is reported.
std::unique_ptr<base::Clipboard> connect_clipboard(const Window& window);

} // namespace quarnel::winsys
