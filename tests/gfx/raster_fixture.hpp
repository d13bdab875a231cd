/*
 * Gives the raster tests one FontSystem, built on first use from a sans font and an emoji font at
 * fixed system paths and shared by every caller. Frame is a zero-filled buffer with four bytes per
 * pixel and no row padding, and buffer() hands the Rasterizer a view of its pixels.
 */
#pragma once
// A small XRGB frame to draw into, and the fonts the raster tests use.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/software/rasterizer.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::gfx::software::testing {

inline const std::string sans_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string emoji_font = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

inline text::FontSystem& fonts() {
  static const std::shared_ptr<text::FontSystem> system = [] {
    const std::string files[] = {sans_font, emoji_font};
    return text::FontSystem::create_with_files(files);
  }();
  return *system;
}

struct Frame {
  std::uint32_t width, height, stride;
  std::vector<std::uint8_t> pixels;

  Frame(std::uint32_t w, std::uint32_t h) : width(w), height(h), stride(w * 4), pixels(std::size_t(w) * h * 4, 0) {}

  // The view points into pixels, so it stays valid only while this Frame lives and is not
  // reassigned.
  PixelBuffer buffer() { return {pixels.data(), width, height, stride}; }

  // 0xRRGGBB
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
    std::uint32_t p;
    // Reads the pixel as one native-endian 32-bit word and drops the top byte; there is no bounds
    // check, so x and y must be inside.
    std::memcpy(&p, pixels.data() + std::size_t(y) * stride + std::size_t(x) * 4, 4);
    return p & 0xFFFFFFu;
  }
  void fill(std::uint32_t rgb) {
    // Writes the whole word, including the top byte, to every pixel.
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &rgb, 4);
  }
};

inline int red(std::uint32_t p) { return int(p >> 16) & 0xFF; }
inline int green(std::uint32_t p) { return int(p >> 8) & 0xFF; }
inline int blue(std::uint32_t p) { return int(p) & 0xFF; }

// Within `tolerance` per channel.
inline bool near(std::uint32_t a, std::uint32_t b, int tolerance = 2) {
  // At the default tolerance of 2, near(0x102030, 0x122E30) holds, because the channels differ by
  // 2, 2 and 0.
  return std::abs(red(a) - red(b)) <= tolerance && std::abs(green(a) - green(b)) <= tolerance &&
         std::abs(blue(a) - blue(b)) <= tolerance;
}

} // namespace quarnel::gfx::software::testing
