/*
 * Checks render_view_image by sampling pixels. Each case changes a default RenderRequest, renders
 * it with the test fonts, checks that the image is 800x600 times the request's scale, and compares
 * chosen points to theme colours within a small tolerance. A separate test checks that an unknown
 * key name fails with an error that names the key.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/theme.hpp"
#include "platform/ui/theme.hpp"
#include "tests/ui/fixture.hpp"
#include "tools/render_view/render.hpp"

namespace quarnel::tools {
namespace {

// Packs a colour's float channels into 0xRRGGBB, rounding each channel times 255, so theme colours
// can be compared with pixels read by at() and with hex literals.
std::uint32_t rgb(const gfx::Color& c) {
  auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)); };
  return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Within two steps per channel.
bool close(std::uint32_t a, std::uint32_t b) {
  // Checks the blue, green and red bytes in turn; for example 0x282C34 and 0x292E34 pass, since
  // 0x28 against 0x29 and 0x2C against 0x2E differ by at most 2.
  for (int shift : {0, 8, 16}) {
    const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(x - y) > 2) return false;
  }
  return true;
}

TEST(RenderView, PicturesTheViewAsTheWindowShowsIt) {
  const auto theme = app::make_theme();
  const std::uint32_t background = 0x282C34; // the palette's background bytes
  const std::uint32_t button = rgb(theme->extended.primary.strong.color);
  const std::uint32_t focused_border = rgb(theme->extended.primary.strong.color);
  const auto fonts = ui::testing::test_fonts();
  // Builds a default RenderRequest and lets a case alter only the fields it needs.
  const auto with = [](auto change) {
    RenderRequest r;
    change(r);
    return r;
  };

  const struct {
    const char* name;
    RenderRequest request;
    std::vector<std::pair<gfx::Point, std::uint32_t>> pixels;
  } cases[] = {
      {"initial state",
       {},
       {{{5, 5}, background},
        {{265, 135}, button},
        {{535, 165}, button},
        {{400, 150}, background},
        {{545, 200}, background}}},
      {"hovered button shows the window through its fill",
       with([](RenderRequest& r) {
         // The pointer rests over the first tab button, which runs from 260 to 390 across, so at
         // 265,135 its fill no longer shows the button colour, while the second button at 535
         // keeps it.
         r.pointer = gfx::Point{300, 150};
       }),
       {{{265, 135}, background}, {{535, 135}, button}}},
      {"focused search box",
       with([](RenderRequest& r) {
         // A click at 400,196 lands in the search box and focuses it, so its border at 250,200
         // takes the focus colour.
         r.actions = {{Action::Kind::Click, {400, 196}, {}}};
       }),
       {{{250, 200}, focused_border}}},
      {"settings has no search box",
       with([](RenderRequest& r) { r.tab = app::Tab::Settings; }),
       {{{250, 200}, background}, {{265, 135}, button}}},
      {"twice the scale",
       with([](RenderRequest& r) { r.scale = 2.0; }),
       {{{530, 270}, button}, {{10, 10}, background}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = render_view_image(c.request, fonts);
    ASSERT_TRUE(image) << image.error();
    // The image is 800x600 logical pixels times the scale, for example 1600x1200 at scale 2.
    EXPECT_EQ(image->width, static_cast<std::uint32_t>(800 * c.request.scale));
    EXPECT_EQ(image->height, static_cast<std::uint32_t>(600 * c.request.scale));
    for (const auto& [p, expected] : c.pixels) {
      const std::uint32_t got =
          image->at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
      // Uses close() rather than equality, so a difference of up to two steps per channel still
      // passes.
      EXPECT_TRUE(close(got, expected))
          << "at " << p.x << "," << p.y << std::hex << ": 0x" << got << " want 0x" << expected;
    }
  }
}

TEST(RenderView, UnknownKeyIsAnError) {
  RenderRequest request;
  // An action of kind Key carries its name in the text field, and Hyper is not one of the names
  // render_view accepts.
  request.actions.push_back({Action::Kind::Key, {}, "Hyper"});
  const auto image = render_view_image(request, ui::testing::test_fonts());
  ASSERT_FALSE(image);
  // The error has to mention the rejected name, so a caller can tell which key failed.
  EXPECT_NE(image.error().find("Hyper"), std::string::npos);
}

} // namespace
} // namespace quarnel::tools
