/*
 * Checks the two steps that turn WindowSettings into a winsys window request. centre_on_monitor
 * places a logical 800x600 window in the middle of a monitor given in physical pixels, rounding
 * halves away from zero and clamping to the int32 range. build_window_request copies the settings
 * into request fields and picks a position from the placement and an optional monitor. The tables
 * fix which placement, icon and stacking inputs reach the request.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/runner/window_request.hpp"

namespace quarnel::runner {
namespace {

using winsys::MonitorInfo;
using winsys::PhysicalPosition;

TEST(CentreOnMonitor, Table) {
  struct Case {
    MonitorInfo monitor;
    PhysicalPosition expected;
  };
  // These limits drive the saturation rows: a centre past the int32 range is expected to come back
  // clamped to them rather than wrapping.
  constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
  // Each row is monitor origin, physical size and scale factor, then the expected top-left. At
  // scale 2.0 the window becomes 1600x1200, so (3840-1600)/2 = 1120 and (2160-1200)/2 = 480. An
  // offset monitor adds its origin: 1920 + (2560-800)/2 = 2800. The last row scales 800 by 1e7, so
  // (1-8e9)/2 falls below int32 and saturates.
  const Case cases[] = {
      {{{0, 0}, {1920, 1080}, 1.0}, {560, 240}},
      {{{0, 0}, {3840, 2160}, 2.0}, {1120, 480}},
      {{{0, 0}, {2880, 1800}, 1.5}, {840, 450}},
      {{{1920, 0}, {2560, 1440}, 1.0}, {2800, 420}},
      {{{0, 0}, {1367, 768}, 1.0}, {284, 84}},   // 283.5 goes up
      {{{0, 0}, {1, 1}, 1.0}, {-400, -300}},     // -399.5 and -299.5 go away from zero
      // Saturation: a huge monitor far out, and one far out to the other side.
      {{{i32max - 10, 0}, {4294967295u, 600}, 1.0}, {i32max, 0}},
      {{{i32min + 10, i32min}, {1, 1}, 1.0}, {i32min, i32min}},
      {{{0, 0}, {1, 1}, 1e7}, {i32min, i32min}},
  };
  for (const Case& c : cases) {
    // Every row uses the same logical window size, and the streamed text names the monitor of a
    // failing row.
    EXPECT_EQ(centre_on_monitor(c.monitor, {800.0f, 600.0f}), c.expected)
        << c.monitor.position.x << "," << c.monitor.position.y << " " << c.monitor.size.width << "x"
        << c.monitor.size.height << " @" << c.monitor.scale_factor;
  }
}

TEST(BuildWindowRequest, DefaultsOfThisProgram) {
  const WindowSettings settings; // the values app_main uses
  const auto r = build_window_request(settings, "Quarnel - abcdef0", std::nullopt);
  EXPECT_EQ(r.title, "Quarnel - abcdef0");
  EXPECT_EQ(r.content_size, (winsys::LogicalSize{800.0, 600.0}));
  // monostate is the no-position alternative, the same one SystemChosen produces in Placement.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.position));
  EXPECT_FALSE(r.min_content_size || r.max_content_size);
  EXPECT_FALSE(r.resizable);
  // The third flag follows user_resizable, and FieldsFollowTheSettings sees it turn true.
  EXPECT_EQ(r.buttons, (winsys::WindowButtons{true, true, false}));
  EXPECT_TRUE(r.decorations);
  EXPECT_FALSE(r.transparent);
  EXPECT_EQ(r.level, winsys::WindowLevel::Normal);
  EXPECT_FALSE(r.icon);
  EXPECT_FALSE(r.visible) << "the window is created hidden although show_at_start is set";
  // With default settings all three identity names are empty; FieldsFollowTheSettings fills them
  // from desktop_app_id.
  EXPECT_EQ(r.x11_instance_name, "");
  EXPECT_EQ(r.x11_class_name, "");
  EXPECT_EQ(r.wayland_app_id, "");
  EXPECT_FALSE(r.maximized || r.fullscreen || r.has_parent || r.blur || r.x11_override_redirect || r.x11_embedded);
  EXPECT_FALSE(r.resize_increments || r.preferred_theme || r.activation_token);
}

TEST(BuildWindowRequest, FieldsFollowTheSettings) {
  WindowSettings s;
  s.user_resizable = true;
  s.minimum_size = LogicalExtent{100.5f, 50.0f};
  s.maximum_size = LogicalExtent{1000.0f, 900.0f};
  s.decorated = false;
  s.transparent_surface = true;
  s.desktop_app_id = "org.example.quarnel";
  const auto r = build_window_request(s, "t", std::nullopt);
  EXPECT_TRUE(r.resizable);
  EXPECT_EQ(r.buttons, (winsys::WindowButtons{true, true, true}));
  EXPECT_EQ(r.min_content_size, (winsys::LogicalSize{100.5, 50.0}));
  EXPECT_EQ(r.max_content_size, (winsys::LogicalSize{1000.0, 900.0}));
  EXPECT_FALSE(r.decorations);
  EXPECT_TRUE(r.transparent);
  // One desktop_app_id feeds the X11 instance name, the X11 class name and the Wayland app id
  // alike.
  EXPECT_EQ(r.x11_instance_name, "org.example.quarnel");
  EXPECT_EQ(r.x11_class_name, "org.example.quarnel");
  EXPECT_EQ(r.wayland_app_id, "org.example.quarnel");
}

TEST(BuildWindowRequest, Placement) {
  const MonitorInfo monitor{{0, 0}, {1920, 1080}, 1.0};
  WindowSettings s;
  s.placement = placement::Centred{};
  // Centred with a known monitor gives a physical position of (1920-800)/2 and (1080-600)/2,
  // matching the first row of the centring table.
  EXPECT_EQ(std::get<PhysicalPosition>(build_window_request(s, "t", monitor).position), (PhysicalPosition{560, 240}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(build_window_request(s, "t", std::nullopt).position))
      << "Centred without a monitor (Wayland, failed query) requests no position";
  // AtPoint is passed through as a logical position, with fractional and negative values unchanged
  // and the monitor unused.
  s.placement = placement::AtPoint{12.5f, -3.0f};
  EXPECT_EQ(std::get<winsys::LogicalPosition>(build_window_request(s, "t", monitor).position),
            (winsys::LogicalPosition{12.5, -3.0}));
  s.placement = placement::SystemChosen{};
  EXPECT_TRUE(std::holds_alternative<std::monostate>(build_window_request(s, "t", monitor).position));
}

TEST(BuildWindowRequest, IconOnlyWhenUsable) {
  struct Case {
    std::size_t bytes;
    std::uint32_t w, h;
    bool usable;
  };
  // An icon is kept only when the byte count equals width x height x 4. A 2x2 icon needs 16 bytes,
  // so 10 and 12 fail, and 4x2 needs 32. A 0x0 icon with no bytes passes the same rule, since 0 =
  // 0.
  const Case cases[] = {{16, 2, 2, true}, {10, 2, 2, false}, {12, 2, 2, false}, {16, 4, 2, false}, {0, 0, 0, true}};
  for (const Case& c : cases) {
    WindowSettings s;
    s.icon_image = WindowIcon{std::vector<std::uint8_t>(c.bytes, 0x7f), c.w, c.h};
    const auto r = build_window_request(s, "t", std::nullopt);
    EXPECT_EQ(r.icon.has_value(), c.usable) << c.bytes << " bytes for " << c.w << "x" << c.h;
    if (c.usable) {
      EXPECT_EQ(r.icon->rgba.size(), c.bytes);
    }
  }
}

TEST(BuildWindowRequest, Stacking) {
  const std::pair<WindowStacking, winsys::WindowLevel> cases[] = {
      {WindowStacking::Ordinary, winsys::WindowLevel::Normal},
      {WindowStacking::KeepBelow, winsys::WindowLevel::AlwaysOnBottom},
      {WindowStacking::KeepAbove, winsys::WindowLevel::AlwaysOnTop},
  };
  for (auto [stacking, level] : cases) {
    WindowSettings s;
    s.stacking = stacking;
    EXPECT_EQ(build_window_request(s, "t", std::nullopt).level, level);
  }
}

} // namespace
} // namespace quarnel::runner
