#pragma once
// A small application table and a fake widget interface for driving the runner. The fake
// interface records what it is fed and reacts like the real widgets would: a key press
// with text publishes the new input, a left-button press publishes SwitchTab. What it
// reports (batch and frame states, mouse interactions, messages published on a frame) is
// scripted through the World. Both write their calls into the World's trace.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/clipboard.hpp"
#include "platform/gfx/renderer.hpp"
#include "platform/ui/event.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/user_interface.hpp"
#include "tests/runner/fakes/fake_platform.hpp"

namespace quarnel::runner::testing {

struct InputChanged {
  std::string text;
  friend bool operator==(const InputChanged&, const InputChanged&) = default;
};
struct SwitchTab {
  int tab = 0;
  friend bool operator==(const SwitchTab&, const SwitchTab&) = default;
};
using Msg = std::variant<InputChanged, SwitchTab>;

// What the test application and the fake interface saw; one per test.
struct World {
  ReleaseLog log = std::make_shared<std::vector<std::string>>();
  Trace trace = std::make_shared<std::vector<std::string>>();
  std::string title = "Test - 0000000";
  double app_scale = 1.0;
  int title_calls = 0;
  int theme_calls = 0;
  int view_calls = 0;
  int builds = 0;
  std::vector<gfx::Size> build_bounds;
  std::vector<gfx::Size> relayouts;
  int into_cache = 0;
  std::vector<std::vector<ui::Event>> feeds; // every feeding, frames included
  std::vector<ui::Cursor> feed_cursors;
  std::vector<Msg> applied;                 // messages given to update, in order
  int draws = 0;
  ui::InterfaceState batch_state;           // what a batch feeding reports
  std::deque<ui::InterfaceState> frame_states; // what frame feedings report, then up to date
  std::deque<ui::MouseInteraction> interactions; // what draws report, then the last again
  ui::MouseInteraction interaction = ui::MouseInteraction::Idle;
  std::vector<Msg> publish_on_frame;        // what the next frame feeding publishes
  std::vector<std::optional<std::string>> clipboard_reads; // one per batch feeding

  std::size_t batch_feeds() const;
};
World& world();
void reset_world();

// "InputChanged(0a)", "SwitchTab(1)".
std::string describe(const Msg& message);

struct StateToken {
  ReleaseLog log;
  StateToken(ReleaseLog l) : log(std::move(l)) {}
  StateToken(StateToken&& o) noexcept : log(std::move(o.log)) {}
  StateToken& operator=(StateToken&& o) noexcept { log = std::move(o.log); return *this; }
  ~StateToken() { if (log) log->push_back("state"); }
};

struct TestState {
  std::shared_ptr<const ui::Theme> theme;
  std::string input = "0";
  int tab = 0;
  StateToken token;
};

struct TestCommand {};
struct TestSubscriptions {};

// What view() gives: the state it was made from.
struct TestTree {
  std::string input;
  int tab = 0;
};

struct FakeCache {
  static FakeCache empty(std::function<winsys::Instant()> now) { return {0, std::move(now)}; }
  int generation = 0; // how many interfaces this state lived through
  std::function<winsys::Instant()> now; // the clock the runner gives the widgets
};

class FakeInterface {
public:
  static FakeInterface build(TestTree tree, FakeCache cache, gfx::Renderer& renderer, gfx::Size bounds);
  FakeInterface(FakeInterface&& o) noexcept
      : tree_(std::move(o.tree_)), cache_(o.cache_), live_(std::exchange(o.live_, false)) {}
  FakeInterface& operator=(FakeInterface&&) = delete;
  ~FakeInterface();

  struct Update {
    ui::InterfaceState state;
    std::vector<ui::Status> statuses;
  };
  Update update(std::span<const ui::Event> events, ui::Cursor cursor, gfx::Renderer& renderer,
                base::Clipboard& clipboard, std::vector<Msg>& messages);
  ui::MouseInteraction draw(gfx::Renderer& renderer, const ui::Theme& theme, gfx::Color text, ui::Cursor cursor);
  void relayout(gfx::Renderer& renderer, gfx::Size bounds);
  FakeCache into_cache() &&;

private:
  FakeInterface(TestTree tree, FakeCache cache) : tree_(std::move(tree)), cache_(cache), live_(true) {}
  TestTree tree_;
  FakeCache cache_;
  bool live_ = false;
};

struct TestApp {
  using State = TestState;
  using Message = Msg;
  using Interface = FakeInterface;
  struct Init {
    TestState state;
    TestCommand command;
  };
  static Init new_();
  static std::string title(const State&);
  static std::shared_ptr<const ui::Theme> theme(const State& s);
  static ui::Style style(const State&) { return ui::default_style(); }
  static double scale_factor(const State&) { return world().app_scale; }
  static TestSubscriptions subscription(const State&) { return {}; }
  static TestTree view(const State& s);
  static TestCommand update(State& s, Msg m);
};

} // namespace quarnel::runner::testing
