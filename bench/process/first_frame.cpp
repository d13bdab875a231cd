// Time from exec to the first frame on screen, measured from outside the program.
//   first_frame --background RRGGBB [--wayland] [--settle-ms N] [--leave-running] -- PROGRAM [ARGS...]
// Polls the X server of $DISPLAY: on X11 the program's own top-level window (title
// "Quarnel - ..."), with --wayland the root window (weston's output nested in Xvfb; the
// program then gets no DISPLAY). A frame counts as shown once at least half of an
// 800x600 area has the window's background colour and the text in it is drawn: light
// pixels (the heading) inside that area. Prints one line of key=value figures:
//   first_frame_ms=12.3 vmhwm_kb=23456 exit=0
// VmHWM is read after --settle-ms (default 300) just before the close request
// (WM_DELETE_WINDOW on X11, SIGTERM on Wayland, which has no window manager request
// from outside). --leave-running prints pid= and window= instead of closing.
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::uint32_t background = 0;
  bool wayland = false;
  bool leave_running = false;
  int settle_ms = 300;
  std::vector<char*> command;
};

[[noreturn]] void usage() {
  std::fputs("usage: first_frame --background RRGGBB [--wayland] [--settle-ms N] [--leave-running] -- PROGRAM [ARGS...]\n", stderr);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  bool have_background = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") { ++i; break; }
    if (a == "--wayland") o.wayland = true;
    else if (a == "--leave-running") o.leave_running = true;
    else if (a == "--background" && i + 1 < argc) { o.background = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 16)); have_background = true; }
    else if (a == "--settle-ms" && i + 1 < argc) o.settle_ms = std::atoi(argv[++i]);
    else usage();
  }
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  if (!have_background || o.command.empty()) usage();
  o.command.push_back(nullptr);
  return o;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

std::string property_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
  if (!reply) return {};
  std::string s(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  return s;
}

// The mapped top-level window whose title starts with "Quarnel - ".
std::optional<xcb_window_t> find_program_window(xcb_connection_t* c, xcb_window_t root, xcb_atom_t net_wm_name) {
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return std::nullopt;
  std::optional<xcb_window_t> found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) continue;
    std::string name = property_text(c, children[i], net_wm_name);
    if (name.empty()) name = property_text(c, children[i], XCB_ATOM_WM_NAME);
    if (name.starts_with("Quarnel - ")) found = children[i];
  }
  std::free(tree);
  return found;
}

// Whether the drawable shows the program's frame: see the comment at the top.
bool shows_frame(xcb_connection_t* c, xcb_drawable_t d, std::uint32_t background) {
  auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, d), nullptr);
  if (!geometry) return false;
  const int width = geometry->width, height = geometry->height, depth = geometry->depth;
  std::free(geometry);
  if (depth < 24) return false;
  auto* image = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, 0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u), nullptr);
  if (!image) return false;
  const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
  const auto count = static_cast<std::size_t>(xcb_get_image_data_length(image)) / 4;
  bool shown = false;
  if (count >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    long matching = 0;
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] & 0xFFFFFFu) == background) {
          ++matching;
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
    if (matching >= 800L * 600L / 2) {
      long light = 0;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const std::uint32_t p = px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
          if (((p >> 16) & 0xFF) >= 0x90 && ((p >> 8) & 0xFF) >= 0x90 && (p & 0xFF) >= 0x90) ++light;
        }
      shown = light >= 100;
    }
  }
  std::free(image);
  return shown;
}

long vmhwm_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

bool send_close(xcb_connection_t* c, xcb_window_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(c, "WM_PROTOCOLS");
  event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_generic_error_t* error = xcb_request_check(c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event)));
  std::free(error);
  return error == nullptr;
}

// Waits up to `limit` for the child to end; its exit status, or -1 if it did not end.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 || Clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

} // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::puts("failed: cannot connect to the X server of DISPLAY");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t net_wm_name = atom(c, "_NET_WM_NAME");

  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::puts("failed: fork");
    return 1;
  }
  if (pid == 0) {
    if (o.wayland) unsetenv("DISPLAY");
    // Our stdout carries the figures (and may be a pipe that a caller reads to its end).
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDOUT_FILENO);
    execvp(o.command[0], o.command.data());
    _exit(127);
  }

  std::optional<xcb_window_t> window;
  double elapsed_ms = -1;
  const auto give_up = start + std::chrono::seconds(10);
  while (Clock::now() < give_up) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::printf("failed: the program ended before its first frame (status %d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      return 1;
    }
    if (!o.wayland && !window) window = find_program_window(c, root, net_wm_name);
    const std::optional<xcb_drawable_t> target = o.wayland ? std::optional<xcb_drawable_t>(root) : window;
    if (target && shows_frame(c, *target, o.background)) {
      elapsed_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (elapsed_ms < 0) {
    kill(pid, SIGKILL);
    wait_for(pid, std::chrono::seconds(5));
    std::puts(window ? "failed: the window showed no frame within 10 s" : "failed: no frame within 10 s");
    return 1;
  }
  if (o.leave_running) {
    std::printf("first_frame_ms=%.2f pid=%d window=%u\n", elapsed_ms, static_cast<int>(pid), window ? *window : 0u);
    xcb_disconnect(c);
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));
  const long hwm = vmhwm_kb(pid);
  if (window) send_close(c, *window);
  else kill(pid, SIGTERM);
  int exit_status = wait_for(pid, std::chrono::seconds(5));
  if (exit_status < 0) {
    kill(pid, SIGKILL);
    wait_for(pid, std::chrono::seconds(5));
  }
  std::printf("first_frame_ms=%.2f vmhwm_kb=%ld exit=%d\n", elapsed_ms, hwm, exit_status);
  xcb_disconnect(c);
  return 0;
}
