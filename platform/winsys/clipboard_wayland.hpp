#pragma once
// The Wayland clipboard: our own client on the window's display connection, with an event
// queue of its own and a named worker thread that runs it, answers other programs and
// reads their texts.
//
// Its data device has to be made as the window layer's connection opens, and that takes
// replacing libwayland's wl_display_connect and wl_display_disconnect for the process
// (they are exported from the executable, see clipboard.cmake). The reason: weston serves
// a selection only through the offer it made last, and when it tells a client's data
// devices about a selection it goes newest first, so only the client's oldest device ever
// gets an offer that delivers text; a newer device's reads come back empty. SDL2 makes a
// data device of its own inside SDL_InitSubSystem, on the connection it opens there, before
// the call returns; it can neither be handed a connection nor be told to skip its device,
// and reading through its own clipboard gives no text for 1 MiB from wl-copy (it stops
// waiting after about 14 ms). Making devices later does not help either: weston sends a
// device made later no offer until the selection changes, and then one that gives nothing.
//
// The limits: only a connection opened on a thread while a WindowConnectionWatch lives
// there, and only the first one, gets the data device; every other call, a graphics
// driver's or a test's connection included, goes straight to libwayland, and disconnect
// touches nothing but a device that no clipboard adopted. A process that links this
// library but never watches is left as libwayland would leave it. On compositors that
// serve every offer, the device made at connect_wayland_clipboard would do as well.
#include <memory>

#include "platform/winsys/clipboard.hpp"

struct wl_display;

namespace quarnel::winsys {

// The worker's name, as debuggers and /proc show it.
inline constexpr const char* wayland_clipboard_thread_name = "quarnel-clip";

// While one lives on a thread, the first Wayland connection that the thread opens gets the
// clipboard's data device (on a queue of its own) at once, for connect_wayland_clipboard
// to adopt. The window layer holds one around SDL's video start-up.
class WindowConnectionWatch {
public:
  WindowConnectionWatch();
  ~WindowConnectionWatch();
  WindowConnectionWatch(const WindowConnectionWatch&) = delete;
  WindowConnectionWatch& operator=(const WindowConnectionWatch&) = delete;
};

// Sets up the clipboard on `display`, the connection of the window that has the keyboard
// focus when the user copies and pastes (the compositor hands the selection, and takes a
// new one, only from that client): it adopts the data device made as the connection
// opened, or makes one, then binds the seat's keyboard, whose serials a new selection
// needs, and starts the worker. None when the display is null or failed, the compositor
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
