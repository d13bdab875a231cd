/*
 * Checks how UserInterface<int> is built from an element tree and a cache, how it takes batches of
 * events, and how it lays itself out again. Fixture supplies one font system, renderer and fake
 * clipboard, and both build and update use them. Widget state crosses a rebuild only through the
 * cache that into_cache takes from the old interface and passes to the next build. Messages the
 * widgets publish during an update are appended to a caller's vector. The returned Update holds
 * one status per event and the merged interface state.
 */
#include <gtest/gtest.h>

#include "tests/ui/fixture.hpp"

namespace quarnel::ui::testing {
namespace {

using namespace std::chrono_literals;
using UI = UserInterface<int>;

// Members initialise in declaration order, so fonts must stay above renderer, which is built from
// it.
struct Fixture {
  std::shared_ptr<text::FontSystem> fonts = test_fonts();
  gfx::Renderer renderer{fonts, text::FontSpec{}, 16.0f};
  FakeClipboard clipboard;

  // Every interface is laid out in an 800 by 600 window; the default empty cache gives every
  // widget fresh state.
  UI build(Element<int> root, InterfaceCache cache = InterfaceCache::empty()) {
    return UI::build(std::move(root), std::move(cache), renderer, {800.0f, 600.0f});
  }
  // Published messages are appended to out, so earlier contents survive an update.
  UI::Update feed(UI& ui, const std::vector<Event>& events, Cursor cursor, std::vector<int>& out) {
    return ui.update(events, cursor, renderer, clipboard, out);
  }
};

// A button labelled `label` publishing `message`, 100 wide, at the top left.
Element<int> labelled_button(const char* label, int message) {
  // The fixed width of 100 makes positions predictable: centred in 800 the button starts at (800 -
  // 100) / 2 = 350.
  auto b = button<int>(text<int>(label));
  b->on_press(message).width(Length::fixed(100.0f));
  return b;
}

// The children keep push order, so a is index 0 and b is index 1 in both tree() and layout().
Element<int> column_of(Element<int> a, Element<int> b) {
  auto c = column<int>();
  c->push(std::move(a)).push(std::move(b));
  return c;
}

// An empty cache is a single node with the default tag, null state and no children.
TEST(Interface, EmptyCacheIsOneBareNode) {
  const InterfaceCache cache = InterfaceCache::empty();
  EXPECT_EQ(cache.tree().tag, Tag{});
  EXPECT_EQ(cache.tree().state, nullptr);
  EXPECT_TRUE(cache.tree().children.empty());
}

// A held press must survive a rebuild when a button is again at index 0, even though its label and
// message change. It must be dropped when a different widget kind takes that index.
TEST(Interface, StateCarriesOverOnlyForTheSameKindInTheSamePlace) {
  Fixture f;
  std::vector<int> out;
  UI ui = f.build(column_of(labelled_button("a", 1), text<int>("t")));
  const gfx::Point inside{10.0f, 10.0f};
  // The cursor argument is also inside, so the press lands on the button and is never released in
  // this batch.
  f.feed(ui, {move_to(inside), press()}, inside, out); // held, not released
  ASSERT_TRUE(ui.tree().children[0].get<ButtonState>().pressed);

  // into_cache consumes the old interface, hence the std::move.
  UI same = f.build(column_of(labelled_button("b", 2), text<int>("u")), std::move(ui).into_cache());
  EXPECT_TRUE(same.tree().children[0].get<ButtonState>().pressed);
  // The release inside the rebuilt button completes the click with the new message.
  f.feed(same, {release()}, inside, out);
  // The click publishes 2, the rebuilt element's message, not the 1 the press started under.
  EXPECT_EQ(out, (std::vector<int>{2}));

  // Pressing again first makes the unpressed check below show state being dropped rather than
  // never set.
  f.feed(same, {press()}, inside, out);
  UI moved =
      f.build(column_of(text<int>("u"), labelled_button("b", 2)), std::move(same).into_cache());
  EXPECT_EQ(moved.tree().children[0].tag, Tag::of<Text<void>>());
  EXPECT_EQ(moved.tree().children[0].state, nullptr);
  EXPECT_FALSE(moved.tree().children[1].get<ButtonState>().pressed);
}

// Each event is hit-tested where the pointer was at that point in the batch, not at the cursor
// passed for the whole batch.
TEST(Interface, ClicksFollowThePointerWithinABatch) {
  Fixture f;
  std::vector<int> out;
  UI ui = f.build(column_of(labelled_button("a", 1), labelled_button("b", 2)));
  const gfx::Rectangle first = ui.layout().children[0].bounds;
  const gfx::Point in{first.x + 5.0f, first.y + 5.0f}, away{700.0f, 500.0f};
  // Press and release over the first button, then leave: the batch ends far away.
  const UI::Update update = f.feed(ui, {move_to(in), press(), release(), move_to(away)}, away, out);
  EXPECT_EQ(out, (std::vector<int>{1}));
  // Only the press and release are captured; the moves over the button and away are ignored.
  EXPECT_EQ(update.statuses, (std::vector<Status>{Status::Ignored, Status::Captured,
                                                  Status::Captured, Status::Ignored}));
  // Press inside, release outside: nothing.
  f.feed(ui, {move_to(in), press(), move_to(away), release()}, away, out);
  // A release away from the button publishes nothing, so out is unchanged.
  EXPECT_EQ(out, (std::vector<int>{1}));
  // A touch works as a click.
  f.feed(ui,
         {TouchEvent{touch_ev::FingerPressed{7, in}}, TouchEvent{touch_ev::FingerLifted{7, in}}},
         in, out);
  EXPECT_EQ(out, (std::vector<int>{1, 1}));
}

// Two Generic widgets each run a handler on one frame event, and the interface state merges what
// both asked of the shell.
TEST(Interface, ShellRequestsBecomeTheInterfaceState) {
  Fixture f;
  const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
  auto generic = [](std::function<Status(const Event&, Cursor, Shell<int>&)> handler) {
    return std::make_unique<Generic<int>>(gfx::Size{10, 10}, std::move(handler));
  };
  // first and second run in tree order. A null handler asks nothing of the shell.
  const struct {
    const char* name;
    std::function<Status(const Event&, Cursor, Shell<int>&)> first, second;
    InterfaceState expected;
    std::vector<int> published;
  } cases[] = {
      {"nothing asked", nullptr, nullptr, {InterfaceState::Kind::UpToDate, Redraw::None, {}}, {}},
      {"the earliest time wins",
       [&](const Event&, Cursor, Shell<int>& s) {
         s.request_redraw(t0 + 2s);
         return Status::Ignored;
       },
       [&](const Event&, Cursor, Shell<int>& s) {
         // Requests at t0 + 2s then t0 + 1s merge to the earlier t0 + 1s.
         s.request_redraw(t0 + 1s);
         return Status::Ignored;
       },
       {InterfaceState::Kind::UpToDate, Redraw::At, t0 + 1s},
       {}},
      {"the next frame beats a time",
       [&](const Event&, Cursor, Shell<int>& s) {
         s.request_redraw();
         return Status::Ignored;
       },
       [&](const Event&, Cursor, Shell<int>& s) {
         // A next-frame request outranks the timed one, so no time is kept.
         s.request_redraw(t0);
         return Status::Ignored;
       },
       {InterfaceState::Kind::UpToDate, Redraw::NextFrame, {}},
       {}},
      {"invalidated widgets make it outdated; messages keep their order",
       [&](const Event&, Cursor, Shell<int>& s) {
         s.publish(1);
         // One widget invalidating is enough to make the whole state Outdated, and messages arrive
         // in tree order, 1 then 2.
         s.invalidate_widgets();
         return Status::Captured;
       },
       [&](const Event&, Cursor, Shell<int>& s) {
         s.publish(2);
         return Status::Ignored;
       },
       {InterfaceState::Kind::Outdated, Redraw::None, {}},
       {1, 2}},
  };
  std::vector<Event> frame_event;
  frame_event.push_back(frame(t0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UI ui = f.build(column_of(generic(c.first), generic(c.second)));
    // The seed 0 shows that publications are appended after what out already holds.
    std::vector<int> out{0};
    // No cursor is given, since only the frame event matters here.
    const UI::Update update = f.feed(ui, frame_event, std::nullopt, out);
    EXPECT_EQ(update.state, c.expected);
    std::vector<int> expected{0};
    expected.insert(expected.end(), c.published.begin(), c.published.end());
    EXPECT_EQ(out, expected);
  }
}

// A relayout moves the button but keeps its pressed state: in 800 the centred button is at (800 -
// 100) / 2 = 350, in 400 at (400 - 100) / 2 = 150.
TEST(Interface, RelayoutChangesBoundsAndKeepsState) {
  Fixture f;
  auto c = column<int>();
  c->width(Length::fill()).align_items(Horizontal::Center).push(labelled_button("a", 1));
  UI ui = f.build(std::move(c));
  EXPECT_EQ(ui.layout().children[0].bounds.x, 350.0f);
  std::vector<int> out;
  // x = 360 falls inside the button's span of 350 to 450.
  f.feed(ui, {press()}, gfx::Point{360.0f, 5.0f}, out);
  ui.relayout(f.renderer, {400.0f, 300.0f});
  EXPECT_EQ(ui.bounds(), (gfx::Size{400.0f, 300.0f}));
  EXPECT_EQ(ui.layout().children[0].bounds.x, 150.0f);
  EXPECT_TRUE(ui.tree().children[0].get<ButtonState>().pressed);
}

} // namespace
} // namespace quarnel::ui::testing
