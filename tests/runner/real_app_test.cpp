// The runner with the program's own application and widgets, over the fake platform:
// clicking into the search box and typing, then switching tabs.
#include <gtest/gtest.h>

#include <algorithm>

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

} // namespace
} // namespace quarnel::runner
