/*
 * Implements the test application and the fake widget interface over one heap-allocated World that
 * every call reads its script from and writes into. The runner builds a FakeInterface from
 * view()'s tree, feeds it events, draws it, and turns it back into a cache with into_cache()
 * before update() changes the state. Each step appends a line to the World's trace, so tests can
 * check the order of steps. In update(), a feeding whose last window event is a redraw request
 * counts as a frame, and any other feeding counts as a batch.
 */
#include "tests/runner/fakes/test_app.hpp"

#include <sstream>

namespace quarnel::runner::testing {
namespace {
// Only reset_world replaces the World. world() creates it on first use, so a caller never sees
// null.
World* current = nullptr;

// Tests compare the presented background with ui::appearance of this theme, so changing a colour
// here changes what they expect.
std::shared_ptr<const ui::Theme> theme_record() {
  return ui::custom_theme("Test", ui::Palette{gfx::Color{0.1f, 0.1f, 0.1f, 1.0f}, gfx::Color{0.9f, 0.9f, 0.9f, 1.0f},
                                              gfx::Color{0.2f, 0.4f, 0.8f, 1.0f}, gfx::Color{0.2f, 0.8f, 0.2f, 1.0f},
                                              gfx::Color{0.8f, 0.2f, 0.2f, 1.0f}});
}

// Streams the floats with default formatting, so 800 prints as "800" and 500.5 as "500.5", giving
// trace lines such as "build 800x600".
std::string size_text(gfx::Size s) {
  std::ostringstream out;
  out << s.width << "x" << s.height;
  return out.str();
}
} // namespace

World& world() {
  if (!current) current = new World();
  return *current;
}
void reset_world() {
  delete current;
  current = new World();
}

// A frame here is exactly one RedrawRequested event. An empty feeding counts as a batch, and so
// does a redraw fed together with other events.
std::size_t World::batch_feeds() const {
  std::size_t n = 0;
  for (const auto& f : feeds) {
    const bool frame = f.size() == 1 && std::holds_alternative<ui::WindowEvent>(f[0]) &&
                       std::holds_alternative<ui::window_ev::RedrawRequested>(std::get<ui::WindowEvent>(f[0]));
    if (!frame) ++n;
  }
  return n;
}

// Anything that is not InputChanged is read as SwitchTab, which holds only while Msg has these two
// alternatives.
std::string describe(const Msg& message) {
  if (const auto* i = std::get_if<InputChanged>(&message)) return "InputChanged(" + i->text + ")";
  return "SwitchTab(" + std::to_string(std::get<SwitchTab>(message).tab) + ")";
}

FakeInterface FakeInterface::build(TestTree tree, FakeCache cache, gfx::Renderer&, gfx::Size bounds) {
  world().trace->push_back("build " + size_text(bounds));
  ++world().builds;
  world().build_bounds.push_back(bounds);
  // The cache is taken by value, so the generation bump shows up only in this interface's copy and
  // in what into_cache later returns.
  ++cache.generation;
  return FakeInterface(std::move(tree), cache);
}

// Moved-from interfaces and those already turned into a cache have live_ false, so each interface
// appears at most once in the release log.
FakeInterface::~FakeInterface() {
  if (live_) world().log->push_back("interface");
}

// Pushes one status per event, in order. A key press with text appends to the tree's input and
// publishes the whole input, so "0" plus "a" publishes InputChanged("0a"). A left press publishes
// SwitchTab(1).
FakeInterface::Update FakeInterface::update(std::span<const ui::Event> events, ui::Cursor cursor, gfx::Renderer&,
                                            winsys::Clipboard& clipboard, std::vector<Msg>& messages) {
  World& w = world();
  w.feeds.emplace_back(events.begin(), events.end());
  w.feed_cursors.push_back(cursor);
  Update result;
  bool frame = false;
  for (const ui::Event& e : events) {
    ui::Status status = ui::Status::Ignored;
    if (const auto* k = std::get_if<ui::KeyboardEvent>(&e)) {
      if (const auto* press = std::get_if<ui::keyboard_ev::KeyPressed>(k); press && press->text) {
        tree_.input += *press->text;
        messages.emplace_back(std::in_place_type<InputChanged>, tree_.input);
        status = ui::Status::Captured;
      }
    } else if (const auto* m = std::get_if<ui::MouseEvent>(&e)) {
      if (const auto* b = std::get_if<ui::mouse_ev::ButtonPressed>(m); b && b->button.kind == ui::MouseButton::Kind::Left) {
        messages.emplace_back(std::in_place_type<SwitchTab>, 1);
        status = ui::Status::Captured;
      }
    } else if (const auto* we = std::get_if<ui::WindowEvent>(&e)) {
      // Each window event overwrites the flag, so only the last one decides whether this feeding
      // is a frame.
      frame = std::holds_alternative<ui::window_ev::RedrawRequested>(*we);
    }
    result.statuses.push_back(status);
  }
  // Scripted messages are moved out and cleared, so each is published once. Frame states are
  // consumed one per frame; once they run out, a default state is reported.
  if (frame) {
    w.trace->push_back("feed frame");
    for (Msg& m : w.publish_on_frame) messages.push_back(std::move(m));
    w.publish_on_frame.clear();
    if (!w.frame_states.empty()) {
      result.state = w.frame_states.front();
      w.frame_states.pop_front();
    }
  } else {
    // Every batch reads the clipboard once and reports the same batch_state.
    w.trace->push_back("feed batch of " + std::to_string(events.size()));
    w.clipboard_reads.push_back(clipboard.read());
    result.state = w.batch_state;
  }
  return result;
}

// The single quad makes each present carry one command. When the queue is empty, the last
// interaction is reported again.
ui::MouseInteraction FakeInterface::draw(gfx::Renderer& renderer, const ui::Theme&, gfx::Color, ui::Cursor) {
  World& w = world();
  w.trace->push_back("draw");
  ++w.draws;
  renderer.clear();
  renderer.fill_quad(gfx::Quad{{0, 0, 10, 10}, {}, {}}, gfx::Color{1, 0, 0, 1});
  if (!w.interactions.empty()) {
    w.interaction = w.interactions.front();
    w.interactions.pop_front();
  }
  return w.interaction;
}

void FakeInterface::relayout(gfx::Renderer&, gfx::Size bounds) {
  world().trace->push_back("relayout " + size_text(bounds));
  world().relayouts.push_back(bounds);
}

FakeCache FakeInterface::into_cache() && {
  world().trace->push_back("into_cache");
  ++world().into_cache;
  live_ = false;
  return cache_;
}

TestApp::Init TestApp::new_() {
  return Init{TestState{theme_record(), "0", 0, StateToken(world().log)}, {}};
}

std::string TestApp::title(const State&) {
  world().trace->push_back("title");
  ++world().title_calls;
  return world().title;
}

std::shared_ptr<const ui::Theme> TestApp::theme(const State& s) {
  world().trace->push_back("theme");
  ++world().theme_calls;
  return s.theme;
}

TestTree TestApp::view(const State& s) {
  world().trace->push_back("view");
  ++world().view_calls;
  return {s.input, s.tab};
}

// Records the message in order and sets the field it names. No command is ever returned.
TestCommand TestApp::update(State& s, Msg m) {
  world().trace->push_back("update " + describe(m));
  world().applied.push_back(m);
  if (auto* i = std::get_if<InputChanged>(&m)) s.input = i->text;
  if (auto* t = std::get_if<SwitchTab>(&m)) s.tab = t->tab;
  return {};
}

} // namespace quarnel::runner::testing
