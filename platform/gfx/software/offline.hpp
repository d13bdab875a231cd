#pragma once
// Offline rendering: a frame of commands drawn whole by the software rasteriser into an
// image in memory or a PNG file (reference pictures, test tools).
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/gfx/color.hpp"
#include "platform/gfx/primitives.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::gfx::software {

// XRGB8888 pixels, rows of `stride` bytes (see PixelBuffer).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::vector<std::uint8_t> pixels;

  // The pixel at (x, y) as 0x00RRGGBB.
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const;
};

// Renders at a physical size; `scale` maps the commands' logical pixels to physical ones.
// A zero width or height gives an empty image.
Image render_image(text::FontSystem& fonts, const std::vector<Command>& commands,
                   std::uint32_t width, std::uint32_t height, double scale, Color clear);

// Writes an image as an opaque PNG; the error names the file and cairo's reason.
std::expected<void, std::string> write_png(const Image& image, const std::string& path);

std::expected<void, std::string> render_png(text::FontSystem& fonts,
                                            const std::vector<Command>& commands,
                                            std::uint32_t width, std::uint32_t height,
                                            double scale, Color clear, const std::string& path);

} // namespace quarnel::gfx::software
