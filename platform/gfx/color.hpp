/*
 * A plain RGBA colour value, with construction from byte channels and three named constants.
 */
#pragma once
// An RGBA colour: four floats in 0..1, sRGB channels, not premultiplied.

namespace quarnel::gfx {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  // Divides each 0..255 channel by 255, so 255 gives 1.0 and 128 about 0.502; alpha is passed
  // through unchanged.
  static constexpr Color from_rgb8(unsigned r, unsigned g, unsigned b, float a = 1.0f) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
            static_cast<float>(b) / 255.0f, a};
  }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color black{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color white{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color transparent{0.0f, 0.0f, 0.0f, 0.0f};

} // namespace quarnel::gfx
