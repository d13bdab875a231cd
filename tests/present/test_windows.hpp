#pragma once
// Windows for presentation tests, made without the window-system layer: a raw Xlib window
// (full control over visual and connection) and a plain SDL window (X11 or Wayland).
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/winsys/window.hpp"

struct SDL_Window;

namespace quarnel::gfx::testing {

class XlibTestWindow final : public winsys::Window {
public:
  // Opens its own connection to $DISPLAY, makes a mapped top-level window at (0, 0) with a
  // visual of `depth` bits, and waits until it is shown.
  XlibTestWindow(std::uint32_t width, std::uint32_t height, int depth = 24);
  ~XlibTestWindow() override;

  _XDisplay* display() const { return display_; }
  unsigned long window() const { return window_; }
  // Resizes the X window (the surface is configured separately).
  void resize(std::uint32_t width, std::uint32_t height);
  // The connection was broken on purpose: never touch it again (Xlib would exit). It stays
  // allocated for the rest of the run.
  void abandon_connection();

  winsys::WindowId id() const override { return window_; }
  winsys::Backend backend() const override { return winsys::Backend::X11; }
  winsys::PhysicalSize inner_size() const override { return size_; }
  double scale_factor() const override { return 1.0; }
  void set_visible(bool) override {}
  void set_title(std::string_view) override {}
  void request_redraw() override {}
  void set_cursor(winsys::CursorIcon) override {}
  winsys::NativeHandles native_handles() const override {
    return winsys::X11Handles{display_, window_, 0};
  }

private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long colormap_ = 0;
  winsys::PhysicalSize size_;
  bool abandoned_ = false;
};

// An SDL window without GL or Vulkan, on the driver SDL picks from the environment.
class SdlTestWindow final : public winsys::Window {
public:
  SdlTestWindow(std::uint32_t width, std::uint32_t height);
  ~SdlTestWindow() override;
  // Lets SDL handle its events (configure, ping) for a moment.
  void pump();
  void resize(std::uint32_t width, std::uint32_t height);

  winsys::WindowId id() const override;
  winsys::Backend backend() const override;
  winsys::PhysicalSize inner_size() const override { return size_; }
  double scale_factor() const override { return 1.0; }
  void set_visible(bool) override {}
  void set_title(std::string_view) override {}
  void request_redraw() override {}
  void set_cursor(winsys::CursorIcon) override {}
  winsys::NativeHandles native_handles() const override;

private:
  SDL_Window* window_ = nullptr;
  winsys::PhysicalSize size_;
};

} // namespace quarnel::gfx::testing
