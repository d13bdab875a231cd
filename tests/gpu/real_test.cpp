// The GPU back ends on real display servers (started by run_real.sh): a frame presented
// through Vulkan (lavapipe) and GLES (llvmpipe) is read back from the window and compared
// with the software rasteriser's picture of the same commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gpu/gpu.hpp"
#include "platform/gfx/software/offline.hpp"
#include "platform/gfx/software/rasterizer.hpp"
#include "platform/gfx/vulkan/vulkan.hpp"
#ifdef QUARNEL_HAVE_GLES
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "platform/gfx/gles/gles.hpp"
#endif
#include "tests/gpu/parity.hpp"
#include "tests/present/test_windows.hpp"

// Last: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quarnel::gfx {
namespace {

using gfx::testing::SdlTestWindow;
using gfx::testing::XlibTestWindow;

std::shared_ptr<text::FontSystem> fonts() {
  static const std::shared_ptr<text::FontSystem> system = [] {
    const std::string files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    return text::FontSystem::create_with_files(files);
  }();
  return system;
}

constexpr Color background = Color::from_rgb8(240, 240, 245);
constexpr std::uint32_t width = 240, height = 160;

// The first quad of record(), opaque on the clear colour: where a read-back that must
// search the screen finds the frame.
constexpr Color anchor_color = Color::from_rgb8(30, 90, 200);

// A frame with every kind of primitive: solid, bordered, rounded, shadowed and gradient
// quads, text, solid and gradient meshes, and a clip.
void record(Renderer& r) {
  r.clear();
  r.fill_quad({{10, 10, 100, 40}, {}, {}}, anchor_color);
  r.fill_quad({{120, 10, 100, 40}, {Color::from_rgb8(200, 40, 40), 3, {8, 8, 8, 8}}, {}},
              Color::from_rgb8(255, 255, 255));
  r.fill_quad({{10, 60, 100, 30}, {}, {Color{0, 0, 0, 0.4f}, {2, 3}, 4}}, Color::from_rgb8(250, 250, 250));
  LinearGradient g{{120, 60}, {220, 60}, {{0, Color::from_rgb8(255, 0, 0)}, {1, Color::from_rgb8(0, 0, 255)}}};
  r.fill_quad({{120, 60, 100, 30}, {Color::from_rgb8(0, 0, 0), 1, {15, 15, 15, 15}}, {}}, g);
  auto line = r.fonts().shape("Quarnel Search", {}, 16.0f);
  r.fill_text({line, {10, 100}, 20.8f, Color::from_rgb8(20, 20, 20), {0, 0, float(width), float(height)}});
  r.start_clip({150, 100, 60, 50});
  MeshCommand solid;
  solid.vertices = {{{0, 0}, Color::from_rgb8(0, 160, 0)}, {{80, 0}, Color::from_rgb8(0, 160, 0)},
                    {{0, 50}, Color::from_rgb8(0, 160, 0)}};
  solid.indices = {0, 1, 2};
  solid.translation = {140, 100};
  solid.clip = {0, 0, float(width), float(height)};
  r.draw_mesh(solid);
  r.end_clip();
  MeshCommand grad;
  grad.kind = MeshCommand::Kind::Gradient;
  grad.vertices = {{{0, 0}, black}, {{40, 0}, black}, {{40, 20}, black}, {{0, 20}, black}};
  grad.indices = {0, 1, 2, 0, 2, 3};
  grad.gradient = {{100, 130}, {140, 130}, {{0, Color::from_rgb8(255, 200, 0)}, {1, Color::from_rgb8(0, 200, 255)}}};
  grad.translation = {100, 130};
  grad.clip = {0, 0, float(width), float(height)};
  r.draw_mesh(grad);
}

struct Picture {
  std::vector<std::uint32_t> pixels; // 0xRRGGBB
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};

Picture reference(Renderer& r, double scale = 1.0) {
  std::vector<std::uint8_t> buffer(std::size_t(width) * height * 4);
  software::draw_full(r.fonts(), r.commands(), background, scale, {buffer.data(), width, height, width * 4});
  Picture p;
  p.pixels.resize(std::size_t(width) * height);
  for (std::size_t i = 0; i < p.pixels.size(); ++i) {
    std::uint32_t v;
    std::memcpy(&v, buffer.data() + i * 4, 4);
    p.pixels[i] = v & 0xFFFFFF;
  }
  return p;
}

// The window's pixels at (x0, y0) of a drawable on the test's own connection.
std::optional<Picture> read_back(Display* display, unsigned long drawable, int x0, int y0) {
  XImage* image = XGetImage(display, drawable, x0, y0, width, height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Picture p;
  p.pixels.resize(std::size_t(width) * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) p.pixels[std::size_t(y) * width + x] = XGetPixel(image, int(x), int(y)) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

// A colour as the read-back shows it (0xRRGGBB).
std::uint32_t reference_color(Color c) {
  const auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

int channel_diff(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

// An sRGB surface blends in linear light, the rasteriser in sRGB values: translucent
// shadows and glyph edges come out lighter, and without multisampling mesh edges are not
// anti-aliased. Opaque fills match exactly. Measured on lavapipe: mean 1.45, 1.3% of pixels off by more than 40.
constexpr double max_mean = 2.0;
constexpr double max_far_share = 0.02;

struct Comparison {
  double mean = 0;          // mean of the worst channel difference
  double far_share = 0;     // share of pixels off by more than 40
  std::string first_difference; // on a mismatch: the first command whose prefix differs
  bool matches() const { return mean < max_mean && far_share < max_far_share; }
  std::string describe() const {
    return "mean " + std::to_string(mean) + ", far share " + std::to_string(far_share) +
           (first_difference.empty() ? "" : "; first differs at " + first_difference);
  }
};

Comparison compare(const Picture& a, const Picture& b) {
  Comparison c;
  std::size_t far = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const int d = channel_diff(a.pixels[i], b.pixels[i]);
    c.mean += d;
    if (d > 40) ++far;
  }
  c.mean /= double(a.pixels.size());
  c.far_share = double(far) / double(a.pixels.size());
  return c;
}

// Writes a picture as PNG where QUARNEL_GPU_TEST_DUMP names a folder (for looking at a
// mismatch).
void dump(const Picture& p, const std::string& name) {
  const char* dir = std::getenv("QUARNEL_GPU_TEST_DUMP");
  if (!dir) return;
  software::Image image{width, height, width * 4, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  std::memcpy(image.pixels.data(), p.pixels.data(), image.pixels.size());
  (void)software::write_png(image, std::string(dir) + "/" + name + ".png");
}

EnvLookup only(const char* api) {
  return [api](std::string_view name) -> std::optional<std::string> {
    if (name == gpu::api_variable) return std::string(api);
    return std::nullopt;
  };
}

struct Validation {
  int errors = 0;
  std::string first;
  vulkan::LayerOptions options() {
    vulkan::LayerOptions options;
    options.validation = true;
    options.on_message = [this](bool error, const std::string& message) {
      if (!error) return;
      if (errors++ == 0) first = message;
    };
    return options;
  }
};

// What a test draws on: a GPU compositor over one layer, on a test window of its own, with
// a renderer prepared for it and a surface of the frame's size; `read` takes the frame back
// from the screen.
struct Stage {
  std::shared_ptr<winsys::Window> window;
  std::unique_ptr<gpu::Layer> layer; // outlives the compositor made over it
  std::unique_ptr<gpu::GpuCompositor> compositor;
  Renderer renderer{fonts(), {}, 16.0f};
  std::unique_ptr<Surface> surface;
  std::function<std::optional<Picture>()> read;

  const gpu::GpuChoice& choice() const { return compositor->choice(); }
};

// The layer of "vulkan" or "gles"; Vulkan's reports to `validation` when given.
std::unique_ptr<gpu::Layer> make_layer(std::string_view api, Validation* validation) {
#ifdef QUARNEL_HAVE_GLES
  if (api == "gles") return gles::make_layer();
#endif
  return vulkan::make_layer(validation ? validation->options() : vulkan::LayerOptions{});
}

// The compositor for `api` on the stage's window, its renderer and its surface.
std::expected<void, std::string> open_compositor(Stage& stage, const char* api,
                                                 std::optional<std::uint32_t> multisampling,
                                                 Validation* validation) {
  stage.layer = make_layer(api, validation);
  GpuSettings settings;
  settings.multisampling = multisampling;
  auto made = gpu::create_with_layers({stage.layer.get()}, *stage.window, settings, only(api));
  if (!made) return std::unexpected(made.error());
  stage.compositor = std::move(*made);
  stage.compositor->prepare_renderer(stage.renderer);
  stage.surface = stage.compositor->create_surface(stage.window, width, height);
  if (!stage.surface) return std::unexpected(std::string("no surface"));
  return {};
}

// On an X11 window at the screen's origin, read back through the window's own connection.
std::expected<std::unique_ptr<Stage>, std::string>
open_on_x11(const char* api, std::optional<std::uint32_t> multisampling = {},
            Validation* validation = nullptr) {
  auto stage = std::make_unique<Stage>();
  auto* raw = new XlibTestWindow(width, height);
  stage->window.reset(raw);
  if (auto opened = open_compositor(*stage, api, multisampling, validation); !opened)
    return std::unexpected(opened.error());
  stage->read = [raw] { return read_back(raw->display(), raw->window(), 0, 0); };
  return stage;
}

// Presents frames until the read-back matches the reference closely enough or `bound`
// runs out; returns the last comparison.
Comparison present_until_match(Stage& stage, const Picture& expected, double scale,
                               std::chrono::milliseconds bound) {
  Viewport viewport{width, height, float(width / scale), float(height / scale), scale, {}};
  Comparison last{255, 1, {}};
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    auto presented =
        stage.compositor->present(stage.renderer, *stage.surface, viewport, background);
    EXPECT_TRUE(presented.has_value());
    if (auto picture = stage.read()) {
      last = compare(*picture, expected);
      dump(*picture, ::testing::UnitTest::GetInstance()->current_test_info()->name());
      dump(expected, "reference");
      if (last.matches()) break;
    }
  }
  return last;
}

// As present_until_match against the rasteriser's picture of the renderer's commands; on
// a mismatch the commands are drawn again in prefixes to name the first one whose picture
// differs from the rasteriser's.
Comparison present_and_compare(Stage& stage, double scale = 1.0) {
  Comparison result =
      present_until_match(stage, reference(stage.renderer, scale), scale, std::chrono::seconds(10));
  if (result.matches()) return result;
  const std::vector<Command> all = stage.renderer.commands();
  const auto differs = [&](std::size_t n) {
    testing::record_prefix(stage.renderer, all, n);
    const Picture prefix_expected = reference(stage.renderer, scale);
    return !present_until_match(stage, prefix_expected, scale, std::chrono::seconds(2)).matches();
  };
  const std::optional<std::size_t> first = testing::first_differing(all.size(), differs);
  result.first_difference =
      first ? "command " + std::to_string(*first) + ": " + testing::describe(all[*first]) : "the clear, before any command";
  testing::record_prefix(stage.renderer, all, all.size());
  return result;
}

void expect_matches_software(Stage& stage, double scale = 1.0) {
  const Comparison c = present_and_compare(stage, scale);
  EXPECT_LT(c.mean, max_mean) << c.describe();
  EXPECT_LT(c.far_share, max_far_share) << c.describe();
}

// With multisampling the meshes go through a layer of their own and still keep their
// place in the drawing order.
TEST(GpuOnX11, VulkanMatchesSoftwareWithoutValidationErrors) {
  const std::optional<std::uint32_t> sample_levels[] = {std::nullopt, 4};
  for (const std::optional<std::uint32_t> multisampling : sample_levels) {
    SCOPED_TRACE("multisampling " + std::to_string(multisampling.value_or(1)));
    Validation validation;
    {
      auto stage = open_on_x11("vulkan", multisampling, &validation);
      ASSERT_TRUE(stage) << stage.error();
      Stage& s = **stage;
      EXPECT_EQ(s.choice().api, gpu::Api::Vulkan);
      EXPECT_TRUE(s.choice().format.srgb) << s.choice().format.name;
      EXPECT_EQ(s.choice().alpha_mode, gpu::AlphaMode::Automatic);
      record(s.renderer);
      expect_matches_software(s);
      // A resize: configured again, still presents.
      s.compositor->configure_surface(*s.surface, width, height);
      Viewport viewport{width, height, float(width), float(height), 1.0, {}};
      EXPECT_TRUE(s.compositor->present(s.renderer, *s.surface, viewport, background));
    }
    EXPECT_EQ(validation.errors, 0) << validation.first;
  }
}

// Logical pixels scale to physical ones by the viewport's factor, as in the rasteriser.
TEST(GpuOnX11, VulkanScalesLikeSoftware) {
  auto stage = open_on_x11("vulkan");
  ASSERT_TRUE(stage) << stage.error();
  record((*stage)->renderer);
  expect_matches_software(**stage, 2.0);
}

#ifdef QUARNEL_HAVE_GLES
TEST(GpuOnX11, GlesMatchesSoftware) {
  const std::optional<std::uint32_t> sample_levels[] = {std::nullopt, 4};
  for (const std::optional<std::uint32_t> multisampling : sample_levels) {
    SCOPED_TRACE("multisampling " + std::to_string(multisampling.value_or(1)));
    auto stage = open_on_x11("gles", multisampling);
    ASSERT_TRUE(stage) << stage.error();
    EXPECT_EQ((*stage)->choice().api, gpu::Api::Gles);
    record((*stage)->renderer);
    expect_matches_software(**stage);
  }
}
#endif

// Gradients with more stops than one vertex carries, unsorted, with a hard step: a quad and
// a mesh, each across most of the frame.
void record_many_stops(Renderer& r) {
  r.clear();
  LinearGradient g{{10, 0}, {230, 0}, {}};
  const Color colors[] = {Color::from_rgb8(255, 0, 0),   Color::from_rgb8(255, 160, 0), Color::from_rgb8(250, 250, 0),
                          Color::from_rgb8(0, 200, 0),   Color::from_rgb8(0, 200, 200), Color::from_rgb8(0, 0, 255),
                          Color::from_rgb8(160, 0, 255), Color::from_rgb8(255, 0, 160), Color::from_rgb8(40, 40, 40),
                          Color::from_rgb8(250, 250, 250), Color::from_rgb8(120, 60, 0), Color::from_rgb8(0, 90, 40)};
  for (int i = 11; i >= 0; --i) g.stops.push_back({float(i) / 11.0f, colors[i]});
  g.stops.push_back({6.0f / 11.0f, black}); // an equal offset: after the other, so a hard step
  r.fill_quad({{10, 10, 220, 60}, {Color::from_rgb8(0, 0, 0), 1, {12, 12, 12, 12}}, {}}, g);
  MeshCommand mesh;
  mesh.kind = MeshCommand::Kind::Gradient;
  mesh.vertices = {{{0, 0}, black}, {{220, 0}, black}, {{220, 70}, black}, {{0, 70}, black}};
  mesh.indices = {0, 1, 2, 0, 2, 3};
  mesh.translation = {10, 80};
  mesh.gradient = g;
  mesh.gradient.start = {10, 80};
  mesh.gradient.end = {230, 150};
  mesh.clip = {0, 0, float(width), float(height)};
  r.draw_mesh(mesh);
}

TEST(GpuOnX11, GradientsWithManyStopsMatchSoftware) {
  for (const char* api : {"vulkan", "gles"}) {
    SCOPED_TRACE(api);
    auto stage = open_on_x11(api);
    ASSERT_TRUE(stage) << stage.error();
    record_many_stops((*stage)->renderer);
    expect_matches_software(**stage);
  }
}

// A dark triangle whose long edge crosses every row at a slant.
constexpr Color mesh_color = Color::from_rgb8(20, 30, 120);
void record_diagonal(Renderer& r) {
  r.clear();
  MeshCommand m;
  m.vertices = {{{20, 20}, mesh_color}, {{220, 20}, mesh_color}, {{20, 140}, mesh_color}};
  m.indices = {0, 1, 2};
  m.clip = {0, 0, float(width), float(height)};
  r.draw_mesh(m);
}

// Pixels of the picture that are neither the background nor the mesh's colour.
int partly_covered(const Picture& p) {
  const std::uint32_t bg = reference_color(background), fg = reference_color(mesh_color);
  int n = 0;
  for (std::uint32_t v : p.pixels)
    if (channel_diff(v, bg) > 8 && channel_diff(v, fg) > 8) ++n;
  return n;
}

// With 4 samples the slanted edge of a mesh has pixels of partial coverage; at one sample
// every pixel is either inside or outside. The validation layer stays quiet either way.
TEST(GpuOnX11, MultisamplingSmoothsMeshEdges) {
  struct Case {
    const char* api;
    std::optional<std::uint32_t> multisampling;
    bool smooth;
  };
  const Case cases[] = {{"vulkan", std::nullopt, false}, {"vulkan", 4, true},
#ifdef QUARNEL_HAVE_GLES
                        {"gles", std::nullopt, false}, {"gles", 4, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.api) + " at " + std::to_string(c.multisampling.value_or(1)) +
                 " samples");
    Validation validation;
    {
      auto stage = open_on_x11(c.api, c.multisampling, &validation);
      ASSERT_TRUE(stage) << stage.error();
      Stage& s = **stage;
      record_diagonal(s.renderer);
      const Viewport viewport{width, height, float(width), float(height), 1.0, {}};
      // Until the frame shows: the mesh's inside and the background's corner.
      std::optional<Picture> shown;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!shown && std::chrono::steady_clock::now() < deadline) {
        EXPECT_TRUE(s.compositor->present(s.renderer, *s.surface, viewport, background));
        auto picture = s.read();
        if (picture && channel_diff(picture->at(40, 40), reference_color(mesh_color)) <= 2 &&
            channel_diff(picture->at(230, 150), reference_color(background)) <= 2)
          shown = std::move(picture);
      }
      ASSERT_TRUE(shown) << "the frame never showed";
      dump(*shown, std::string("diagonal_") + c.api + std::to_string(c.multisampling.value_or(1)));
      const int partial = partly_covered(*shown);
      // The edge crosses 120 rows; at 4 samples most of them have a partly covered pixel.
      if (c.smooth) EXPECT_GT(partial, 100);
      else EXPECT_EQ(partial, 0);
    }
    EXPECT_EQ(validation.errors, 0) << validation.first;
  }
}

// Each create call of the set-up failing in turn: the candidate fails with a reason (or,
// when a retry covers it, succeeds), and the validation layer finds nothing left behind.
TEST(GpuOnX11, VulkanReleasesEverythingWhenACreateFails) {
  std::shared_ptr<winsys::Window> window = std::make_shared<XlibTestWindow>(width, height);
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE("failing create call " + std::to_string(n));
    Validation validation;
    int calls = 0;
    std::string failed;
    vulkan::LayerOptions options = validation.options();
    options.fail = [&](const char* call) {
      if (++calls != n) return false;
      failed = call;
      return true;
    };
    {
      auto layer = vulkan::make_layer(options);
      auto made = gpu::create_with_layers({layer.get()}, *window, {}, only("vulkan"));
      if (failed.empty()) {
        EXPECT_TRUE(made) << "no call failed, so the candidate succeeds";
      } else if (made) {
        EXPECT_NE(failed.find("Create"), std::string::npos);
        EXPECT_EQ(failed.find("Instance"), std::string::npos) << "only the device request is retried";
        EXPECT_EQ(failed.find("Surface"), std::string::npos) << "only the device request is retried";
        EXPECT_EQ((*made)->choice().limits, gpu::LimitsKind::Downlevel);
      } else {
        EXPECT_FALSE(made.error().empty());
      }
    }
    EXPECT_EQ(validation.errors, 0) << failed << ": " << validation.first;
  }
}

#ifdef QUARNEL_HAVE_GLES
// Each create call of the GLES set-up failing in turn: the candidate fails, leaves its EGL
// display terminated and no context current, and the next candidate (Vulkan) is chosen;
// or, when the retry of the device request covers the failure, GLES is chosen with the
// reduced limits.
TEST(GpuOnX11, GlesFailsCleanlyWhenACreateFailsAndTheNextCandidateRuns) {
  auto* raw = new XlibTestWindow(width, height);
  std::shared_ptr<winsys::Window> window(raw);
  const EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, raw->display(), nullptr);
  ASSERT_NE(display, EGL_NO_DISPLAY);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("failing create call " + std::to_string(n));
    int calls = 0;
    std::string failed;
    gles::LayerOptions options;
    options.fail = [&](const char* call) {
      if (++calls != n) return false;
      failed = call;
      return true;
    };
    auto gl = gles::make_layer(options);
    auto vk = vulkan::make_layer();
    auto made = gpu::create_with_layers({gl.get(), vk.get()}, *window, {}, only("gles,vulkan"));
    ASSERT_TRUE(made) << made.error();
    if (failed.empty()) {
      EXPECT_EQ((*made)->choice().api, gpu::Api::Gles) << "no call failed, so GLES is chosen";
      continue;
    }
    if ((*made)->choice().api == gpu::Api::Gles) {
      EXPECT_EQ(failed, "eglCreateContext") << "only the device request is retried";
      EXPECT_EQ((*made)->choice().limits, gpu::LimitsKind::Downlevel);
      continue;
    }
    EXPECT_EQ((*made)->choice().api, gpu::Api::Vulkan) << failed << " failed, so the next candidate is chosen";
    EXPECT_EQ(eglQueryString(display, EGL_VENDOR), nullptr) << failed << ": the EGL display is still initialised";
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << failed;
  }
}
#endif

// A surface made while the window has no size is configured later; until then a present
// reports it outdated.
TEST(GpuOnX11, SurfaceMadeAtZeroSizeWaitsForConfigure) {
  for (const char* api : {"vulkan", "gles"}) {
    SCOPED_TRACE(api);
    std::shared_ptr<winsys::Window> window = std::make_shared<XlibTestWindow>(width, height);
    auto made = create_gpu_compositor(window, {}, only(api));
    ASSERT_TRUE(made) << made.error();
    Renderer renderer(fonts(), {}, 16.0f);
    (*made)->prepare_renderer(renderer);
    record(renderer);
    auto surface = (*made)->create_surface(window, 0, 0);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->kind(), BackendKind::Gpu);
    const Viewport viewport{width, height, float(width), float(height), 1.0, {}};
    auto early = (*made)->present(renderer, *surface, viewport, background);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), PresentError::Outdated);
    (*made)->configure_surface(*surface, width, height);
    EXPECT_TRUE((*made)->present(renderer, *surface, viewport, background));
  }
}

TEST(GpuOnX11, PublicEntryPointPicksVulkanFirst) {
  std::shared_ptr<winsys::Window> window = std::make_shared<XlibTestWindow>(width, height);
  auto made = create_gpu_compositor(window, {}, [](std::string_view) { return std::nullopt; });
  ASSERT_TRUE(made) << made.error();
  const auto* gpu_compositor = dynamic_cast<gpu::GpuCompositor*>(made->get());
  ASSERT_NE(gpu_compositor, nullptr);
  EXPECT_EQ(gpu_compositor->kind(), BackendKind::Gpu);
  EXPECT_EQ(gpu_compositor->choice().api, gpu::Api::Vulkan);
  EXPECT_EQ(gpu_compositor->choice().power, gpu::PowerPreference::LowPower);
  EXPECT_EQ(window.use_count(), 1) << "the compositor keeps no reference to the window";

  auto none = create_gpu_compositor(window, {}, only("metal"));
  EXPECT_FALSE(none);
}

// Wayland (weston nested in Xvfb): our surface shows inside weston's X11 window, so the
// frame is found on the root window by record()'s anchor quad.
std::expected<std::unique_ptr<Stage>, std::string>
open_on_wayland(const char* api, std::optional<std::uint32_t> multisampling,
                Validation* validation = nullptr) {
  setenv("SDL_VIDEODRIVER", "wayland", 1);
  auto stage = std::make_unique<Stage>();
  auto* raw = new SdlTestWindow(width, height);
  stage->window.reset(raw);
  if (stage->window->backend() != winsys::Backend::Wayland)
    return std::unexpected(std::string("not on Wayland"));
  if (auto opened = open_compositor(*stage, api, multisampling, validation); !opened)
    return std::unexpected(opened.error());
  const std::shared_ptr<Display> x(XOpenDisplay(nullptr), [](Display* d) {
    if (d) XCloseDisplay(d);
  });
  if (!x) return std::unexpected(std::string("no X display to read back from"));
  stage->read = [raw, x]() -> std::optional<Picture> {
    raw->pump();
    const std::uint32_t quad_color = reference_color(anchor_color); // from (10, 10) to (110, 50)
    XWindowAttributes root_attributes;
    XGetWindowAttributes(x.get(), DefaultRootWindow(x.get()), &root_attributes);
    const int w = root_attributes.width, h = std::min(root_attributes.height, 800);
    XImage* image = XGetImage(x.get(), DefaultRootWindow(x.get()), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const std::uint32_t clear = reference_color(background);
    std::optional<std::pair<int, int>> anchor;
    for (int y = 10; y < h - int(height) && !anchor; ++y)
      for (int xx = 10; xx < w - int(width); ++xx)
        if ((XGetPixel(image, xx, y) & 0xFFFFFF) == quad_color &&
            (XGetPixel(image, xx + 99, y + 39) & 0xFFFFFF) == quad_color &&
            (XGetPixel(image, xx - 1, y) & 0xFFFFFF) == clear) {
          anchor = {xx - 10, y - 10};
          break;
        }
    XDestroyImage(image);
    if (!anchor) return std::nullopt;
    return read_back(x.get(), DefaultRootWindow(x.get()), anchor->first, anchor->second);
  };
  return stage;
}

// Each case runs in a process of its own (see run_real.sh). With multisampling the meshes
// go through a layer of their own, as on X11.
void expect_matches_on_wayland(const char* api, std::optional<std::uint32_t> multisampling) {
  if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "run by run_real.sh wayland";
  Validation validation;
  {
    auto stage = open_on_wayland(api, multisampling,
                                 std::string_view(api) == "vulkan" ? &validation : nullptr);
    ASSERT_TRUE(stage) << stage.error();
    EXPECT_EQ((*stage)->choice().plan.sample_count, multisampling.value_or(1));
    record((*stage)->renderer);
    expect_matches_software(**stage);
  }
  EXPECT_EQ(validation.errors, 0) << validation.first;
}

TEST(GpuOnWayland, VulkanMatchesSoftwareWithoutValidationErrors) {
  expect_matches_on_wayland("vulkan", std::nullopt);
}
TEST(GpuOnWayland, VulkanMultisampledMatchesSoftwareWithoutValidationErrors) {
  expect_matches_on_wayland("vulkan", 4);
}

#ifdef QUARNEL_HAVE_GLES
TEST(GpuOnWayland, GlesMatchesSoftware) {
  expect_matches_on_wayland("gles", std::nullopt);
}
TEST(GpuOnWayland, GlesMultisampledMatchesSoftware) {
  expect_matches_on_wayland("gles", 4);
}
#endif

} // namespace
} // namespace quarnel::gfx
