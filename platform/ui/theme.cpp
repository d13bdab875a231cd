#include "platform/ui/theme.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarnel::ui {
namespace {

// How far the derived shades move. Mixes are linear in sRGB channels, which keeps them
// cheap and predictable; the text colours are chosen by real (linear-light) contrast.
constexpr float accent_weak_toward_background = 0.4f;
constexpr float accent_strong_away = 0.1f;
constexpr float background_weak_toward_text = 0.15f;
constexpr float background_strong_toward_text = 0.4f;
constexpr float secondary_weak = 0.1f;
constexpr float secondary_base = 0.2f;
constexpr float secondary_strong = 0.3f;

float linear_channel(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// An opaque colour `t` of the way from `a` to `b`.
Color mix(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f};
}

Pair pair(const Color& color) {
  return {color, readable_text(color)};
}

// An accent family: base is the colour itself; weak fades toward the background; strong
// moves away from it (lighter in a dark theme, darker in a light one).
Family accent(const Color& color, const Color& background, bool is_dark) {
  const Color away = is_dark ? gfx::white : gfx::black;
  return {pair(color), pair(mix(color, background, accent_weak_toward_background)),
          pair(mix(color, away, accent_strong_away))};
}

} // namespace

float relative_luminance(const Color& c) {
  return 0.2126f * linear_channel(c.r) + 0.7152f * linear_channel(c.g) +
         0.0722f * linear_channel(c.b);
}

float contrast_ratio(const Color& a, const Color& b) {
  const float la = relative_luminance(a);
  const float lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color readable_text(const Color& color) {
  return contrast_ratio(color, gfx::white) >= contrast_ratio(color, gfx::black) ? gfx::white
                                                                                : gfx::black;
}

Extended derive_extended(const Palette& p) {
  Extended e;
  e.is_dark = relative_luminance(p.background) < relative_luminance(p.text);
  e.background = {pair(p.background), pair(mix(p.background, p.text, background_weak_toward_text)),
                  pair(mix(p.background, p.text, background_strong_toward_text))};
  e.primary = accent(p.primary, p.background, e.is_dark);
  e.secondary = {pair(mix(p.background, p.text, secondary_base)),
                 pair(mix(p.background, p.text, secondary_weak)),
                 pair(mix(p.background, p.text, secondary_strong))};
  e.success = accent(p.success, p.background, e.is_dark);
  e.danger = accent(p.danger, p.background, e.is_dark);
  return e;
}

std::shared_ptr<const Theme> custom_theme(std::string name, const Palette& palette) {
  return std::make_shared<const Theme>(Theme{std::move(name), palette, derive_extended(palette)});
}

Appearance appearance(const Theme& theme) {
  return {theme.extended.background.base.color, theme.extended.background.base.text};
}

} // namespace quarnel::ui
