/*
 * Draws a whole command list into an in-memory RGB24 image with the software rasteriser, and can
 * save that image as a PNG through cairo. render_image takes its row stride from cairo, so
 * write_png can wrap the same bytes in a cairo surface without copying them. render_png simply
 * chains the two calls.
 */
#include "platform/gfx/software/offline.hpp"

#include <cairo.h>

#include <cassert>
#include <cstring>

#include "platform/gfx/software/rasterizer.hpp"

namespace quarnel::gfx::software {

std::uint32_t Image::at(std::uint32_t x, std::uint32_t y) const {
  assert(x < width && y < height);
  std::uint32_t pixel;
  std::memcpy(&pixel, pixels.data() + std::size_t(y) * stride + std::size_t(x) * 4, 4);
  // The top byte is unused in cairo's RGB24 layout and is masked off, so callers compare colour
  // only.
  return pixel & 0x00FFFFFFu;
}

Image render_image(text::FontSystem& fonts, const std::vector<Command>& commands,
                   std::uint32_t width, std::uint32_t height, double scale, Color clear) {
  if (width == 0 || height == 0) return {};
  // Rows use cairo's stride rather than width*4, so the buffer matches the surface that write_png
  // creates. The pixels are zeroed before drawing starts.
  Image image{width, height,
              static_cast<std::uint32_t>(cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, int(width))),
              {}};
  image.pixels.assign(std::size_t(image.stride) * height, 0);
  draw_full(fonts, commands, clear, scale, {image.pixels.data(), width, height, image.stride});
  return image;
}

std::expected<void, std::string> write_png(const Image& image, const std::string& path) {
  if (image.width == 0 || image.height == 0) return std::unexpected(path + ": empty image");
  // cairo only reads the pixels here.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<std::uint8_t*>(image.pixels.data()), CAIRO_FORMAT_RGB24, int(image.width),
      int(image.height), int(image.stride));
  // If the surface could not be made, its own status becomes the error and nothing is written.
  const cairo_status_t status = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS
                                    ? cairo_surface_write_to_png(surface, path.c_str())
                                    : cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    return std::unexpected(path + ": " + cairo_status_to_string(status));
  return {};
}

std::expected<void, std::string> render_png(text::FontSystem& fonts,
                                            const std::vector<Command>& commands,
                                            std::uint32_t width, std::uint32_t height,
                                            double scale, Color clear, const std::string& path) {
  // A zero width or height gives an empty image, which write_png reports as an error naming the
  // file.
  return write_png(render_image(fonts, commands, width, height, scale, clear), path);
}

} // namespace quarnel::gfx::software
