// Sends the window a close request the way a window manager does: a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW (destroying the window would not be a request).
//   wm_close WINDOW_ID
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}
} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: wm_close WINDOW_ID\n", stderr);
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fputs("wm_close: cannot connect to the X server\n", stderr);
    return 1;
  }
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(c, "WM_PROTOCOLS");
  event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Checked, so that the server has handled the request before we hang up: a busy server that
  // finds the connection already shut down drops what it had not read yet.
  xcb_void_cookie_t cookie = xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_generic_error_t* error = xcb_request_check(c, cookie);
  const int status = error ? 1 : 0;
  if (error) std::fprintf(stderr, "wm_close: the X server refused the message (error %d)\n", error->error_code);
  std::free(error);
  xcb_disconnect(c);
  return status;
}
