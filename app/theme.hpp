#pragma once
// The window title, the custom colour theme "Mirevale", the style and the scale factor.
#include <memory>
#include <string>

#include "platform/ui/theme.hpp"

namespace quarnel::app {

struct AppState;

// "Quarnel - " followed by the seven-digit build revision. Ignores the state.
std::string title(const AppState& state);

// Builds the theme record: name "Mirevale", its palette and the derived shades.
// Returns the only reference to it (use_count 1).
std::shared_ptr<const ui::Theme> make_theme();

// A further reference to the state's theme; never builds another record.
std::shared_ptr<const ui::Theme> theme(const AppState& state);

// The default application style: the appearance is the theme's own.
ui::Style style(const AppState& state);

// Always 1.0.
double scale_factor(const AppState& state);

// The palette "Mirevale" is built from (all alphas 0.0).
ui::Palette mirevale_palette();

} // namespace quarnel::app
