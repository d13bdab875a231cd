// The X11 clipboard against real other programs (xclip) and bare xcb clients, on the X
// server in DISPLAY (started by the wrapper script).
#include "platform/winsys/clipboard_x11.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/winsys/clipboard_text.hpp"
#include "process.hpp"
#include "raw_x11.hpp"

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

std::optional<std::string> xclip_out(const char* target = "UTF8_STRING") {
  return run_command({"xclip", "-o", "-selection", "clipboard", "-t", target}, "", 10s);
}

// xclip serving `bytes` until it loses the selection; the constructor waits until it owns
// CLIPBOARD.
class XclipOwner {
public:
  explicit XclipOwner(const std::string& bytes, const char* target = "UTF8_STRING")
      : before_(raw_.owner()), xclip_({"xclip", "-i", "-quiet", "-selection", "clipboard", "-t", target}, bytes) {
    owns_ = eventually(
        [&] {
          const xcb_window_t w = raw_.owner();
          return w != XCB_NONE && w != before_;
        },
        10s);
  }
  bool owns() const { return owns_; }

private:
  test::RawX11 raw_;
  xcb_window_t before_;
  Background xclip_;
  bool owns_ = false;
};

class X11Clipboard : public ::testing::Test {
protected:
  void SetUp() override {
    clipboard_ = connect_x11_clipboard(nullptr);
    ASSERT_NE(clipboard_, nullptr);
  }
  std::unique_ptr<base::Clipboard> clipboard_;
};

TEST_F(X11Clipboard, CopyOutReachesAnotherProgram) {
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
    clipboard_->write(c.text);
    EXPECT_TRUE(same(xclip_out(), c.text)) << c.name;
  }
}

TEST_F(X11Clipboard, StringTargetIsLatin1) {
  clipboard_->write("caf\xC3\xA9 \xE2\x98\x83");
  EXPECT_TRUE(same(xclip_out("STRING"), "caf\xE9 ?"));
}

TEST_F(X11Clipboard, LargeTextGoesInChunksAndAStalledRequestorBlocksNobody) {
  test::RawX11 raw;
  clipboard_->write("short");
  EXPECT_EQ(raw.request_type(5s), raw.utf8());
  const std::string big = pattern(std::size_t{2} << 20);
  clipboard_->write(big);
  // raw never asks for the chunks; others are still served meanwhile.
  EXPECT_EQ(raw.request_type(5s), raw.incr());
  EXPECT_TRUE(same(xclip_out(), big));
}

TEST_F(X11Clipboard, PasteInFromAnotherProgram) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {"ascii", "hello", "hello"},
      {"multibyte", "h\xC3\xA9llo \xE2\x98\x83", "h\xC3\xA9llo \xE2\x98\x83"},
      {"invalid UTF-8", "a\xFF" "b\xE2\x98", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"NUL byte", "a\0b"s, "ab"},
      {"two MiB", pattern(std::size_t{2} << 20), pattern(std::size_t{2} << 20)},
      {"six MiB", pattern(std::size_t{6} << 20), pattern(std::size_t{6} << 20)},
      {"exactly the cap", pattern(max_clipboard_bytes), pattern(max_clipboard_bytes)},
      {"one byte over the cap", pattern(max_clipboard_bytes + 1), std::nullopt},
  };
  for (const auto& c : cases) {
    XclipOwner xclip(c.bytes);
    ASSERT_TRUE(xclip.owns()) << c.name;
    EXPECT_TRUE(same(clipboard_->read(), c.text)) << c.name;
  }
}

TEST_F(X11Clipboard, FallsBackToLatin1String) {
  XclipOwner xclip("caf\xE9", "STRING");
  ASSERT_TRUE(xclip.owns());
  EXPECT_TRUE(same(clipboard_->read(), "caf\xC3\xA9"));
}

TEST_F(X11Clipboard, OwnershipPassesBackAndForth) {
  clipboard_->write("ours");
  EXPECT_TRUE(same(clipboard_->read(), "ours"));
  {
    XclipOwner xclip("theirs");
    ASSERT_TRUE(xclip.owns());
    EXPECT_TRUE(same(clipboard_->read(), "theirs"));
    clipboard_->write("ours again");
    EXPECT_TRUE(same(xclip_out(), "ours again"));
    EXPECT_TRUE(same(clipboard_->read(), "ours again"));
  }
  {
    XclipOwner xclip("theirs");
    ASSERT_TRUE(xclip.owns());
  }
  // xclip has gone, and with it the selection; what we offered before is not revived.
  EXPECT_TRUE(same(clipboard_->read(), std::nullopt));
}

TEST_F(X11Clipboard, AnOwnerThatNeverAnswersGivesNoTextInBoundedTime) {
  test::RawX11 raw;
  ASSERT_TRUE(raw.own());
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(same(clipboard_->read(), std::nullopt));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // Stops after announcing a transfer in chunks.
  ASSERT_TRUE(raw.own());
  std::optional<std::string> text = std::string("unset");
  std::thread reader([&] { text = clipboard_->read(); });
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(raw.serve_incr_header(1000000, 5s));
  reader.join();
  EXPECT_TRUE(same(text, std::nullopt));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(X11ClipboardLifetime, EveryConnectionAndWorkerGoesAway) {
  // Settles xcb's and glibc's own one-time set-up first. Detached workers (that one's and
  // earlier tests') close their connections on their own time, so the counts are taken once
  // only the main thread is left.
  connect_x11_clipboard(nullptr).reset();
  ASSERT_TRUE(eventually([] { return test::thread_count() == 1; }, 5s));
  const int threads = test::thread_count();
  const int fds = test::open_fd_count();
  for (int i = 0; i < 20; ++i) {
    auto clipboard = connect_x11_clipboard(nullptr);
    ASSERT_NE(clipboard, nullptr);
    if (i % 2 == 0) {
      // Leaves a transfer in chunks hanging at the destruction.
      clipboard->write(pattern(std::size_t{1} << 20));
      test::RawX11 raw;
      EXPECT_EQ(raw.request_type(5s), raw.incr());
    }
  }
  EXPECT_TRUE(eventually([&] { return test::thread_count() == threads; }, 5s));
  EXPECT_TRUE(eventually([&] { return test::open_fd_count() == fds; }, 5s)) << test::open_fd_count() << " open, " << fds << " before";
}

} // namespace
} // namespace quarnel::winsys
