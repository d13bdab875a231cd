// Presentation on a real Wayland compositor (the e2e script starts weston nested in Xvfb).
// The compositor's picture cannot be read back easily, so the committed buffer is checked
// against a full offline render of the same frame: a back buffer that missed a frame's
// damage would show here.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "tests/present/present_fixture.hpp"
#include "tests/present/test_windows.hpp"

namespace quarnel::gfx::testing {
namespace {

struct Rig {
  std::shared_ptr<SdlTestWindow> window;
  std::unique_ptr<Compositor> compositor;
  std::unique_ptr<Surface> surface;
  std::unique_ptr<Renderer> renderer;

  SoftwareSurface& software() { return dynamic_cast<SoftwareSurface&>(*surface); }

  std::expected<void, PresentError> present(const Scene& scene) {
    scene.record(*renderer);
    const winsys::PhysicalSize size = window->inner_size();
    return compositor->present(*renderer, *surface, viewport(size.width, size.height), backdrop);
  }
};

// One window for the whole run, as in the program: SDL 2.26 with libdecor touches a
// destroyed window's state when a mapped window is destroyed and another one is made.
// It is never destroyed, for the same reason.
std::shared_ptr<SdlTestWindow>& shared_window() {
  static auto* window = new std::shared_ptr<SdlTestWindow>;
  return *window;
}

Rig make_setup(std::uint32_t width, std::uint32_t height) {
  Rig s;
  s.window = shared_window();
  s.window->resize(width, height);
  EXPECT_EQ(s.window->backend(), winsys::Backend::Wayland);
  auto compositor = create_software_compositor(s.window);
  EXPECT_TRUE(compositor.has_value()) << compositor.error();
  s.compositor = std::move(*compositor);
  s.renderer = std::make_unique<Renderer>(fonts(), text::FontSpec{}, 16.0f);
  s.compositor->prepare_renderer(*s.renderer);
  s.surface = s.compositor->create_surface(s.window, width, height);
  return s;
}

class WaylandPresent : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no Wayland display";
    setenv("SDL_VIDEODRIVER", "wayland", 1);
    if (!shared_window()) shared_window() = std::make_shared<SdlTestWindow>(320, 240);
  }
};

// Frames in quick succession (the compositor still holds the last buffers) and with pauses
// (it released them): each committed buffer holds exactly its frame, only the change is
// damaged, and buffers are reused rather than made anew.
TEST_F(WaylandPresent, EveryCommittedBufferHoldsItsWholeFrame) {
  constexpr std::uint32_t w = 320, h = 240;
  Rig s = make_setup(w, h);
  Scene scene;
  ASSERT_TRUE(s.present(scene).has_value());
  EXPECT_EQ(s.software().stats().last_rects, (std::vector<software::PixelRect>{{0, 0, w, h}}));
  EXPECT_TRUE(same_pixels(pixels_of(s.software().last_frame()), reference(*s.renderer, w, h)));

  const char* labels[] = {"B", "C", "D"};
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    // Alternate between two places, so a buffer two frames old misses the other change.
    if (i % 2 == 0) scene.label = labels[(i / 2) % 3];
    else scene.marker_x = 20.0f + 10.0f * static_cast<float>(i % 7);
    const std::uint64_t frames_before = s.software().stats().frames;
    ASSERT_TRUE(s.present(scene).has_value());
    const auto& sent = s.software().stats().last_rects;
    if (s.software().stats().frames == frames_before) continue; // nothing changed on screen
    EXPECT_TRUE(all_inside(sent, i % 2 == 0 ? software::PixelRect{20, 90, 40, 40}
                                            : software::PixelRect{10, 140, 100, 30}));
    EXPECT_TRUE(same_pixels(pixels_of(s.software().last_frame()), reference(*s.renderer, w, h)));
    if (i >= 12) { // the second half gives the compositor time to release
      for (int k = 0; k < 5; ++k) {
        s.window->pump();
        SDL_Delay(4);
      }
    }
  }
  EXPECT_GE(s.software().stats().buffers_created, 1u);
  EXPECT_LE(s.software().stats().buffers_created, 3u);
}

TEST_F(WaylandPresent, ConfiguredSizeGetsAWholeNewFrame) {
  Rig s = make_setup(320, 240);
  Scene scene;
  ASSERT_TRUE(s.present(scene).has_value());
  s.window->resize(200, 150);
  s.compositor->configure_surface(*s.surface, 200, 150);
  ASSERT_TRUE(s.present(scene).has_value());
  EXPECT_EQ(s.software().stats().last_rects, (std::vector<software::PixelRect>{{0, 0, 200, 150}}));
  EXPECT_TRUE(same_pixels(pixels_of(s.software().last_frame()), reference(*s.renderer, 200, 150)));
}

} // namespace
} // namespace quarnel::gfx::testing
