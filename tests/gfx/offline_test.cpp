/*
 * Checks the offline renderer. render_image draws commands into an in-memory Image at a given size
 * and scale. render_png does the same and writes a PNG, which is read back with cairo and compared
 * pixel by pixel with the Image. Failures come back as an error value whose message names the
 * path.
 */
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstdio>
#include <filesystem>

#include "platform/gfx/software/offline.hpp"
#include "tests/gfx/raster_fixture.hpp"

namespace quarnel::gfx::software {
namespace {

TEST(Offline, PngHoldsTheRenderedImage) {
  const std::vector<Command> commands{
      QuadCommand{Quad{{2, 2, 6, 4}, {}, {}}, Color::from_rgb8(97, 175, 239)},
      TextCommand{testing::fonts().shape("Hi", {}, 8.0f), {1, 1}, 10.4f, white, {0, 0, 16, 12}}};
  const Image image = render_image(testing::fonts(), commands, 32, 24, 2.0, Color::from_rgb8(40, 44, 52, 0.0f));
  ASSERT_EQ(image.width, 32u);
  // Pixels no command touches take the clear colour's RGB, even though its alpha is 0.
  EXPECT_EQ(image.at(0, 0), 0x282C34u);
  EXPECT_EQ(image.at(10, 5), 0x61AFEFu); // (5, 2.5) logical: inside the quad at scale 2

  const std::string path =
      (std::filesystem::path(::testing::TempDir()) / "quarnel_offline_test.png").string();
  ASSERT_TRUE(render_png(testing::fonts(), commands, 32, 24, 2.0, Color::from_rgb8(40, 44, 52, 0.0f), path));
  // The file is read back through cairo, so it is checked by a separate PNG reader.
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(png), 32);
  ASSERT_EQ(cairo_image_surface_get_height(png), 24);
  const auto* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  int differing = 0;
  for (std::uint32_t y = 0; y < 24; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      std::uint32_t p;
      // cairo image data is native-endian 32-bit pixels with the top byte as alpha; only the low
      // 24 RGB bits are compared.
      std::memcpy(&p, data + y * stride + x * 4, 4);
      differing += (p & 0xFFFFFFu) != image.at(x, y);
    }
  EXPECT_EQ(differing, 0);
  cairo_surface_destroy(png);
  std::remove(path.c_str());
}

TEST(Offline, Failures) {
  // A zero width gives an image with no pixels instead of an error.
  EXPECT_EQ(render_image(testing::fonts(), {}, 0, 10, 1.0, black).pixels.size(), 0u);
  const auto empty = write_png(Image{}, "/tmp/never.png");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().find("/tmp/never.png"), std::string::npos);
  const auto unwritable =
      render_png(testing::fonts(), {}, 4, 4, 1.0, black, "/nonexistent-dir/x.png");
  ASSERT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().find("/nonexistent-dir/x.png"), std::string::npos);
}

} // namespace
} // namespace quarnel::gfx::software
