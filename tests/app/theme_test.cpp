/*
 * Tests the app's fixed theme and title, and the ui colour helpers they rest on. make_theme
 * returns a new shared record each time, while theme(state) hands out further references to the
 * record the state holds. The ui tests check the luminance-based choice of readable text, and that
 * custom_theme derives weak and strong shades in the right direction for a light palette.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "app/theme.hpp"
#include "platform/ui/theme.hpp"

namespace quarnel::app {
namespace {

// The title is "Quarnel - " (10 characters) followed by 7 revision characters, 17 in all, and two
// calls must return the same text.
TEST(Title, RevisionIsSevenLowercaseHexDigitsAndStable) {
  const AppState state = new_().state;
  const std::string first = title(state);
  EXPECT_EQ(first, title(state));
  // ^Quarnel - [0-9a-f]{7}$ (std::regex trips false warnings under the sanitizer build)
  const std::string prefix = "Quarnel - ";
  // ASSERT stops the test here, so the substr calls below never run on a title of the wrong
  // length.
  ASSERT_EQ(first.size(), prefix.size() + 7) << first;
  EXPECT_EQ(first.substr(0, prefix.size()), prefix);
  const std::string revision = first.substr(prefix.size());
  EXPECT_TRUE(std::all_of(revision.begin(), revision.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  })) << first;
}

// theme(state) returns shared_ptr copies of one record. The use count rises by 2 while a and b
// live and falls back once they leave the block.
TEST(Theme, CopiesShareTheOneRecord) {
  const AppState state = new_().state;
  const long before = state.theme.use_count();
  {
    auto a = theme(state);
    auto b = theme(state);
    EXPECT_EQ(a.get(), state.theme.get());
    EXPECT_EQ(b.get(), state.theme.get());
    EXPECT_EQ(state.theme.use_count(), before + 2);
  }
  EXPECT_EQ(state.theme.use_count(), before);
  EXPECT_EQ(state.theme->name, "Mirevale");
  EXPECT_EQ(scale_factor(state), 1.0);
}

// The comparisons are exact floats, so the theme must compute each channel as byte / 255.0f. The
// background alpha is 0.
TEST(Theme, AppearanceColoursAreExact) {
  const auto t = make_theme();
  EXPECT_EQ(t.use_count(), 1);
  const ui::Appearance a = ui::appearance(*t);
  EXPECT_EQ(a.background_color.r, 40.0f / 255.0f);
  EXPECT_EQ(a.background_color.g, 44.0f / 255.0f);
  EXPECT_EQ(a.background_color.b, 52.0f / 255.0f);
  EXPECT_EQ(a.background_color.a, 0.0f);
  // The appearance's text colour is opaque white, not the palette's text entry.
  EXPECT_EQ(a.text_color, (gfx::Color{1.0f, 1.0f, 1.0f, 1.0f}));
  // The default style adds nothing to the theme's own appearance.
  EXPECT_EQ(style(new_().state)(*t), a);
}

// Each of the five palette roles must equal its byte triple over 255 exactly, with alpha 0.
// SCOPED_TRACE names the role that failed.
TEST(Theme, PaletteHoldsTheFiveColoursWithAlphaZero) {
  const auto t = make_theme();
  const ui::Palette& p = t->palette;
  const struct {
    const char* role;
    gfx::Color color;
    unsigned r, g, b;
    float alpha;
  } rows[] = {
      {"background", p.background, 0x28, 0x2C, 0x34, 0.0f},
      {"text", p.text, 0xAB, 0xB2, 0xBF, 0.0f},
      {"primary", p.primary, 0x61, 0xAF, 0xEF, 0.0f},
      {"success", p.success, 0x98, 0xC3, 0x79, 0.0f},
      {"danger", p.danger, 0xE0, 0x6C, 0x75, 0.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.role);
    EXPECT_EQ(row.color.r, static_cast<float>(row.r) / 255.0f);
    EXPECT_EQ(row.color.g, static_cast<float>(row.g) / 255.0f);
    EXPECT_EQ(row.color.b, static_cast<float>(row.b) / 255.0f);
    EXPECT_EQ(row.color.a, row.alpha);
  }
}

// The extended theme is marked dark, and each base shade with a palette source is that palette
// colour unchanged.
TEST(Theme, BaseShadesAreThePaletteColours) {
  const auto t = make_theme();
  const ui::Palette& p = t->palette;
  const ui::Extended& e = t->extended;
  EXPECT_TRUE(e.is_dark);
  EXPECT_EQ(e.background.base.color, p.background);
  EXPECT_EQ(e.primary.base.color, p.primary);
  EXPECT_EQ(e.success.base.color, p.success);
  EXPECT_EQ(e.danger.base.color, p.danger);
}

// Bases taken from the palette keep its alpha 0. secondary has no palette entry, so its base is
// opaque. Weak and strong shades are always opaque. Each pair's text is black or white, never the
// palette's text colour.
TEST(Theme, BaseShadesKeepAlphaZeroEverythingElseIsOpaque) {
  const auto t = make_theme();
  const ui::Extended& e = t->extended;
  struct Named {
    const char* name;
    const ui::Family* family;
    bool base_from_palette;
  };
  const std::vector<Named> families = {{"background", &e.background, true},
                                       {"primary", &e.primary, true},
                                       {"secondary", &e.secondary, false},
                                       {"success", &e.success, true},
                                       {"danger", &e.danger, true}};
  for (const auto& f : families) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.family->base.color.a, f.base_from_palette ? 0.0f : 1.0f);
    EXPECT_EQ(f.family->weak.color.a, 1.0f);
    EXPECT_EQ(f.family->strong.color.a, 1.0f);
    for (const ui::Pair* pair : {&f.family->base, &f.family->weak, &f.family->strong}) {
      EXPECT_TRUE(pair->text == gfx::white || pair->text == gfx::black);
      EXPECT_NE(pair->text, t->palette.text);
    }
    // Derived shades are distinct from the base, so the widgets' states can be told apart.
    EXPECT_NE(f.family->weak.color, f.family->base.color);
    EXPECT_NE(f.family->strong.color, f.family->base.color);
  }
}

} // namespace
} // namespace quarnel::app

namespace quarnel::ui {
namespace {

// readable_text returns black or white by luminance alone. Yellow counts as bright and pure blue
// as dark, and alpha is ignored.
TEST(Contrast, ReadableTextFollowsLuminance) {
  struct Case {
    Color color;
    Color expected;
  };
  const std::vector<Case> cases = {
      {gfx::black, gfx::white},
      {gfx::white, gfx::black},
      {Color::from_rgb8(0x28, 0x2C, 0x34, 0.0f), gfx::white}, // alpha plays no part
      {Color::from_rgb8(0xFF, 0xFF, 0x00), gfx::black},       // yellow: bright despite blue 0
      {Color::from_rgb8(0x00, 0x00, 0xFF), gfx::white},       // blue: dark despite a full channel
      {Color::from_rgb8(0x61, 0xAF, 0xEF), gfx::black},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readable_text(c.color), c.expected)
        << c.color.r << "," << c.color.g << "," << c.color.b;
  }
  // Black against white gives 21, the largest ratio the helper can return.
  EXPECT_NEAR(contrast_ratio(gfx::black, gfx::white), 21.0f, 1e-4f);
  // Mid grey comes out near 0.216, well under its 0.5 channel value, which shows the channels are
  // linearised before weighting.
  EXPECT_NEAR(relative_luminance(Color::from_rgb8(0x80, 0x80, 0x80)), 0.2159f, 1e-3f);
}

// A light palette turns the derivation around: the theme is not dark and its text is black. Strong
// shades move away from the background and weak shades move toward it.
TEST(Derive, LightPaletteMovesShadesTheOtherWay) {
  const Palette light{.background = gfx::white,
                      .text = gfx::black,
                      .primary = Color::from_rgb8(0x33, 0x66, 0xCC),
                      .success = Color::from_rgb8(0x22, 0x99, 0x44),
                      .danger = Color::from_rgb8(0xCC, 0x33, 0x33)};
  const auto t = custom_theme("light", light);
  EXPECT_EQ(t->name, "light");
  EXPECT_FALSE(t->extended.is_dark);
  EXPECT_EQ(appearance(*t).text_color, gfx::black);
  // Strong moves away from the background: darker than the base here.
  EXPECT_LT(relative_luminance(t->extended.primary.strong.color),
            relative_luminance(light.primary));
  // Weak moves toward it: lighter.
  EXPECT_GT(relative_luminance(t->extended.primary.weak.color), relative_luminance(light.primary));
  // White already has luminance 1, so its strong shade can only be darker.
  EXPECT_LT(relative_luminance(t->extended.background.strong.color), 1.0f);
}

} // namespace
} // namespace quarnel::ui
