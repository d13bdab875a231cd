#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/winsys/native.hpp"
#include "platform/winsys/sdl_loop.hpp"

namespace quarnel::winsys::sdl {

namespace {

int to_sdl_units(double logical, double units_per_logical) {
  const double v = std::round(logical * units_per_logical);
  if (!(v >= 1.0)) return 1;
  if (v >= static_cast<double>(std::numeric_limits<int>::max() / 2)) return std::numeric_limits<int>::max() / 2;
  return static_cast<int>(v);
}

int position_units(double v) {
  const double r = std::round(v);
  if (!(r == r)) return 0;
  constexpr double limit = 1 << 28; // far from SDL's special position values
  return static_cast<int>(std::clamp(r, -limit, limit));
}

// SDL has no zoom or grab cursors: the nearest ones are used (see the table's comments).
SDL_SystemCursor system_cursor(CursorIcon icon) {
  switch (icon) {
  case CursorIcon::Default: return SDL_SYSTEM_CURSOR_ARROW;
  case CursorIcon::Pointer: return SDL_SYSTEM_CURSOR_HAND;
  case CursorIcon::Grab: return SDL_SYSTEM_CURSOR_HAND;        // no open hand in SDL
  case CursorIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
  case CursorIcon::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
  case CursorIcon::Progress: return SDL_SYSTEM_CURSOR_WAITARROW;
  case CursorIcon::Grabbing: return SDL_SYSTEM_CURSOR_SIZEALL;  // no closed hand: the move cross
  case CursorIcon::EwResize: return SDL_SYSTEM_CURSOR_SIZEWE;
  case CursorIcon::NsResize: return SDL_SYSTEM_CURSOR_SIZENS;
  case CursorIcon::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
  case CursorIcon::ZoomIn: return SDL_SYSTEM_CURSOR_CROSSHAIR;  // no magnifier: the precise pointer
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

// What SDL's surfaces take on top of a usable icon: a size, and a row pitch within an int.
bool sdl_takes_icon(const Icon& icon) {
  return icon.usable() && icon.width > 0 && icon.height > 0 && icon.width <= 4096 && icon.height <= 4096;
}

} // namespace

std::expected<std::shared_ptr<SdlWindow>, WindowError> SdlWindow::create(std::shared_ptr<SdlContext> context,
                                                                         const WindowRequest& request) {
  const bool x11 = context->backend == Backend::X11;
  // SDL's window units: physical pixels on X11, the compositor's logical points on Wayland.
  const double units = x11 ? context->x11_scale : 1.0;

  // Always created hidden; the caller shows it. Transparency, blur, window buttons and frame
  // themes have no SDL2 counterpart and are left to the window manager.
  std::uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (request.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!request.decorations) flags |= SDL_WINDOW_BORDERLESS;
  if (request.level == WindowLevel::AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;

  const int w = to_sdl_units(request.content_size.width, units);
  const int h = to_sdl_units(request.content_size.height, units);
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  if (x11) { // a Wayland client cannot place its window
    if (auto* p = std::get_if<LogicalPosition>(&request.position)) {
      x = position_units(p->x * units);
      y = position_units(p->y * units);
    } else if (auto* q = std::get_if<PhysicalPosition>(&request.position)) {
      x = position_units(q->x);
      y = position_units(q->y);
    }
  }

  SDL_Window* window = SDL_CreateWindow(request.title.c_str(), x, y, w, h, flags);
  if (!window) {
    const char* e = SDL_GetError();
    return std::unexpected(WindowError{std::string("SDL_CreateWindow failed: ") + (e ? e : "")});
  }
  std::shared_ptr<SdlWindow> self(new SdlWindow(context, window));

  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
    const char* e = SDL_GetError();
    return std::unexpected(WindowError{std::string("SDL_GetWindowWMInfo failed: ") + (e ? e : "")});
  }

  if (!request.resizable) {
    // Kept at its size both ways, so no window manager offers to resize it.
    SDL_SetWindowResizable(window, SDL_FALSE);
    SDL_SetWindowMinimumSize(window, w, h);
    SDL_SetWindowMaximumSize(window, w, h);
  } else {
    if (request.min_content_size)
      SDL_SetWindowMinimumSize(window, to_sdl_units(request.min_content_size->width, units),
                               to_sdl_units(request.min_content_size->height, units));
    if (request.max_content_size)
      SDL_SetWindowMaximumSize(window, to_sdl_units(request.max_content_size->width, units),
                               to_sdl_units(request.max_content_size->height, units));
  }

  if (request.icon && sdl_takes_icon(*request.icon)) {
    auto& icon = *request.icon;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width), static_cast<int>(icon.height),
        32, static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
    if (surface) {
      SDL_SetWindowIcon(window, surface); // SDL copies the pixels
      SDL_FreeSurface(surface);
    }
  }

  if (x11) {
    if (info.subsystem != SDL_SYSWM_X11)
      return std::unexpected(WindowError{"SDL made a window of another window system"});
    self->handles_ = X11Handles{info.info.x11.display, info.info.x11.window,
                                DefaultScreen(info.info.x11.display)};
    native::x11::set_class_hint(info.info.x11.display, info.info.x11.window, request.x11_instance_name,
                                request.x11_class_name);
    if (request.level == WindowLevel::AlwaysOnBottom)
      native::x11::request_keep_below(info.info.x11.display, info.info.x11.window);
  } else {
    if (info.subsystem != SDL_SYSWM_WAYLAND || !info.info.wl.surface)
      return std::unexpected(WindowError{"SDL made no Wayland surface for the window"});
    self->handles_ = WaylandHandles{info.info.wl.display, info.info.wl.surface};
    // Wayland has no hidden window: a surface with its toplevel role stays unmapped until the
    // first frame is committed to it. SDL gives the role only when shown, so show it now.
    // SDL waits for the first configure without looking at the connection, so a compositor
    // already gone would keep it spinning: make sure it still answers first.
    if (!native::wayland::roundtrip(info.info.wl.display))
      return std::unexpected(WindowError{"the Wayland compositor does not answer"});
    SDL_ShowWindow(window);
    SDL_SysWMinfo shown;
    SDL_VERSION(&shown.version);
    if (SDL_GetWindowWMInfo(window, &shown) == SDL_TRUE && shown.subsystem == SDL_SYSWM_WAYLAND)
      native::wayland::set_app_id(shown.info.wl.xdg_toplevel, request.wayland_app_id);
  }
  SDL_StartTextInput();
  return self;
}

SdlWindow::SdlWindow(std::shared_ptr<SdlContext> context, SDL_Window* window)
    : context_(std::move(context)), window_(window), id_(SDL_GetWindowID(window)) {}

// Once the display server is gone, SDL's X11 code would wait for ever for the unmap and map
// notifications of hide, show and destroy; the window went with the server anyway.
SdlWindow::~SdlWindow() {
  if (!context_->display_failed()) SDL_DestroyWindow(window_);
}

WindowGeometry SdlWindow::geometry() const {
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_GetWindowSizeInPixels(window_, &pw, &ph);
  WindowGeometry g;
  g.physical = {static_cast<std::uint32_t>(std::max(pw, 0)), static_cast<std::uint32_t>(std::max(ph, 0))};
  if (w > 0 && h > 0 && pw > 0 && ph > 0) {
    g.ratio_x = static_cast<double>(pw) / w;
    g.ratio_y = static_cast<double>(ph) / h;
  }
  g.scale_factor = context_->backend == Backend::X11 ? context_->x11_scale : g.ratio_x;
  return g;
}

PhysicalSize SdlWindow::inner_size() const { return geometry().physical; }

double SdlWindow::scale_factor() const { return geometry().scale_factor; }

void SdlWindow::set_visible(bool visible) {
  if (context_->display_failed()) return;
  if (visible)
    SDL_ShowWindow(window_);
  else
    SDL_HideWindow(window_);
}

void SdlWindow::set_title(std::string_view title) {
  if (!context_->display_failed()) SDL_SetWindowTitle(window_, std::string(title).c_str());
}

void SdlWindow::request_redraw() {
  // Any thread may ask; only another thread's request needs to wake a sleeping loop.
  if (!redraw_requested_.exchange(true) && std::this_thread::get_id() != context_->loop_thread) context_->wake();
}

void SdlWindow::set_cursor(CursorIcon icon) {
  const auto index = static_cast<std::size_t>(icon);
  if (index >= context_->cursors.size() || context_->display_failed()) return;
  SDL_Cursor*& cursor = context_->cursors[index];
  if (!cursor) cursor = SDL_CreateSystemCursor(system_cursor(icon));
  if (cursor) SDL_SetCursor(cursor);
}

} // namespace quarnel::winsys::sdl
