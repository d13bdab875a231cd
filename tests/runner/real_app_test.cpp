// The runner with the program's own application and widgets, over the fake platform:
// clicking into the search box and typing, then switching tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/runner/fakes/harness.hpp"
#include "tests/runner/fakes/real_app.hpp"

namespace quarnel::runner {
namespace {

using namespace testing;
namespace we = winsys::we;

std::vector<winsys::LoopEvent> click_at(gfx::Point p) {
  return {window_event(we::CursorMoved{p.x, p.y}),
          window_event(we::MouseInput{winsys::ElementState::Pressed, {winsys::MouseButton::Kind::Left, 0}}),
          window_event(we::MouseInput{winsys::ElementState::Released, {winsys::MouseButton::Kind::Left, 0}})};
}

std::size_t count(const std::vector<std::string>& texts, const std::string& t) {
  return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), t));
}

TEST(RealApplication, TypingAndSwitchingTabs) {
  const auto search = locate_text("0");
  const auto settings = locate_text("Settings");
  const auto content = locate_text("Content");
  ASSERT_TRUE(search && settings && content) << "the initial view draws the search text and both tab labels";

  Harness h;
  h.real_fonts = true;
  std::vector<std::string> after_typing, after_settings;
  auto last_texts = [&](std::vector<std::string>& into) {
    return [&](WindowCalls&) { into = h.compositor->presents.back().texts; };
  };
  h.then(click_at(*search))
      .then({key_press("a"), key_press("b"), key_press("c")})
      .then({})
      .then(click_at(*settings), last_texts(after_typing))
      .then({})
      .then(click_at(*content), last_texts(after_settings))
      .then({})
      .close();
  ASSERT_TRUE(h.run<QuarnelApp>());

  EXPECT_EQ(count(after_typing, "0abc"), 1u);
  EXPECT_EQ(count(after_settings, "Settings"), 2u) << "the tab label and the Settings tab's text";
  EXPECT_EQ(count(after_settings, "0abc"), 0u);
  const auto& final_texts = h.compositor->presents.back().texts;
  EXPECT_EQ(count(final_texts, "0abc"), 1u) << "the search box keeps the typed text across the tab switch";
  EXPECT_TRUE(h.window->set_title.empty());
  EXPECT_EQ(h.window->request.title.substr(0, 10), "Quarnel - ");
}

// The widgets read the runner's clock: two clicks at one place in separate wake-ups are a
// double click (the word is selected and typing replaces it) when the clock says they
// came quickly, and two single clicks when it says they did not.
TEST(RealApplication, WidgetsReadTheRunnersClock) {
  using namespace std::chrono_literals;
  const auto search = locate_text("0");
  ASSERT_TRUE(search) << "the initial view draws the search text";
  for (const auto step : {0ms, 1000ms}) {
    SCOPED_TRACE(step.count());
    Harness h;
    h.real_fonts = true;
    const auto t0 = winsys::Clock::now();
    for (int i = 0; i < 100; ++i) h.clock.push_back(t0 + i * step);
    h.then(click_at(*search)).then(click_at(*search)).then({key_press("X")}).then({}).close();
    ASSERT_TRUE(h.run<QuarnelApp>());
    const auto& texts = h.compositor->presents.back().texts;
    if (step == 0ms) {
      EXPECT_EQ(count(texts, "X"), 1u);
    } else {
      EXPECT_EQ(count(texts, "X"), 0u);
      EXPECT_EQ(count(texts, "0X") + count(texts, "X0"), 1u);
    }
  }
}

} // namespace
} // namespace quarnel::runner
