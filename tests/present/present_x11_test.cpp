// Presentation on a real X server (the e2e script starts Xvfb): what the window shows is
// read back and compared with the rasteriser's frame.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "tests/present/present_fixture.hpp"
#include "tests/present/test_windows.hpp"

namespace quarnel::gfx::testing {
namespace {

// What the X server shows in the window.
Pixels read_window(const winsys::Window& window, std::uint32_t width, std::uint32_t height) {
  // std::get throws std::bad_variant_access if the window has no X11 handles. The request asks for
  // the whole window in ZPixmap format with every plane, and the reply's data is read as 4 bytes
  // per pixel with rows width * 4 apart. A failed request returns empty Pixels, which same_pixels
  // reports as a size mismatch.
  const auto handles = std::get<winsys::X11Handles>(window.native_handles());
  xcb_connection_t* c = XGetXCBConnection(handles.display);
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(handles.window), 0, 0,
                       static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
      nullptr);
  if (reply == nullptr) return {};
  software::PixelBuffer b{xcb_get_image_data(reply), width, height, width * 4};
  Pixels p = pixels_of(b);
  // The PixelBuffer points into the reply, so the reply is freed only after pixels_of has copied
  // it.
  std::free(reply);
  return p;
}

// Members are destroyed in reverse order: renderer, then surface, then compositor, then window.
struct Rig {
  std::shared_ptr<XlibTestWindow> window;
  std::unique_ptr<Compositor> compositor;
  std::unique_ptr<Surface> surface;
  std::unique_ptr<Renderer> renderer;

  // A reference dynamic_cast throws std::bad_cast if the surface is not a SoftwareSurface.
  SoftwareSurface& software() { return dynamic_cast<SoftwareSurface&>(*surface); }

  // Presents at the window's current inner size, so after a resize the viewport follows the
  // window.
  std::expected<void, PresentError> present(const Scene& scene) {
    scene.record(*renderer);
    const winsys::PhysicalSize size = window->inner_size();
    return compositor->present(*renderer, *surface, viewport(size.width, size.height), backdrop);
  }
};

// prepare_renderer must run before any present; the death test below shows an unprepared renderer
// is refused. shared_memory chooses between the Shm and PutImage paths that the suite's parameter
// names.
Rig make_setup(std::uint32_t width, std::uint32_t height, bool shared_memory = true) {
  Rig s;
  s.window = std::make_shared<XlibTestWindow>(width, height);
  auto compositor = create_software_compositor(s.window, SoftwareOptions{shared_memory});
  EXPECT_TRUE(compositor.has_value()) << compositor.error();
  s.compositor = std::move(*compositor);
  s.renderer = std::make_unique<Renderer>(fonts(), text::FontSpec{}, 16.0f);
  s.compositor->prepare_renderer(*s.renderer);
  s.surface = s.compositor->create_surface(s.window, width, height);
  return s;
}

// The bool parameter is the shared_memory flag passed to make_setup.
class X11Present : public ::testing::TestWithParam<bool> {};

// One run through the frames the program makes: the first in full, then small changes.
TEST_P(X11Present, WindowShowsEachFrameAndOnlyChangesAreSent) {
  constexpr std::uint32_t w = 320, h = 240;
  Rig s = make_setup(w, h, GetParam());
  // Checks that the surface really uses the path requested, so the two instantiations test
  // different code.
  ASSERT_EQ(s.software().uses_shared_memory(), GetParam());

  Scene scene;
  ASSERT_TRUE(s.present(scene).has_value());
  // The first present has no earlier frame to reuse, so the whole surface goes as one rect.
  EXPECT_EQ(s.software().stats().last_rects, (std::vector<software::PixelRect>{{0, 0, w, h}}));
  const Pixels first = reference(*s.renderer, w, h);
  EXPECT_TRUE(same_pixels(pixels_of(s.software().last_frame()), first));
  EXPECT_TRUE(same_pixels(read_window(*s.window, w, h), first));

  struct Change {
    const char* what;
    void (*apply)(Scene&);
    software::PixelRect bounds; // where the change can show
  };
  // Each box surrounds the drawing that changes, with a 2-pixel margin. The marker moves from x 20
  // to 60 and is 12 wide, so the union spans 20..72 by 150..162, and the bounds give 18..74 by
  // 148..164.
  const Change changes[] = {
      {"one glyph", [](Scene& c) { c.label = "B"; }, {28, 98, 20, 26}},
      {"marker moved", [](Scene& c) { c.marker_x = 60; }, {18, 148, 56, 16}},
      {"button colour", [](Scene& c) { c.button = Color::from_rgb8(200, 80, 40); }, {8, 8, 124, 34}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply(scene);
    const std::uint64_t bytes_before = s.software().stats().bytes;
    ASSERT_TRUE(s.present(scene).has_value());
    const auto& sent = s.software().stats().last_rects;
    EXPECT_FALSE(sent.empty());
    EXPECT_TRUE(all_inside(sent, change.bounds));
    // Each sent pixel costs exactly 4 bytes, so the byte count has no overhead beyond the rects'
    // area.
    EXPECT_EQ(s.software().stats().bytes - bytes_before, area(sent) * 4);
    const Pixels want = reference(*s.renderer, w, h);
    EXPECT_TRUE(same_pixels(pixels_of(s.software().last_frame()), want));
    EXPECT_TRUE(same_pixels(read_window(*s.window, w, h), want));
  }

  // The same frame again: nothing to send.
  const PresentStats before = s.software().stats();
  // An identical scene must not count as a frame or send bytes, which means the presenter found no
  // damage.
  ASSERT_TRUE(s.present(scene).has_value());
  EXPECT_EQ(s.software().stats().frames, before.frames);
  EXPECT_EQ(s.software().stats().bytes, before.bytes);
}

TEST_P(X11Present, ConfiguredSizeGetsAWholeNewFrame) {
  Rig s = make_setup(320, 240, GetParam());
  Scene scene;
  ASSERT_TRUE(s.present(scene).has_value());
  // Shrinks and then grows the window; after each configure, the whole new size goes as one rect.
  for (const auto& [w, h] : {std::pair{200u, 180u}, std::pair{400u, 300u}}) {
    s.window->resize(w, h);
    s.compositor->configure_surface(*s.surface, w, h);
    ASSERT_TRUE(s.present(scene).has_value());
    EXPECT_EQ(s.software().stats().last_rects, (std::vector<software::PixelRect>{{0, 0, w, h}}));
    EXPECT_TRUE(same_pixels(read_window(*s.window, w, h), reference(*s.renderer, w, h)));
  }
}

// A frame bigger than the largest X request (16 MiB with BIG-REQUESTS) goes through the
// socket in bands when shared memory is off.
TEST_P(X11Present, LargeFrameArrivesWhole) {
  // The frame is 2300 * 2000 * 4 = 18,400,000 bytes, above 16 MiB (16,777,216 bytes), so the
  // PutImage path cannot send it as one request.
  constexpr std::uint32_t w = 2300, h = 2000;
  Rig s = make_setup(w, h, GetParam());
  Scene scene;
  ASSERT_TRUE(s.present(scene).has_value());
  EXPECT_TRUE(same_pixels(read_window(*s.window, w, h), reference(*s.renderer, w, h)));
}

// Names the instantiations Shm and PutImage after the parameter.
INSTANTIATE_TEST_SUITE_P(SharedMemory, X11Present, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "PutImage"; });

// The window layer's windows are SDL windows: their default visual and attributes work.
TEST(X11PresentSdl, SdlWindowShowsTheFrame) {
  // An SDL window picks its own visual and attributes, unlike XlibTestWindow.
  constexpr std::uint32_t w = 240, h = 160;
  auto window = std::make_shared<SdlTestWindow>(w, h);
  ASSERT_EQ(window->backend(), winsys::Backend::X11);
  auto compositor = create_software_compositor(window);
  ASSERT_TRUE(compositor.has_value()) << compositor.error();
  Renderer renderer(fonts(), text::FontSpec{}, 16.0f);
  (*compositor)->prepare_renderer(renderer);
  auto surface = (*compositor)->create_surface(window, w, h);
  Scene scene;
  for (const char* label : {"A", "Z"}) {
    scene.label = label;
    scene.record(renderer);
    ASSERT_TRUE((*compositor)->present(renderer, *surface, viewport(w, h), backdrop).has_value());
    // A round trip on the window's display, so the image is read after the requests sent before it
    // on that connection.
    XSync(std::get<winsys::X11Handles>(window->native_handles()).display, False);
    EXPECT_TRUE(same_pixels(read_window(*window, w, h), reference(renderer, w, h))) << label;
  }
}

// A window that was covered shows the last frame again without a new present: the server
// repaints it from the window's background, which is the frame.
TEST(X11PresentExpose, UncoveredPartShowsTheLastFrame) {
  constexpr std::uint32_t w = 320, h = 240;
  Rig s = make_setup(w, h);
  Scene scene;
  ASSERT_TRUE(s.present(scene).has_value());

  Display* d = s.window->display();
  // The 200x150 cover at (50, 50) spans 50..250 by 50..200, so it hides pixel (100, 100), which is
  // index 100 * w + 100.
  const ::Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 200, 150, 0, 0, 0x00FF00);
  XMapWindow(d, cover);
  XSync(d, False);
  ASSERT_NE(read_window(*s.window, w, h).rgb[100 * w + 100], reference(*s.renderer, w, h).rgb[100 * w + 100])
      << "the cover should hide the frame";
  XDestroyWindow(d, cover);
  XSync(d, False);
  EXPECT_TRUE(same_pixels(read_window(*s.window, w, h), reference(*s.renderer, w, h)));
}

TEST(X11PresentFailure, PresentAfterTheConnectionBrokeIsLost) {
  Rig s = make_setup(160, 120);
  Scene scene;
  ASSERT_TRUE(s.present(scene).has_value());
  // The window keeps its display open, and shutting down the socket makes every later request on
  // it fail.
  s.window->abandon_connection();
  ASSERT_EQ(shutdown(xcb_get_file_descriptor(XGetXCBConnection(s.window->display())), SHUT_RDWR), 0);
  scene.marker_x = 90;
  const std::expected<void, PresentError> lost = std::unexpected(PresentError::Lost);
  EXPECT_TRUE(s.present(scene) == lost);
  // Every later try fails the same way, and the surface can still be reconfigured and freed.
  EXPECT_TRUE(s.present(scene) == lost);
  // Reconfiguring a lost surface must not crash, and presents after it still report Lost.
  s.compositor->configure_surface(*s.surface, 100, 100);
  EXPECT_TRUE(s.present(scene) == lost);
}

TEST(X11PresentFailure, WindowWithoutA24BitVisualIsRefused) {
  std::shared_ptr<XlibTestWindow> window;
  try {
    // The third argument asks for a depth-32 visual. The constructor throws when the server has
    // none, and the test then skips.
    window = std::make_shared<XlibTestWindow>(64, 64, 32);
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  auto compositor = create_software_compositor(window);
  ASSERT_FALSE(compositor.has_value());
  // The refusal must name the depth in its message.
  EXPECT_NE(compositor.error().find("depth 32"), std::string::npos) << compositor.error();
}

// Reports the GPU kind, so a software compositor must reject it as not its own.
class ForeignSurface final : public Surface {
public:
  BackendKind kind() const override { return BackendKind::Gpu; }
};

TEST(X11PresentDeathTest, ConsistencyFailuresStopTheProgram) {
  // The threadsafe style runs each death check in a child that starts the test again, so the child
  // builds its own rig.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Rig s = make_setup(64, 64);
  ForeignSurface foreign;
  EXPECT_DEATH(s.compositor->present(*s.renderer, foreign, viewport(64, 64), backdrop),
               "The provided surface is not compatible with the compositor.");
  EXPECT_DEATH(s.compositor->configure_surface(foreign, 10, 10),
               "The provided surface is not compatible with the compositor.");
  // A zero width must stop the program with this message.
  EXPECT_DEATH(s.compositor->create_surface(s.window, 0, 64), "non-zero width and height");
  Renderer unprepared(fonts(), text::FontSpec{}, 16.0f);
  EXPECT_DEATH(s.compositor->present(unprepared, *s.surface, viewport(64, 64), backdrop),
               "The provided renderer is not compatible with the compositor.");
}

} // namespace
} // namespace quarnel::gfx::testing
