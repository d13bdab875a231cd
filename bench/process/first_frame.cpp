// Time from exec to the first frame on screen, measured from outside the program.
//   first_frame --background RRGGBB [--wayland] [--settle-ms N] [--leave-running] -- PROGRAM [ARGS...]
// Watches the X server of $DISPLAY through the DAMAGE extension and sleeps between its
// reports, so the probe neither loads the server nor competes for the CPU while the program
// starts. Each report is checked against the picture: on X11 the program's own top-level
// window (title "Quarnel - ..."), with --wayland the root window (weston's output nested in
// Xvfb; the program then gets no DISPLAY). A frame counts as shown once at least half of an
// 800x600 area has the window's background colour and the text in it is drawn: light pixels
// (the heading) inside that area. The time is the server's: from a property change just
// before the fork to the last drawing reported before the check that found the frame
// (milliseconds, the server's resolution).
// Prints one line of key=value figures:
//   first_frame_ms=12.3 vmhwm_kb=23456 exit=0
// VmHWM is read after --settle-ms (default 300) just before the close request
// (WM_DELETE_WINDOW on X11, SIGTERM on Wayland, which has no window manager request
// from outside). --leave-running prints pid= and window= instead of closing.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The drawable's pixels, read in bands of a few rows: a whole-window image would make the
// server allocate (and fault in) a reply buffer of the window's size on every check, time
// it then does not spend on the program it serves. Empty when it cannot be read.
std::vector<std::uint32_t> read_pixels(xcb_connection_t* c, xcb_drawable_t d, int& width, int& height) {
  std::vector<std::uint32_t> pixels;
  auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, d), nullptr);
  if (!geometry) return pixels;
  width = geometry->width;
  height = geometry->height;
  const int depth = geometry->depth;
  std::free(geometry);
  if (depth < 24 || width == 0) return pixels;
  const int band = std::max(1, 32768 / (width * 4));
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; y += band) {
    const int rows = std::min(band, height - y);
    auto* image = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, 0, static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), ~0u), nullptr);
    const std::size_t want = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
    if (!image || static_cast<std::size_t>(xcb_get_image_data_length(image)) / 4 < want) {
      std::free(image);
      return {};
    }
    const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    pixels.insert(pixels.end(), px, px + want);
    std::free(image);
  }
  return pixels;
}

// Whether the drawable shows the program's frame: see the comment at the top.
bool shows_frame(xcb_connection_t* c, xcb_drawable_t d, std::uint32_t background) {
  int width = 0, height = 0;
  const std::vector<std::uint32_t> px = read_pixels(c, d, width, height);
  if (px.empty()) return false;
  const auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] & 0xFFFFFFu; };
  long matching = 0;
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (at(x, y) == background) {
        ++matching;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (matching < 800L * 600L / 2) return false;
  long light = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const std::uint32_t p = at(x, y);
      if (((p >> 16) & 0xFF) >= 0x90 && ((p >> 8) & 0xFF) >= 0x90 && (p & 0xFF) >= 0x90) ++light;
    }
  return light >= 100;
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
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
  auto* version = extension && extension->present
                      ? xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr)
                      : nullptr;
  if (!version) {
    std::puts("failed: the X server has no DAMAGE extension");
    return 1;
  }
  std::free(version);
  const std::uint8_t damage_event = extension->first_event + XCB_DAMAGE_NOTIFY;
  // Damage on the root window reports each drawing into any window on the screen, stamped
  // with the server's time; map notifications tell when the program's window appears.
  const xcb_damage_damage_t damage = xcb_generate_id(c);
  xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  const std::uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &root_events);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // all of it is in force
  const int fd = xcb_get_file_descriptor(c);

  // On Wayland the compositor may still show the frame of a program that just ended; the
  // clock starts only once it is gone.
  if (o.wayland) {
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (shows_frame(c, root, o.background)) {
      if (Clock::now() > limit) {
        std::puts("failed: the screen still shows a frame of an earlier run");
        return 1;
      }
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 50);
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
    }
  }

  // The server's clock at the start: the time of a property change of our own. Times are
  // taken from the server's reports, so neither the probe's wake-ups nor its reading of the
  // picture (slow on a loaded machine) count.
  const xcb_atom_t mark = atom(c, "QUARNEL_FIRST_FRAME_START");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, mark, XCB_ATOM_STRING, 8, 0, "");
  xcb_flush(c);
  std::optional<xcb_timestamp_t> server_start;
  while (!server_start) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (!event) {
      std::puts("failed: lost the X server");
      return 1;
    }
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
        reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == mark)
      server_start = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
    std::free(event);
  }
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
  bool check = false; // something was drawn since the picture was last checked
  std::optional<xcb_timestamp_t> drawn; // the server's time of the latest drawing seen
  while (Clock::now() < give_up) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::printf("failed: the program ended before its first frame (status %d)\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      return 1;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const auto type = event->response_type & 0x7F;
      if (type == damage_event) {
        drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event)->timestamp;
        check = true;
      } else if (type == XCB_MAP_NOTIFY) {
        check = true;
      }
      std::free(event);
    }
    if (xcb_connection_has_error(c)) {
      std::puts("failed: lost the X server");
      return 1;
    }
    if (!check) {
      // xcb has no event queued now, so the socket tells when the next one comes. A short
      // bound only so that an early exit of the program is noticed.
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 20);
      continue;
    }
    check = false;
    if (!o.wayland && !window) window = find_program_window(c, root, net_wm_name);
    const std::optional<xcb_drawable_t> target = o.wayland ? std::optional<xcb_drawable_t>(root) : window;
    if (drawn && target && shows_frame(c, *target, o.background)) {
      // Unsigned: the server's clock wraps.
      elapsed_ms = static_cast<double>(static_cast<std::uint32_t>(*drawn - *server_start));
      break;
    }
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
