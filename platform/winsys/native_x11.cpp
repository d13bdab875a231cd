/*
 * Does the native X11 work the layer needs beside SDL: turns the Xft.dpi resource into a scale
 * factor, reads the RandR primary output's geometry through the Xlib display's xcb connection,
 * sets class and keep-below hints, and swaps Xlib's process exit on I/O errors for a flag. The
 * flag is one for the whole process, set by either handler and never reset here; primary_monitor
 * and sync refuse to touch the server once it is set.
 */
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <xcb/randr.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/winsys/native.hpp"

namespace quarnel::winsys::native::x11 {

namespace {

std::atomic<bool> io_error{false};

// Xlib's default exit handler ends the process; ours only marks the connection dead, and Xlib
// then refuses further work on it, so SDL's calls return at once and the loop can stop.
void on_io_error_exit(Display*, void*) { io_error.store(true); }

// Called first on an I/O error, for any connection.
int on_io_error(Display* display) {
  io_error.store(true);
  // XSetIOErrorHandler is global but the exit handler is per display, so the display that failed
  // gets one here even if survive_io_errors was never called for it.
  XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
  return 0;
}

// xcb replies are malloc'ed and must be released with free, which Reply does when it goes out of
// scope.
template <class T> struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

} // namespace

double scale_from_dpi_text(const char* value) {
  if (!value) return 1.0;
  char* end = nullptr;
  const double dpi = std::strtod(value, &end);
  // Text with no number, inf, NaN, zero or negatives give 1.0; trailing text is ignored, so "144"
  // and "144x" both give 1.5.
  if (end == value || !std::isfinite(dpi) || dpi <= 0.0) return 1.0;
  return dpi / 96.0;
}

double xft_scale(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (!resources) return 1.0;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 1.0;
  char* type = nullptr;
  XrmValue value{};
  double scale = 1.0;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
    scale = scale_from_dpi_text(value.addr);
  XrmDestroyDatabase(db);
  return scale;
}

std::optional<MonitorInfo> primary_monitor(Display* display, double scale_factor) {
  // Once the flag is set Xlib does no more work on the connection, so nothing is asked.
  if (!display || io_error.load()) return std::nullopt;
  xcb_connection_t* c = XGetXCBConnection(display);
  if (!c || xcb_connection_has_error(c)) return std::nullopt;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (!ext || !ext->present) return std::nullopt;
  const xcb_window_t root = DefaultRootWindow(display);

  Reply<xcb_randr_get_output_primary_reply_t> primary(
      xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
  if (!primary) return std::nullopt;
  const MonitorInfo placeholder{{0, 0}, {1, 1}, 1.0};
  // The placeholder carries scale 1.0, not the caller's scale_factor.
  if (primary->output == XCB_NONE) return placeholder;

  Reply<xcb_randr_get_output_info_reply_t> output(
      xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, primary->output, XCB_CURRENT_TIME), nullptr));
  if (!output) return std::nullopt;
  // A primary output that is switched off shows nothing: as good as none marked.
  if (output->crtc == XCB_NONE) return placeholder;
  Reply<xcb_randr_get_crtc_info_reply_t> crtc(
      xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME), nullptr));
  if (!crtc) return std::nullopt;
  return MonitorInfo{{crtc->x, crtc->y}, {crtc->width, crtc->height}, scale_factor};
}

void set_class_hint(Display* display, unsigned long window, const std::string& instance, const std::string& klass) {
  if (instance.empty() && klass.empty()) return;
  XClassHint hint;
  // Copies because XClassHint takes mutable char pointers; the copies outlive the XSetClassHint
  // call.
  std::string res_name = instance, res_class = klass;
  hint.res_name = res_name.data();
  hint.res_class = res_class.data();
  XSetClassHint(display, window, &hint);
}

void request_keep_below(Display* display, unsigned long window) {
  // Before the window is mapped the window manager takes its initial state from this property.
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom below = XInternAtom(display, "_NET_WM_STATE_BELOW", False);
  // PropModeAppend keeps states already in the property; the single 32-bit item is the BELOW atom.
  XChangeProperty(display, window, state, XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<const unsigned char*>(&below), 1);
}

void survive_io_errors(Display* display) {
  XSetIOErrorHandler(on_io_error);
  XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
}

bool io_error_seen() { return io_error.load(); }

bool sync(Display* display) {
  if (!display || io_error.load()) return false;
  XSync(display, False);
  // XSync waits for the server, so an I/O error during it shows in the flag and makes the result
  // false.
  return !io_error.load();
}

} // namespace quarnel::winsys::native::x11
