#pragma once
// WindowState: the runner task's record of its window (size, scale, projection, pointer,
// modifiers, title, theme and appearance), its geometry arithmetic, and synchronize, which
// brings it and the window in line with the application after an update step.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/gfx/color.hpp"
#include "platform/gfx/compositor.hpp"
#include "platform/gfx/geometry.hpp"
#include "platform/ui/event.hpp"
#include "platform/winsys/events.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::runner {

using Projection = std::array<float, 16>; // column by column

// Physical pixels to clip space: x 0..w to -1..1, y 0..h to 1..-1, depth negated.
Projection projection_for(winsys::PhysicalSize size);

// Each dimension in f64 divided by the scale, narrowed to f32.
gfx::Size logical_size_for(winsys::PhysicalSize size, double scale);

// The part of WindowState that does not depend on the application's theme type.
struct WindowRecord {
  std::string window_title;             // the title the window was last given
  double app_scale_factor = 1.0;        // the application's factor as last recorded
  winsys::PhysicalSize physical_size;   // the drawing area was last made for this
  double effective_scale = 1.0;         // window factor x app_scale_factor
  gfx::Size logical_size;               // physical_size / effective_scale
  Projection projection{};              // from physical_size
  std::uint64_t geometry_version = 0;   // +1 (wrapping) whenever the four above are remade
  std::optional<std::pair<double, double>> pointer_position; // physical, inside the window
  winsys::HeldModifiers held_modifiers; // as the last modifiers notice reported them
  gfx::Color background_color;          // every frame is cleared with it
  gfx::Color text_color;                // default text colour

  // Remakes physical_size, effective_scale, logical_size and projection; bumps the version.
  void remake_geometry(winsys::PhysicalSize size, double scale);
  // The pointer in logical pixels, or unavailable.
  ui::Cursor cursor() const;
  gfx::Viewport viewport() const;
};

template <class Theme> struct WindowState : WindowRecord {
  Theme current_theme; // shares the application's theme
};

// Builds the record at the task's start: title, app scale, theme, appearance, then the
// window's size and scale. Version 0, no pointer, no modifiers.
template <class App>
WindowState<decltype(App::theme(std::declval<const typename App::State&>()))> make_window_state(
    const typename App::State& state, const winsys::Window& window) {
  WindowState<decltype(App::theme(state))> ws;
  ws.window_title = App::title(state);
  ws.app_scale_factor = App::scale_factor(state);
  ws.current_theme = App::theme(state);
  const auto look = App::style(state)(*ws.current_theme);
  ws.background_color = look.background_color;
  ws.text_color = look.text_color;
  ws.physical_size = window.inner_size();
  ws.effective_scale = window.scale_factor() * ws.app_scale_factor;
  ws.logical_size = logical_size_for(ws.physical_size, ws.effective_scale);
  ws.projection = projection_for(ws.physical_size);
  ws.geometry_version = 0;
  return ws;
}

// After an update step: the title only when it changed, the drawing area only when the
// application's factor or the window's physical size changed, and always the theme.
template <class App, class Theme>
void synchronize(WindowState<Theme>& ws, const typename App::State& state, winsys::Window& window) {
  std::string title = App::title(state);
  if (title.size() != ws.window_title.size() || title != ws.window_title) {
    window.set_title(title);
    ws.window_title = std::move(title);
  }

  const winsys::PhysicalSize now = window.inner_size();
  const double app_factor = App::scale_factor(state);
  // A recorded NaN never equals anything, so it counts as different.
  if (!(ws.app_scale_factor == app_factor) || now.width != ws.physical_size.width ||
      now.height != ws.physical_size.height) {
    ws.remake_geometry(now, window.scale_factor() * app_factor);
    ws.app_scale_factor = app_factor;
  }

  ws.current_theme = App::theme(state);
  const auto look = App::style(state)(*ws.current_theme);
  ws.background_color = look.background_color;
  ws.text_color = look.text_color;
}

} // namespace quarnel::runner
