#pragma once
// Colour themes: a five-colour palette, the shade families derived from it once, and the
// window appearance (background and default text colour) that a theme gives.
//
// A theme record is immutable and shared by std::shared_ptr<const Theme> (atomic count);
// build it with custom_theme().
#include <memory>
#include <string>

#include "platform/gfx/color.hpp"

namespace quarnel::ui {

using Color = gfx::Color;

// The five colours a theme is built from. Alphas are kept as given (they may be 0.0).
struct Palette {
  Color background;
  Color text;
  Color primary;
  Color success;
  Color danger;
  friend bool operator==(const Palette&, const Palette&) = default;
};

// A shade and the text colour that reads on it (always opaque white or opaque black).
struct Pair {
  Color color;
  Color text;
  friend bool operator==(const Pair&, const Pair&) = default;
};

// One family of shades. For background, primary, success and danger `base` is the palette
// colour unchanged (alpha included); `weak` and `strong` are always opaque.
// `weak` lies closer to the background, `strong` stands further out from it.
struct Family {
  Pair base;
  Pair weak;
  Pair strong;
  friend bool operator==(const Family&, const Family&) = default;
};

// Every shade the widgets take their colours from.
struct Extended {
  Family background; // base: window/search box fill; strong: idle border, placeholder
  Family primary;    // base: hovered button; strong: button fill, focused border; weak: selection
  Family secondary;  // neutral shades mixed from background and text; all opaque
  Family success;
  Family danger;
  // `is_dark`: the background is darker than the text; decides which way shades move.
  bool is_dark = true;
  friend bool operator==(const Extended&, const Extended&) = default;
};

// Derives all shade families from a palette. Pure; call it once per theme.
Extended derive_extended(const Palette& palette);

struct Theme {
  std::string name;
  Palette palette;
  Extended extended; // derived from `palette` when the record is built, never recomputed
};

// Builds a new shared, immutable theme record (use_count 1) with its shades derived.
std::shared_ptr<const Theme> custom_theme(std::string name, const Palette& palette);

// The colours of a whole window under a theme.
struct Appearance {
  Color background_color; // the window's clear colour: the background's base shade
  Color text_color;       // text where a widget sets no colour: paired with background.base
  friend bool operator==(const Appearance&, const Appearance&) = default;
};

// The theme's own appearance.
Appearance appearance(const Theme& theme);

// An application's style: how the window's appearance is taken from the theme. The default
// style adds nothing to the theme's own appearance.
struct Style {
  Appearance (*resolve)(const Theme&) = &appearance;
  Appearance operator()(const Theme& theme) const { return resolve(theme); }
};

inline Style default_style() {
  return Style{};
}

// WCAG 2 relative luminance of a colour's sRGB channels (alpha ignored), 0..1.
float relative_luminance(const Color& color);
// WCAG 2 contrast ratio of two colours (alpha ignored), 1..21.
float contrast_ratio(const Color& a, const Color& b);
// Opaque white or opaque black, whichever contrasts more with `color` (white on a tie).
Color readable_text(const Color& color);

} // namespace quarnel::ui
