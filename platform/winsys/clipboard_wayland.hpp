#pragma once
// The Wayland clipboard: our own client on the window's display connection, with an event
// queue of its own and a named worker thread that runs it, answers other programs and
// reads their texts.
#include <memory>

#include "platform/winsys/clipboard.hpp"

struct wl_display;

namespace quarnel::winsys {

// The worker's name, as debuggers and /proc show it.
inline constexpr const char* wayland_clipboard_thread_name = "quarnel-clip";

// Sets up the clipboard on `display`, the connection of the window that has the keyboard
// focus when the user copies and pastes (the compositor hands the selection, and takes a
// new one, only from that client). None when the display is null or failed, the compositor
// offers no seat with a keyboard or no data device manager, or the worker's wake-up
// descriptor or thread cannot be made; whatever was made is destroyed again.
//
// read() takes text/plain;charset=utf-8, UTF8_STRING, text/plain or TEXT; a transfer that
// stalls for about a second, runs past the overall limit or exceeds the cap gives no text.
// write() returns at once; the worker offers the text under text/plain;charset=utf-8,
// UTF8_STRING, TEXT and text/plain, serving each reader without blocking the others, until
// another program takes the selection. Use from one thread at a time, and destroy the
// clipboard before the display is disconnected.
std::unique_ptr<base::Clipboard> connect_wayland_clipboard(wl_display* display);

} // namespace quarnel::winsys
