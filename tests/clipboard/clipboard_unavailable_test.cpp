// A clipboard that cannot be connected: none comes back, and nothing stays open.
#include "platform/winsys/clipboard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/winsys/clipboard_wayland.hpp"
#include "platform/winsys/window.hpp"
#include "process.hpp"

namespace quarnel::winsys {
namespace {

// Answers with fixed values. Only the backend varies, and native_handles returns
// default-constructed handles of that backend's kind, so connect_clipboard gets a window whose
// handles carry nothing set.
class FakeWindow final : public Window {
public:
  explicit FakeWindow(Backend backend) : backend_(backend) {}
  WindowId id() const override { return 1; }
  Backend backend() const override { return backend_; }
  PhysicalSize inner_size() const override { return {800, 600}; }
  double scale_factor() const override { return 1.0; }
  void set_visible(bool) override {}
  void set_title(std::string_view) override {}
  void request_redraw() override {}
  void set_cursor(CursorIcon) override {}
  NativeHandles native_handles() const override {
    if (backend_ == Backend::Wayland) return WaylandHandles{};
    return X11Handles{};
  }

private:
  Backend backend_;
};

TEST(UnavailableClipboard, X11WithoutAReachableServer) {
  const char* saved = std::getenv("DISPLAY");
  // The value is copied because setenv and unsetenv below may invalidate the pointer that getenv
  // returned.
  const std::string restore = saved != nullptr ? saved : "";
  // The count is taken before any attempt, so a descriptor leaked by a failed connection shows up
  // in the comparison after the loop.
  const int fds = test::open_fd_count();
  // The cases are unset, empty, a display the test expects no server on, and a name that cannot be
  // parsed; each must give nullptr.
  for (const char* display : {static_cast<const char*>(nullptr), "", ":987", "garbage"}) {
    if (display == nullptr) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display, 1);
    }
    EXPECT_EQ(connect_clipboard(FakeWindow(Backend::X11)), nullptr) << (display ? display : "(unset)");
  }
  EXPECT_EQ(test::open_fd_count(), fds);
  // DISPLAY goes back to how it was, unset if it was unset, so later tests in this process see the
  // original environment.
  if (saved != nullptr) {
    setenv("DISPLAY", restore.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

TEST(UnavailableClipboard, WaylandWithoutADisplayConnection) {
  EXPECT_EQ(connect_clipboard(FakeWindow(Backend::Wayland)), nullptr); // the window has no display
  EXPECT_EQ(connect_wayland_clipboard(nullptr), nullptr);
}

TEST(UnavailableClipboard, StandInReadsNothingAndDropsWrites) {
  base::UnavailableClipboard clipboard;
  // The write is accepted and discarded; read still gives nullopt.
  clipboard.write("dropped");
  EXPECT_EQ(clipboard.read(), std::nullopt);
}

} // namespace
} // namespace quarnel::winsys
