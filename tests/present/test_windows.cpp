/*
 * Test windows for the presentation tests. XlibTestWindow opens its own Xlib connection and
 * creates and maps a window of a chosen TrueColor depth, waiting until the window is mapped.
 * SdlTestWindow creates an SDL window and asks SDL_GetWindowWMInfo for its backend and native
 * handles. Both record the size the tests set, updating it on resize.
 */
#include "tests/present/test_windows.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quarnel::gfx::testing {

XlibTestWindow::XlibTestWindow(std::uint32_t width, std::uint32_t height, int depth)
    : size_{width, height} {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) throw std::runtime_error("no X display");
  const int screen = DefaultScreen(display_);
  XVisualInfo info{};
  // A failed visual match throws, which the depth-32 refusal test turns into a skip.
  if (!XMatchVisualInfo(display_, screen, depth, TrueColor, &info))
    throw std::runtime_error("no TrueColor visual of depth " + std::to_string(depth));
  const ::Window root = RootWindow(display_, screen);
  // A window whose visual may differ from the root's needs a colormap and border pixel of that
  // visual, or XCreateWindow fails with BadMatch.
  colormap_ = XCreateColormap(display_, root, info.visual, AllocNone);
  XSetWindowAttributes attributes{};
  attributes.colormap = colormap_;
  attributes.border_pixel = 0;
  attributes.background_pixel = 0xFF00FF; // loud, so a frame that did not arrive shows
  attributes.event_mask = StructureNotifyMask | ExposureMask;
  window_ = XCreateWindow(display_, root, 0, 0, width, height, 0, depth, InputOutput, info.visual,
                          CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
  XMapWindow(display_, window_);
  XEvent event;
  // Waits for MapNotify, which StructureNotifyMask selects, so the window is viewable before
  // anything is presented or read back.
  do XWindowEvent(display_, window_, StructureNotifyMask, &event);
  while (event.type != MapNotify);
  XSync(display_, False);
}

XlibTestWindow::~XlibTestWindow() {
  // After abandon_connection the display's socket is shut down, so no call is made on it.
  if (abandoned_) return; // deliberately kept: its connection is dead
  XDestroyWindow(display_, window_);
  XFreeColormap(display_, colormap_);
  XCloseDisplay(display_);
}

void XlibTestWindow::abandon_connection() {
  // The vector is never freed, so the abandoned displays stay reachable until exit.
  static auto* abandoned = new std::vector<_XDisplay*>; // reachable, so not reported as leaked
  abandoned->push_back(display_);
  abandoned_ = true;
}

void XlibTestWindow::resize(std::uint32_t width, std::uint32_t height) {
  XResizeWindow(display_, window_, width, height);
  XSync(display_, False);
  size_ = {width, height};
}

SdlTestWindow::SdlTestWindow(std::uint32_t width, std::uint32_t height) : size_{width, height} {
  // Video is initialised only if it is not already, so several windows share one SDL video
  // subsystem.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string{"SDL: "} + SDL_GetError());
  window_ = SDL_CreateWindow("present test", 0, 0, static_cast<int>(width), static_cast<int>(height),
                             SDL_WINDOW_SHOWN);
  if (window_ == nullptr) throw std::runtime_error(std::string{"SDL: "} + SDL_GetError());
  // Handles the events from creating and showing the window before the constructor returns.
  pump();
}

SdlTestWindow::~SdlTestWindow() { SDL_DestroyWindow(window_); }

void SdlTestWindow::pump() {
  SDL_Event event;
  // The loop drains the queue and drops every event.
  while (SDL_PollEvent(&event)) {
  }
}

void SdlTestWindow::resize(std::uint32_t width, std::uint32_t height) {
  SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
  pump();
  size_ = {width, height};
}

winsys::WindowId SdlTestWindow::id() const { return SDL_GetWindowID(window_); }

static SDL_SysWMinfo wm_info(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo requires the version field to be filled first.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) throw std::runtime_error(SDL_GetError());
  return info;
}

winsys::Backend SdlTestWindow::backend() const {
  // Any subsystem other than Wayland is reported as X11.
  return wm_info(window_).subsystem == SDL_SYSWM_WAYLAND ? winsys::Backend::Wayland : winsys::Backend::X11;
}

winsys::NativeHandles SdlTestWindow::native_handles() const {
  const SDL_SysWMinfo info = wm_info(window_);
  if (info.subsystem == SDL_SYSWM_WAYLAND) return winsys::WaylandHandles{info.info.wl.display, info.info.wl.surface};
  return winsys::X11Handles{info.info.x11.display, info.info.x11.window, 0};
}

} // namespace quarnel::gfx::testing
