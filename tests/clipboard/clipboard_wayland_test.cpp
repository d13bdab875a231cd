// The Wayland clipboard against real other programs (wl-copy, wl-paste), on the compositor
// in WAYLAND_DISPLAY (weston, started by the wrapper script), for a window of our own that
// has the keyboard focus.
#include "platform/winsys/clipboard_wayland.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/winsys/clipboard_text.hpp"
#include "process.hpp"

namespace quarnel::winsys {
namespace {

using namespace std::chrono_literals;
using test::Background;
using test::eventually;
using test::pattern;
using test::run_command;

::testing::AssertionResult same(const std::optional<std::string>& got, const std::optional<std::string>& want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << test::describe(got) << ", want " << test::describe(want);
}

std::optional<std::string> wl_paste(const char* type = "text/plain;charset=utf-8") {
  return run_command({"wl-paste", "--no-newline", "--type", type}, "", 20s);
}

// wl-copy serving `bytes` in the foreground until it is replaced or this goes; the
// constructor waits until wl-paste gets them back.
class WlCopyOwner {
public:
  explicit WlCopyOwner(const std::string& bytes)
      : wl_copy_({"wl-copy", "--foreground", "--type", "text/plain;charset=utf-8"}, bytes) {
    owns_ = eventually([&] { return wl_paste() == bytes; }, 20s);
  }
  bool owns() const { return owns_; }

private:
  Background wl_copy_;
  bool owns_ = false;
};

// wl-copy hands each reader to a `cat` it starts; this one sends the first 4 KiB, stalls
// for `stall`, then sends the rest. In effect while it lives (PATH points at it).
class SlowSender {
public:
  explicit SlowSender(std::chrono::milliseconds stall) {
    dir_ = std::filesystem::temp_directory_path() / ("quarnel-slow-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path cat = dir_ / "cat";
    std::ofstream(cat) << "#!/bin/sh\n"
                       << "[ $# -gt 0 ] && exec <\"$1\"\n"
                       << "dd bs=4096 count=1 status=none\n"
                       << "sleep " << stall.count() / 1000.0 << "\n"
                       << "exec /bin/cat\n";
    chmod(cat.c_str(), 0755);
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  ~SlowSender() {
    setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

private:
  std::filesystem::path dir_;
  std::string saved_path_;
};

// wl-paste writing into a pipe that nobody empties: once the pipe is full it stops taking
// what is sent to it.
class StalledReader {
public:
  StalledReader() {
    fifo_ = std::filesystem::temp_directory_path() / ("quarnel-stalled-" + std::to_string(getpid()));
    mkfifo(fifo_.c_str(), 0600);
    fd_ = open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    reader_.emplace(std::vector<std::string>{"sh", "-c", "exec wl-paste --no-newline 1<>\"$0\"", fifo_.string()},
                    "");
  }
  ~StalledReader() {
    reader_.reset();
    if (fd_ >= 0) close(fd_);
    std::filesystem::remove(fifo_);
  }
  StalledReader(const StalledReader&) = delete;
  StalledReader& operator=(const StalledReader&) = delete;

  // Whether the text has begun to arrive.
  bool receiving() const {
    return eventually(
        [&] {
          int queued = 0;
          return ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0;
        },
        20s);
  }

private:
  std::filesystem::path fifo_;
  int fd_ = -1;
  std::optional<Background> reader_;
};

// A 64x64 toplevel on a connection of its own, the stand-in for the program's window. Like
// the window layer, it opens its connection under the watch and then makes a data device of
// its own, which the compositor must not prefer to the clipboard's.
class TestWindow {
public:
  TestWindow() {
    {
      const WindowConnectionWatch watch;
      display_ = wl_display_connect(nullptr);
    }
    if (display_ == nullptr) return;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registry_listener, this);
    wl_display_roundtrip(display_);
    wl_display_roundtrip(display_);
    if (compositor_ == nullptr || shm_ == nullptr || wm_base_ == nullptr || keyboard_ == nullptr ||
        manager_ == nullptr)
      return;
    data_device_ = wl_data_device_manager_get_data_device(manager_, seat_);
    wl_data_device_add_listener(data_device_, &data_device_listener, this);
    surface_ = wl_compositor_create_surface(compositor_);
    xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, surface_);
    xdg_surface_add_listener(xdg_surface_, &surface_listener, this);
    toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    xdg_toplevel_set_title(toplevel_, "clipboard test window");
    wl_surface_commit(surface_);
  }
  ~TestWindow() {
    if (display_ == nullptr) return;
    // Offers that the clipboard's worker read for us are dispatched, so that they are known
    // and destroyed below.
    wl_display_roundtrip(display_);
    if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
    if (xdg_surface_ != nullptr) xdg_surface_destroy(xdg_surface_);
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
    for (wl_data_offer* offer : offers_) wl_data_offer_destroy(offer);
    if (data_device_ != nullptr) wl_data_device_release(data_device_);
    if (manager_ != nullptr) wl_data_device_manager_destroy(manager_);
    if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (wm_base_ != nullptr) xdg_wm_base_destroy(wm_base_);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  wl_display* display() const { return display_; }

  // Waits until the window has the keyboard (again: wl-copy and wl-paste take it for a
  // moment each time they run).
  bool focused() {
    return display_ != nullptr &&
           eventually([&] { return wl_display_roundtrip(display_) >= 0 && has_focus_; }, 20s);
  }

  // Presses a key in the compositor's window, which hands it to ours: a new selection needs
  // a serial newer than the current one's, as a copy keystroke brings.
  bool press_key() {
    const int before = keys_;
    return run_command({"xdotool", "key", "shift"}, "", 10s).has_value() &&
           eventually([&] { return wl_display_roundtrip(display_) >= 0 && keys_ > before; }, 20s);
  }

private:
  void configured(std::uint32_t serial) {
    xdg_surface_ack_configure(xdg_surface_, serial);
    if (buffer_ == nullptr) {
      constexpr int side = 64;
      const int fd = memfd_create("clipboard-test-window", MFD_CLOEXEC);
      ftruncate(fd, side * side * 4);
      wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, side * side * 4);
      buffer_ = wl_shm_pool_create_buffer(pool, 0, side, side, side * 4, WL_SHM_FORMAT_XRGB8888);
      wl_shm_pool_destroy(pool);
      close(fd);
    }
    wl_surface_attach(surface_, buffer_, 0, 0);
    wl_surface_commit(surface_);
  }

  static TestWindow* self(void* data) { return static_cast<TestWindow*>(data); }
  static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                        std::uint32_t) {
    TestWindow* w = self(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
      w->compositor_ = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
      w->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
      w->wm_base_ = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
      xdg_wm_base_add_listener(w->wm_base_, &wm_base_listener, w);
    } else if (w->seat_ == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
      w->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
      wl_seat_add_listener(w->seat_, &seat_listener, w);
    } else if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
      w->manager_ = static_cast<wl_data_device_manager*>(
          wl_registry_bind(registry, name, &wl_data_device_manager_interface, 3));
    }
  }
  static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener registry_listener{on_global, on_global_remove};
  static void on_ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
  static constexpr xdg_wm_base_listener wm_base_listener{on_ping};
  static void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    TestWindow* w = self(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && w->keyboard_ == nullptr) {
      w->keyboard_ = wl_seat_get_keyboard(seat);
      wl_keyboard_add_listener(w->keyboard_, &keyboard_listener, w);
    }
  }
  static void on_seat_name(void*, wl_seat*, const char*) {}
  static constexpr wl_seat_listener seat_listener{on_capabilities, on_seat_name};
  static void on_keymap(void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { close(fd); }
  static void on_enter(void* data, wl_keyboard*, std::uint32_t, wl_surface* s, wl_array*) {
    self(data)->has_focus_ = s != nullptr && s == self(data)->surface_;
  }
  static void on_leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) { self(data)->has_focus_ = false; }
  static void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    ++self(data)->keys_;
  }
  static void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t) {}
  static void on_repeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
  static constexpr wl_keyboard_listener keyboard_listener{on_keymap, on_enter,     on_leave,
                                                          on_key,    on_modifiers, on_repeat};
  // The window's own data device keeps only the current selection's offer.
  static void on_data_offer(void* data, wl_data_device*, wl_data_offer* offer) { self(data)->offers_.push_back(offer); }
  static void on_device_enter(void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
                              wl_data_offer*) {}
  static void on_device_leave(void*, wl_data_device*) {}
  static void on_device_motion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
  static void on_device_drop(void*, wl_data_device*) {}
  static void on_selection(void* data, wl_data_device*, wl_data_offer* selection) {
    std::erase_if(self(data)->offers_, [&](wl_data_offer* offer) {
      if (offer == selection) return false;
      wl_data_offer_destroy(offer);
      return true;
    });
  }
  static constexpr wl_data_device_listener data_device_listener{on_data_offer,    on_device_enter, on_device_leave,
                                                                on_device_motion, on_device_drop,  on_selection};
  static void on_configure(void* data, xdg_surface*, std::uint32_t serial) { self(data)->configured(serial); }
  static constexpr xdg_surface_listener surface_listener{on_configure};

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wm_base_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_data_device_manager* manager_ = nullptr;
  wl_data_device* data_device_ = nullptr;
  std::vector<wl_data_offer*> offers_; // received by data_device_ and not yet destroyed
  wl_surface* surface_ = nullptr;
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  wl_buffer* buffer_ = nullptr;
  bool has_focus_ = false;
  int keys_ = 0; // key events received
};

class WaylandClipboard : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(window_.focused());
    clipboard_ = connect_wayland_clipboard(window_.display());
    ASSERT_NE(clipboard_, nullptr);
  }
  // What the clipboard reads once the window has the keyboard back.
  std::optional<std::string> read() {
    EXPECT_TRUE(window_.focused());
    return clipboard_->read();
  }
  void write(std::string text) {
    EXPECT_TRUE(window_.focused());
    EXPECT_TRUE(window_.press_key());
    clipboard_->write(std::move(text));
  }
  TestWindow window_;
  std::unique_ptr<base::Clipboard> clipboard_;
};

TEST_F(WaylandClipboard, PasteInFromAnotherProgram) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {"ascii", "hello", "hello"},
      {"multibyte", "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E", "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E"},
      {"invalid UTF-8", "a\xFF" "b\xE2\x98", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"NUL byte", "a\0b"s, "ab"},
      {"one MiB", pattern(std::size_t{1} << 20), pattern(std::size_t{1} << 20)},
      {"exactly the cap", pattern(max_clipboard_bytes), pattern(max_clipboard_bytes)},
      {"one byte over the cap", pattern(max_clipboard_bytes + 1), std::nullopt},
  };
  for (const auto& c : cases) {
    WlCopyOwner wl_copy(c.bytes);
    ASSERT_TRUE(wl_copy.owns()) << c.name;
    EXPECT_TRUE(same(read(), c.text)) << c.name;
  }
}

TEST_F(WaylandClipboard, ASenderThatPausesIsWaitedForUntilTheStallBound) {
  const std::string text = pattern(std::size_t{256} << 10);
  const struct {
    const char* name;
    std::chrono::milliseconds stall;
    std::optional<std::string> want;
  } cases[] = {
      {"pauses for 400 ms", 400ms, text},
      {"stalls for 2.5 s", 2500ms, std::nullopt},
  };
  for (const auto& c : cases) {
    SlowSender slow(c.stall);
    WlCopyOwner wl_copy(text);
    ASSERT_TRUE(wl_copy.owns()) << c.name;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(same(read(), c.want)) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.stall + 5s) << c.name;
  }
}

TEST_F(WaylandClipboard, CopyOutReachesAnotherProgram) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"ascii", "hello"},
      {"multibyte", "h\xC3\xA9llo \xE2\x98\x83 \xF0\x9D\x84\x9E"},
      {"two MiB", pattern(std::size_t{2} << 20)},
      {"exactly the cap", pattern(max_clipboard_bytes)},
  };
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_TRUE(same(wl_paste(), c.text)) << c.name;
  }
  write("every type");
  for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "TEXT", "text/plain"})
    EXPECT_TRUE(same(wl_paste(type), "every type")) << type;
}

TEST_F(WaylandClipboard, OwnershipPassesBackAndForth) {
  write("ours");
  EXPECT_TRUE(same(read(), "ours"));
  {
    WlCopyOwner wl_copy("theirs");
    ASSERT_TRUE(wl_copy.owns());
    EXPECT_TRUE(same(read(), "theirs"));
    write("ours again");
    EXPECT_TRUE(same(wl_paste(), "ours again"));
    EXPECT_TRUE(same(read(), "ours again"));
  }
  {
    WlCopyOwner wl_copy("theirs");
    ASSERT_TRUE(wl_copy.owns());
  }
  // wl-copy has gone (weston may keep a copy of its text); what we offered before is not
  // revived, and we see what every other program sees.
  const std::optional<std::string> after = read();
  EXPECT_NE(after, "ours again");
  EXPECT_TRUE(same(after, wl_paste()));
}

TEST(WaylandClipboardLifetime, EveryWorkerAndDescriptorGoesAway) {
  TestWindow window;
  ASSERT_TRUE(window.focused());
  // Settles the library's own one-time set-up first.
  connect_wayland_clipboard(window.display()).reset();
  const int fds = test::open_fd_count();
  const int threads = test::thread_count();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(window.focused());
    auto clipboard = connect_wayland_clipboard(window.display());
    ASSERT_NE(clipboard, nullptr);
    EXPECT_TRUE(eventually([] { return test::has_thread_named(wayland_clipboard_thread_name); }, 5s));
    if (i % 2 == 0) {
      // Leaves a reader that stopped reading hanging at the destruction.
      ASSERT_TRUE(window.press_key());
      clipboard->write(pattern(std::size_t{1} << 20));
      StalledReader stalled;
      EXPECT_TRUE(stalled.receiving());
      clipboard.reset();
    }
  }
  EXPECT_TRUE(eventually([&] { return test::thread_count() == threads; }, 5s));
  EXPECT_EQ(test::open_fd_count(), fds);
}

// The replaced wl_display_connect touches only the first connection that the watching
// thread opens: on every other the program's first object is the first after the display.
TEST(WindowConnectionWatch, ActsOnlyOnTheWatchedConnection) {
  auto first_object_id = [](wl_display* display) -> std::uint32_t {
    if (display == nullptr) return 0;
    wl_registry* registry = wl_display_get_registry(display);
    const std::uint32_t id = wl_proxy_get_id(reinterpret_cast<wl_proxy*>(registry));
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return id;
  };
  EXPECT_EQ(first_object_id(wl_display_connect(nullptr)), 2u) << "a connection without a watch";
  const WindowConnectionWatch watch;
  std::uint32_t other_thread = 0;
  std::thread([&] { other_thread = first_object_id(wl_display_connect(nullptr)); }).join();
  EXPECT_EQ(other_thread, 2u) << "another thread's connection";
  EXPECT_GT(first_object_id(wl_display_connect(nullptr)), 2u) << "the watched connection has the clipboard's first";
  EXPECT_EQ(first_object_id(wl_display_connect(nullptr)), 2u) << "a second connection under the same watch";
}

} // namespace
} // namespace quarnel::winsys
