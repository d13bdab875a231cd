// The program's fixed settings, and the program run on the fake platform with them.
#include <gtest/gtest.h>

#include "app/program.hpp"
#include "tests/runner/fakes/harness.hpp"

namespace quarnel::runner {
namespace {

using namespace testing;

// Pins the window settings the program hands to the runner: an 800x600 content area placed by the
// system, with no size limits. The window is not resizable, is decorated and opaque, and is shown
// at start. A close request ends the run.
TEST(ProgramSettings, TheOneWindow) {
  const RunnerSettings settings = app::runner_settings();
  const WindowSettings& w = settings.window;
  EXPECT_EQ(w.content_size.width, 800.0f);
  EXPECT_EQ(w.content_size.height, 600.0f);
  EXPECT_TRUE(std::holds_alternative<placement::SystemChosen>(w.placement));
  EXPECT_FALSE(w.minimum_size);
  EXPECT_FALSE(w.maximum_size);
  EXPECT_TRUE(w.show_at_start);
  EXPECT_FALSE(w.user_resizable);
  EXPECT_TRUE(w.decorated);
  EXPECT_FALSE(w.transparent_surface);
  EXPECT_EQ(w.stacking, WindowStacking::Ordinary);
  EXPECT_FALSE(w.icon_image);
  EXPECT_TRUE(w.close_request_ends_run);
  EXPECT_EQ(w.desktop_app_id, "");
  EXPECT_TRUE(settings.fonts.empty());
}

// Used both on the declared settings and on what reached the first graphics candidate during a
// real run, so the two must agree.
void expect_program_renderer(const RendererSettings& r) {
  EXPECT_EQ(r.base_font.family, (std::variant<text::GenericFamily, std::string>(text::GenericFamily::SansSerif)));
  EXPECT_EQ(r.base_font.weight, 400);
  EXPECT_EQ(r.base_font.stretch, text::Stretch::Normal);
  EXPECT_EQ(r.base_font.style, text::Style::Normal);
  EXPECT_EQ(r.base_text_size, 16.0f);
  EXPECT_FALSE(r.multisampling) << "antialiasing off";
}

TEST(ProgramSettings, TheRenderer) { expect_program_renderer(app::renderer_settings()); }

// What reaches the window system and the graphics when the program runs.
TEST(Program, RunsItsApplicationWithItsSettings) {
  Harness h;
  // Real fonts let the program's own view be laid out, so the presented frame carries text.
  // close() ends the script so that run_program returns.
  h.real_fonts = true;
  h.close();
  ASSERT_TRUE(app::run_program(h.platform()));
  const winsys::WindowRequest& r = h.window->request;
  EXPECT_EQ(r.title.substr(0, 10), "Quarnel - ");
  EXPECT_EQ(r.content_size, (winsys::LogicalSize{800.0, 600.0}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.position));
  EXPECT_FALSE(r.resizable);
  EXPECT_EQ(r.buttons, (winsys::WindowButtons{true, true, false}));
  EXPECT_TRUE(r.decorations);
  // The window is requested hidden; the task then shows it once, which the set_visible check below
  // confirms.
  EXPECT_FALSE(r.visible);
  EXPECT_EQ(r.wayland_app_id, "");
  EXPECT_EQ(h.window->set_visible, std::vector<bool>{true}) << "shown by the task";
  EXPECT_EQ(h.loop->exit_code, 0) << "the close request ended the run";
  // Only one set of graphics settings was recorded, the GPU one; the settings it received are
  // checked against the program's renderer settings.
  ASSERT_EQ(h.gpu_settings.size(), 1u) << "the GPU is tried first";
  expect_program_renderer(h.gpu_settings[0]);
  ASSERT_EQ(h.compositor->presents.size(), 1u);
  EXPECT_FALSE(h.compositor->presents[0].texts.empty()) << "the real view was drawn";
}

} // namespace
} // namespace quarnel::runner
