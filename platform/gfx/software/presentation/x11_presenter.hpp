#pragma once
// X11 presentation: the frame goes into a pixmap of the window's depth (through a MIT-SHM
// segment, or PutImage over the socket when the server lacks the extension), and the damaged
// rectangles are copied to the window. The pixmap is also the window's background, so the
// server repaints exposed parts from the last frame without asking us.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "platform/gfx/software/presentation/presenter.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::gfx::software {

// The display connection shared by a compositor's surfaces.
struct X11Context {
  xcb_connection_t* connection = nullptr; // Xlib's, through XGetXCBConnection; not ours to close
  bool shared_memory = false;             // the server has MIT-SHM and the options allow it
  std::uint32_t max_request_bytes = 0;
};

std::expected<X11Context, std::string> make_x11_context(const winsys::X11Handles& handles,
                                                        const SoftwareOptions& options);

// Checks that the window is 24-bit RGB (true or direct colour) with 32-bit little-endian pixels.
std::expected<void, std::string> check_x11_window(xcb_connection_t* connection, xcb_window_t window);

std::unique_ptr<Presenter> make_x11_presenter(const X11Context& context, xcb_window_t window);

} // namespace quarnel::gfx::software
