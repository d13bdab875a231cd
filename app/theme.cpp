/*
 * Supplies the window-level callbacks: a title from the build revision, one "Mirevale" theme built
 * from a fixed palette, the default style and a scale of 1.0. Only theme reads the state. new_
 * calls make_theme once, and theme hands out further shared references to that record.
 */
#include "app/theme.hpp"

#include "app/state.hpp"
#include "quarnel/revision.hpp"

namespace quarnel::app {

std::string title(const AppState&) {
  return std::string("Quarnel - ") + build_revision;
}

ui::Palette mirevale_palette() {
  using gfx::Color;
  return {
      .background = Color::from_rgb8(0x28, 0x2C, 0x34, 0.0f),
      .text = Color::from_rgb8(0xAB, 0xB2, 0xBF, 0.0f),
      .primary = Color::from_rgb8(0x61, 0xAF, 0xEF, 0.0f),
      .success = Color::from_rgb8(0x98, 0xC3, 0x79, 0.0f),
      .danger = Color::from_rgb8(0xE0, 0x6C, 0x75, 0.0f),
  };
}

std::shared_ptr<const ui::Theme> make_theme() {
  return ui::custom_theme("Mirevale", mirevale_palette());
}

std::shared_ptr<const ui::Theme> theme(const AppState& state) {
  return state.theme;
}

ui::Style style(const AppState&) {
  return ui::default_style();
}

double scale_factor(const AppState&) {
  return 1.0;
}

} // namespace quarnel::app
