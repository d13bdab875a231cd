// The runner driven through the scripted fake loop, window and compositor with a test
// application: start-up, batches, redraws, presentation, shutdown and release order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#include "app/runner/runner.hpp"
#include "tests/runner/fakes/fake_platform.hpp"
#include "tests/runner/fakes/harness.hpp"
#include "tests/runner/fakes/test_app.hpp"

namespace quarnel::runner {
namespace {

using namespace testing;
namespace we = winsys::we;

// Reduces each fed event to its category so a feeding's shape can be compared. Anything that is
// not mouse, keyboard or touch is named "window".
std::vector<std::string> kinds(const std::vector<ui::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (std::holds_alternative<ui::MouseEvent>(e)) out.push_back("mouse");
    else if (std::holds_alternative<ui::KeyboardEvent>(e)) out.push_back("keyboard");
    else if (std::holds_alternative<ui::TouchEvent>(e)) out.push_back("touch");
    else out.push_back("window");
  }
  return out;
}

// Positions are physical; the runner divides them by the scale before the widgets see them.
winsys::LoopEvent cursor_moved(double x, double y) { return window_event(we::CursorMoved{x, y}); }
winsys::LoopEvent left_press() {
  return window_event(we::MouseInput{winsys::ElementState::Pressed, {winsys::MouseButton::Kind::Left, 0}});
}

// The trace of the run after the first frame was presented.
std::vector<std::string> after_first_frame() {
  // Returns empty when nothing was presented, so a test on a failed run compares against an empty
  // list instead of reading out of range.
  const auto& t = *world().trace;
  const auto present = std::find(t.begin(), t.end(), "present");
  if (present == t.end()) return {};
  return std::vector(present + 1, t.end());
}

// With only a close scripted, the first wake-up delivers init, resume, one redraw and
// about-to-wait. The window is created hidden and shown once. The surface is made at 800x600 and
// never reconfigured. There is one build and one present, and the only flow set is Wait, during
// the redraw.
TEST(Runner, StartDrawsExactlyOneFirstFrame) {
  Harness h;
  h.close();
  ASSERT_TRUE(h.run());
  const std::vector<std::string> first_wakeup{"NewEvents(Init)", "Resumed", "RedrawRequested", "AboutToWait"};
  ASSERT_GE(h.loop->delivered.size(), 4u);
  EXPECT_EQ(std::vector(h.loop->delivered.begin(), h.loop->delivered.begin() + 4), first_wakeup);
  EXPECT_EQ(h.window->request_redraw, 1) << "one redraw at start, none for the resume notice";
  EXPECT_EQ(h.window->set_visible, std::vector<bool>{true});
  EXPECT_FALSE(h.window->request.visible) << "created hidden";
  EXPECT_EQ(h.window->set_title, std::vector<std::string>{}) << "the start does not set the title again";
  EXPECT_EQ(h.compositor->create_surface, (std::vector<winsys::PhysicalSize>{{800, 600}}));
  EXPECT_TRUE(h.compositor->configure_surface.empty()) << "the surface was made at the start's size";
  EXPECT_EQ(world().builds, 1);
  EXPECT_EQ(world().view_calls, 1);
  EXPECT_EQ(world().build_bounds, (std::vector<gfx::Size>{{800.0f, 600.0f}}));
  EXPECT_TRUE(world().relayouts.empty());
  ASSERT_EQ(h.compositor->presents.size(), 1u);
  const auto& p = h.compositor->presents[0];
  const auto look = ui::appearance(*TestApp::new_().state.theme);
  EXPECT_EQ(p.background, look.background_color);
  EXPECT_EQ(p.viewport.physical_width, 800u);
  EXPECT_EQ(p.viewport.logical_height, 600.0f);
  EXPECT_EQ(p.commands, 1u) << "the frame drawn by the interface is presented";
  // flow_at holds the index of the delivered event during which each flow was set.
  ASSERT_EQ(h.loop->flows.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<winsys::flow::Wait>(h.loop->flows[0]));
  EXPECT_EQ(h.loop->delivered[h.loop->flow_at[0]], "RedrawRequested");
  EXPECT_EQ(h.loop->exit_code, 0);
  EXPECT_EQ(h.loop->delivered.back(), "LoopExiting");
}

// The full trace pins the start order. The title is read once for the window request, then again
// with the theme for the window record. After that the clipboard connects, the surface is created
// and the window is shown, and only then is the view built.
TEST(Runner, StartConnectsTheClipboardMakesTheSurfaceShowsThenBuilds) {
  Harness h;
  h.close();
  ASSERT_TRUE(h.run());
  const std::vector<std::string> expected{
      "title",          // for the window request, before the task starts
      "title", "theme", // the window record
      "connect_clipboard", "create_surface 800x600", "show", "view", "build 800x600",
      "request_redraw", // on the start notice
      "feed frame", "draw", "present"};
  EXPECT_EQ(*world().trace, expected);
}

// A 1600x1200 window at scale 2 builds at logical 800x600, while the surface and the projection
// use the physical size. The first projection entry is 2/1600 and the y entry is -2/1200.
TEST(Runner, StartAtScaleTwoBuildsForTheLogicalSize) {
  Harness h;
  h.window->size = {1600, 1200};
  h.window->scale = 2.0;
  h.close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(world().build_bounds, (std::vector<gfx::Size>{{800.0f, 600.0f}}));
  EXPECT_EQ(h.compositor->create_surface, (std::vector<winsys::PhysicalSize>{{1600, 1200}}));
  ASSERT_EQ(h.compositor->presents.size(), 1u);
  EXPECT_EQ(h.compositor->presents[0].viewport.scale, 2.0);
  EXPECT_EQ(h.compositor->presents[0].viewport.projection[0], 2.0f / 1600.0f);
  EXPECT_EQ(h.compositor->presents[0].viewport.projection[5], -2.0f / 1200.0f);
}

// WAYLAND_DISPLAY wins over DISPLAY when both are set. The Wayland window is not shown through
// set_visible, and one sync roundtrip follows the loop.
TEST(Runner, WaylandWindowIsNotAskedToShowAndTheLoopIsPumped) {
  Harness h;
  h.env = {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":9"}};
  h.close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.loops_created, std::vector<winsys::Backend>{winsys::Backend::Wayland});
  EXPECT_TRUE(h.window->set_visible.empty());
  EXPECT_EQ(h.compositor->presents.size(), 1u);
  EXPECT_EQ(h.loop->sync_calls, 1) << "one roundtrip after the loop stopped";
}

TEST(Runner, HiddenWhenShowAtStartIsOff) {
  Harness h;
  h.settings.window.show_at_start = false;
  h.close();
  ASSERT_TRUE(h.run());
  EXPECT_TRUE(h.window->set_visible.empty());
}

// Three pointer moves at scale 2 make one batch feeding. The cursor given with it is the last
// position halved: 101,51 becomes 50.5,25.5. With no message and nothing outdated there is no
// rebuild and no title read, yet the batch still asks for one redraw.
TEST(Runner, PointerMovesFeedOnceWithoutUpdate) {
  Harness h;
  h.window->scale = 2.0;
  h.window->size = {1600, 1200};
  h.then({cursor_moved(10, 10), cursor_moved(20, 30), cursor_moved(101, 51)}).then({}).close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(world().batch_feeds(), 1u);
  // feeds[0] is the start frame, so the batch feeding sits at index 1.
  const auto& batch = world().feeds[1]; // [0] is the first frame
  EXPECT_EQ(kinds(batch), (std::vector<std::string>{"mouse", "mouse", "mouse"}));
  EXPECT_EQ(world().feed_cursors[1], (gfx::Point{50.5f, 25.5f})) << "the pointer after the batch, logical";
  EXPECT_TRUE(world().applied.empty());
  EXPECT_EQ(world().builds, 1) << "no message: nothing rebuilt";
  EXPECT_EQ(world().title_calls, 2) << "no synchronisation (runner_start and the start only)";
  EXPECT_EQ(h.window->request_redraw, 2) << "the batch asks for one redraw";
  EXPECT_EQ(h.compositor->presents.size(), 2u);
}

// An empty wake-up feeds nothing, asks for no redraw and rebuilds nothing.
TEST(Runner, EmptyBatchDoesNothing) {
  Harness h;
  h.then({}).then({}).close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(world().feeds.size(), 1u) << "only the first frame";
  EXPECT_EQ(h.window->request_redraw, 1);
  EXPECT_EQ(world().builds, 1);
}

// The initial input "0" plus "a" publishes InputChanged("0a"). The runner caches the interface,
// applies the message, synchronises once, rebuilds and redraws once. Each count therefore rises by
// one from the start: builds 2, title reads 3, theme reads 2, draws 2.
TEST(Runner, KeystrokeBatchUpdatesSynchronisesRebuildsAndRedrawsOnce) {
  Harness h;
  h.then({key_press("a")}).then({}).close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(world().applied, std::vector<Msg>{InputChanged{"0a"}});
  EXPECT_EQ(world().into_cache, 1);
  EXPECT_EQ(world().builds, 2);
  EXPECT_EQ(world().view_calls, 2);
  EXPECT_EQ(world().title_calls, 3) << "one synchronisation";
  EXPECT_EQ(world().theme_calls, 2) << "the start, one synchronisation";
  EXPECT_TRUE(h.window->set_title.empty()) << "an unchanged title is never set again";
  EXPECT_EQ(h.window->request_redraw, 2);
  EXPECT_EQ(h.compositor->presents.size(), 2u);
  EXPECT_EQ(world().draws, 2);
  // The old tree is gone before the first message is applied; the window follows the new
  // state before the next tree is built.
  EXPECT_EQ(after_first_frame(),
            (std::vector<std::string>{"feed batch of 1", "into_cache", "update InputChanged(0a)", "title", "theme",
                                      "view", "build 800x600", "request_redraw", "feed frame", "draw", "present"}));
}

// A message published while the first frame is fed is not applied during that frame. Afterwards
// the runner feeds an empty batch, then applies the message and rebuilds.
TEST(Runner, MessagePublishedOnAFrameWaitsForTheEndOfTheBatch) {
  Harness h;
  world().publish_on_frame = {InputChanged{"framed"}};
  h.close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(world().applied, std::vector<Msg>{InputChanged{"framed"}});
  EXPECT_EQ(after_first_frame(), (std::vector<std::string>{"feed batch of 0", "into_cache", "update InputChanged(framed)",
                                                           "title", "theme", "view", "build 800x600", "request_redraw"}))
      << "the frame is drawn and presented with the message still pending";
}

TEST(Runner, MessageSentIntoTheLoopComesBeforeTheClick) {
  Harness h;
  // user_event(42) carries no Msg, so only the first user event and the click's SwitchTab reach
  // update.
  h.then({user_event(Msg{InputChanged{"sent"}}), user_event(42), left_press()}).close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(world().applied, (std::vector<Msg>{InputChanged{"sent"}, SwitchTab{1}}))
      << "a foreign payload is dropped";
  // All three events form one batch, so update runs once per message but the interface is rebuilt
  // only once.
  EXPECT_EQ(world().builds, 2) << "one update step for the batch";
}

// A lone message still causes one batch feeding, with an empty event list, before the message is
// applied.
TEST(Runner, MessageAloneIsFedWithAnEmptyListThenApplied) {
  Harness h;
  h.then({user_event(Msg{SwitchTab{1}})}).close();
  ASSERT_TRUE(h.run());
  ASSERT_EQ(world().batch_feeds(), 1u) << "the interface is fed even with no event pending";
  EXPECT_TRUE(world().feeds[1].empty());
  EXPECT_EQ(world().applied, std::vector<Msg>{SwitchTab{1}});
  EXPECT_EQ(world().builds, 2);
}

// An Outdated batch state alone is enough to synchronise and rebuild: the title is read a third
// time and builds reach 2.
TEST(Runner, OutdatedWithoutMessageStillSynchronisesAndRebuilds) {
  Harness h;
  world().batch_state.kind = ui::InterfaceState::Kind::Outdated;
  h.then({cursor_moved(5, 5)}).close();
  ASSERT_TRUE(h.run());
  EXPECT_TRUE(world().applied.empty());
  EXPECT_EQ(world().builds, 2);
  EXPECT_EQ(world().title_calls, 3);
}

// A close request ends the run at once, so even the key before it is neither fed nor applied. The
// release log gives the destruction order: interface, surface, clipboard, window, renderer,
// compositor, state, and the loop last.
TEST(Runner, CloseEndsAtOnceAndReleasesInOrder) {
  Harness h;
  h.then({key_press("a"), window_event(we::CloseRequested{}), key_press("b")});
  ASSERT_TRUE(h.run());
  EXPECT_TRUE(world().applied.empty()) << "pending events are not applied";
  EXPECT_EQ(world().feeds.size(), 1u) << "neither the close nor the later key reached the widgets";
  EXPECT_EQ(h.loop->exit_code, 0);
  EXPECT_EQ(*h.log(), (std::vector<std::string>{"interface", "surface", "clipboard", "window", "renderer",
                                                "compositor", "state", "loop"}));
  // Everything after the close was dropped by the handler, the loop-exiting notice last.
  const auto& d = h.loop->delivered;
  EXPECT_EQ(std::vector(d.end() - 4, d.end()),
            (std::vector<std::string>{"CloseRequested", "WindowEvent", "AboutToWait", "LoopExiting"}));
}

// With close_request_ends_run off, the close is converted like any window event and fed in a batch
// as a toolkit CloseRequested.
TEST(Runner, CloseIsAToolkitEventWhenItDoesNotEndTheRun) {
  Harness h;
  h.settings.window.close_request_ends_run = false;
  h.then({window_event(we::CloseRequested{})});
  ASSERT_TRUE(h.run()) << "the loop stops when the script runs out";
  ASSERT_EQ(world().batch_feeds(), 1u);
  EXPECT_TRUE(std::holds_alternative<ui::window_ev::CloseRequested>(std::get<ui::WindowEvent>(world().feeds[1][0])));
}

// With no close scripted, the loop exits with code 1 once the script runs out, yet run() still
// succeeds. The waiting task and its single state are released before the loop.
TEST(Runner, LoopStoppingWhileTheTaskWaitsStillSucceeds) {
  Harness h; // no close: the fake's wait fails once its script is used up
  h.then({key_press("x")});
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.loop->exit_code, 1);
  EXPECT_EQ(h.log()->back(), "loop") << "the unfinished task was released before the loop";
  EXPECT_EQ(std::count(h.log()->begin(), h.log()->end(), "state"), 1);
}

// The window starts zero wide, so the start redraw draws nothing and its request stays pending.
// The key's batch therefore asks for no new redraw, and the count is still 1 when the resize
// arrives. The one draw and present come from the redraw after the surface was configured to
// 800x600.
TEST(Runner, ZeroSizeRedrawDrawsNothingAndKeepsTheRequest) {
  Harness h;
  h.window->size = {0, 600};
  int requests_before_resize = -1;
  h.then({key_press("a")})
      .then({window_event(we::Resized{{800, 600}}), window_event(we::RedrawRequested{})},
            [&](WindowCalls& w) {
              requests_before_resize = w.request_redraw;
              w.size = {800, 600};
            })
      .close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(world().draws, 1);
  EXPECT_EQ(requests_before_resize, 1) << "the skipped redraw left redraw_requested set: the key's batch asked for none";
  ASSERT_EQ(h.compositor->presents.size(), 1u);
  EXPECT_EQ(h.compositor->configure_surface, (std::vector<winsys::PhysicalSize>{{800, 600}}));
}

// Resizing to 1001x601 at scale 2 gives toolkit size 501x301 (rounded) but layout size
// 500.5x300.5. The later change to scale 1.5 relayouts at 1001/1.5 by 601/1.5 and reconfigures the
// surface at the same physical size. It queues no toolkit event.
TEST(Runner, GeometryChangesRelayoutAndConfigureOnceEach) {
  Harness h;
  h.then({window_event(we::Resized{{1001, 601}})}, [](WindowCalls& w) {
     w.size = {1001, 601};
     w.scale = 2.0;
   })
      .then({key_press("a")})
      .then({})
      .then({window_event(we::ScaleFactorChanged{1.5, {}}), window_event(we::RedrawRequested{})})
      .then({})
      .close();
  ASSERT_TRUE(h.run());
  ASSERT_EQ(world().batch_feeds(), 2u) << "a scale change queues no toolkit event";
  const auto& resized = std::get<ui::window_ev::Resized>(std::get<ui::WindowEvent>(world().feeds[1][0]));
  EXPECT_EQ(resized.width, 501u);
  EXPECT_EQ(resized.height, 301u);
  // The second expectation divides in double and then narrows to float, the same way the expected
  // logical size is computed.
  EXPECT_EQ(world().relayouts, (std::vector<gfx::Size>{{500.5f, 300.5f}, {float(1001 / 1.5), float(601 / 1.5)}}));
  EXPECT_EQ(h.compositor->configure_surface, (std::vector<winsys::PhysicalSize>{{1001, 601}, {1001, 601}}));
  EXPECT_EQ(world().build_bounds.back(), (gfx::Size{500.5f, 300.5f})) << "the rebuild after the key reads logical_size";
  ASSERT_GE(h.compositor->presents.size(), 4u);
  EXPECT_EQ(h.compositor->presents.back().viewport.scale, 1.5);
}

// A frame state asking for a redraw at time t makes the first flow WaitUntil with deadline exactly
// t. The scripted wake at that time then asks for the second redraw.
TEST(Runner, WaitUntilFromABlinkAndTheWakeAtThatTime) {
  Harness h;
  const auto t = winsys::Clock::now() + std::chrono::milliseconds(500);
  ui::InterfaceState blink;
  blink.redraw = ui::Redraw::At;
  blink.at = t;
  world().frame_states = {blink};
  h.script.push_back(Wake{{}, true, {}});
  h.close();
  ASSERT_TRUE(h.run());
  ASSERT_GE(h.loop->flows.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<winsys::flow::WaitUntil>(h.loop->flows[0]));
  EXPECT_EQ(std::get<winsys::flow::WaitUntil>(h.loop->flows[0]).deadline, t);
  EXPECT_EQ(h.window->request_redraw, 2) << "the wake at the requested time asks for the redraw";
  EXPECT_EQ(h.compositor->presents.size(), 2u);
}

// A NextFrame state requests another redraw right away, yet the flow set is still Wait. With the
// clock scripted, the two frame events carry t0 and t0+16ms.
TEST(Runner, NextFrameAsksForARedrawAndWaits) {
  Harness h;
  ui::InterfaceState next;
  next.redraw = ui::Redraw::NextFrame;
  world().frame_states = {next};
  const auto t0 = winsys::Clock::now();
  h.clock = {t0, t0 + std::chrono::milliseconds(16)};
  h.then({}).close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.window->request_redraw, 2);
  EXPECT_EQ(h.compositor->presents.size(), 2u);
  ASSERT_EQ(h.loop->flows.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<winsys::flow::Wait>(h.loop->flows[0]));
  // Each frame event carries the clock reading of its redraw.
  const auto frame_time = [](const std::vector<ui::Event>& f) {
    return std::get<ui::window_ev::RedrawRequested>(std::get<ui::WindowEvent>(f[0])).now;
  };
  EXPECT_EQ(frame_time(world().feeds[0]), t0);
  EXPECT_EQ(frame_time(world().feeds[1]), t0 + std::chrono::milliseconds(16));
}

// Draws report Idle, Pointer, Pointer, Text. The icon is set only when it changes, so the first
// Idle sets nothing and the repeated Pointer is set once.
TEST(Runner, PointerIconSetOnlyOnChange) {
  Harness h;
  ui::InterfaceState next;
  next.redraw = ui::Redraw::NextFrame;
  world().frame_states = {next, next, next};
  world().interactions = {ui::MouseInteraction::Idle, ui::MouseInteraction::Pointer, ui::MouseInteraction::Pointer,
                          ui::MouseInteraction::Text};
  h.then({}).then({}).then({}).close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(world().draws, 4);
  EXPECT_EQ(h.window->set_cursor, (std::vector<winsys::CursorIcon>{winsys::CursorIcon::Pointer, winsys::CursorIcon::Text}));
}

// Lost, Outdated and Timeout each make the runner request another redraw. That gives four
// presents, the start plus three wakes, with no surface reconfiguration.
TEST(Runner, FailedPresentationsAskForAnotherRedraw) {
  Harness h;
  h.compositor->outcomes = {std::unexpected(gfx::PresentError::Lost), std::unexpected(gfx::PresentError::Outdated),
                            std::unexpected(gfx::PresentError::Timeout)};
  h.then({}).then({}).then({}).close();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.compositor->presents.size(), 4u) << "retried on every redraw";
  EXPECT_EQ(h.window->request_redraw, 4);
  EXPECT_TRUE(h.compositor->configure_surface.empty()) << "a failure does not configure the surface again";
}

// Only meant to run inside a death test: the out-of-memory present on the first frame stops the
// process.
void run_out_of_memory() {
  Harness h;
  h.compositor->outcomes = {std::unexpected(gfx::PresentError::OutOfMemory)};
  h.close();
  (void)h.run();
}

// Returns when the run does, so a death test whose run ends normally fails.
void run_with(std::map<std::string, std::string> env, std::map<winsys::Backend, std::string> loop_failures = {}) {
  Harness h;
  h.env = std::move(env);
  h.loop_failures = std::move(loop_failures);
  (void)h.run();
}

// Makes claiming the event loop fail, then starts the runner directly without the harness's run().
void run_second_loop() {
  Harness h;
  auto p = h.platform();
  p.claim_event_loop = [] { return false; };
  (void)runner_start<TestApp>({}, {}, p);
}

// The process exits with fatal_exit_status and prints only the error's name.
TEST(RunnerDeathTest, OutOfMemoryStops) {
  EXPECT_EXIT(run_out_of_memory(), ::testing::ExitedWithCode(fatal_exit_status), "^OutOfMemory\n$");
}

// All loop creation failures are fatal. With no display variable, a message names the three
// variables, and the second environment here gets that same message. An X11 failure passes its own
// text through. A failing Wayland choice does not fall back to X11. A refused claim fails the same
// way.
TEST(RunnerDeathTest, NoEventLoopStopsTheProgram) {
  const std::string none = "^Create event loop: neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set\\.\n$";
  EXPECT_EXIT(run_with({}), ::testing::ExitedWithCode(fatal_exit_status), none);
  EXPECT_EXIT(run_with({{"WAYLAND_DISPLAY", "\xff"}}), ::testing::ExitedWithCode(fatal_exit_status), none);
  EXPECT_EXIT(run_with({{"DISPLAY", ":9"}}, {{winsys::Backend::X11, "cannot open display :9"}}),
              ::testing::ExitedWithCode(fatal_exit_status), "^Create event loop: cannot open display :9\n$");
  // Wayland chosen and failing: X11, which would work, is not tried.
  EXPECT_EXIT(run_with({{"WAYLAND_DISPLAY", "missing-socket"}, {"DISPLAY", ":9"}},
                       {{winsys::Backend::Wayland, "no such socket"}}),
              ::testing::ExitedWithCode(fatal_exit_status), "^Create event loop: no such socket\n$");
  EXPECT_EXIT(run_second_loop(), ::testing::ExitedWithCode(fatal_exit_status), "^Create event loop: ");
}

// The font factory is called exactly once, both when window creation fails and when the run
// completes.
TEST(Runner, FontsAreMadeOnceWhetherOrNotTheStartSucceeds) {
  for (const bool window_fails : {false, true}) {
    Harness h;
    if (window_fails) h.window_failure = winsys::WindowError{"BadAlloc"};
    h.close();
    Platform p = h.platform();
    std::atomic<int> made = 0;
    p.font_system = [&] {
      ++made;
      return std::shared_ptr<text::FontSystem>();
    };
    const auto result = runner_start<TestApp>(std::move(h.settings), h.renderer, p);
    EXPECT_EQ(result.has_value(), !window_fails);
    EXPECT_EQ(made.load(), 1) << (window_fails ? "failed start" : "run");
  }
}

// A window failure returns WindowCreationFailed before any event is delivered. Only the state and
// then the loop are released.
TEST(Runner, WindowCreationFailureReturnsTheErrorWithoutEvents) {
  Harness h;
  h.window_failure = winsys::WindowError{"BadAlloc"};
  const auto result = h.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(describe(result.error()), "WindowCreationFailed(BadAlloc)");
  EXPECT_TRUE(h.loop->delivered.empty());
  EXPECT_EQ(*h.log(), (std::vector<std::string>{"state", "loop"})) << "the event loop goes last";
}

// With gpu_works off, "gpu,gpu" leaves no working candidate, so start fails with
// GraphicsAdapterNotFound after the window was made. The window is released before the state and
// the loop.
TEST(Runner, GraphicsFailureReturnsTheErrorAndReleasesTheWindow) {
  Harness h;
  h.env[renderer_choice_variable] = "gpu,gpu";
  const auto result = h.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(describe(result.error()), "GraphicsCreationFailed(GraphicsAdapterNotFound)");
  EXPECT_TRUE(h.loop->delivered.empty());
  EXPECT_EQ(*h.log(), (std::vector<std::string>{"window", "state", "loop"}));
}

TEST(Runner, GpuCandidateWinsWhenItWorks) {
  Harness h;
  h.gpu_works = true;
  h.close();
  ASSERT_TRUE(h.run());
  ASSERT_EQ(h.compositor->presents.size(), 1u);
  EXPECT_EQ(h.compositor->presents[0].kind, gfx::BackendKind::Gpu);
}

// Typing works whether or not the clipboard connects. Each batch reads it once, getting the fake
// text when connected and nothing otherwise. The clipboard appears in the release log only if it
// was made.
TEST(Runner, WithoutAClipboardTheWidgetsReadNothingAndTypingWorks) {
  for (const bool connects : {true, false}) {
    SCOPED_TRACE(connects ? "connected" : "unavailable");
    Harness h;
    h.clipboard_connects = connects;
    h.then({key_press("a")}).then({}).close();
    ASSERT_TRUE(h.run());
    EXPECT_EQ(world().applied, std::vector<Msg>{InputChanged{"0a"}});
    const std::optional<std::string> held = connects ? std::optional<std::string>(fake_clipboard_text) : std::nullopt;
    EXPECT_EQ(world().clipboard_reads, std::vector{held});
    EXPECT_EQ(std::count(h.log()->begin(), h.log()->end(), "clipboard"), connects ? 1 : 0);
  }
}

// ---- the handler on its own, with a hand-written task ----

class FakeControl final : public winsys::LoopControl {
public:
  // Reports exiting once exit() has recorded a code.
  bool exiting() const override { return code.has_value(); }
  void set_control_flow(winsys::ControlFlow f) override { flows.push_back(f); }
  void exit(int c) override { code = c; }
  std::optional<int> code;
  std::vector<winsys::ControlFlow> flows;
};

// On its first event this task sends three flows at once. It returns after its fifth event, or as
// soon as the event channel closes.
PolledTask three_requests_then_end(Receiver<winsys::LoopEvent> rx, Sender<winsys::ControlFlow> tx, int* seen) {
  const auto t = winsys::Instant{} + std::chrono::seconds(1);
  for (;;) {
    auto e = co_await rx.recv();
    if (!e) co_return;
    ++*seen;
    if (*seen == 1) {
      tx.send(winsys::flow::WaitUntil{t});
      tx.send(winsys::flow::Wait{});
      tx.send(winsys::flow::Poll{});
    }
    if (*seen == 5) co_return;
  }
}

// The handler resumes the task once per event and applies one queued flow per event, oldest first,
// so three events give WaitUntil, Wait, Poll. When the task returns on the fifth event the handler
// exits the loop with code 0.
TEST(RunnerEventHandler, OneControlFlowPerEventOldestFirstAndExitWhenTheTaskEnds) {
  auto [etx, erx] = make_channel<winsys::LoopEvent>();
  auto [ctx, crx] = make_channel<winsys::ControlFlow>();
  int seen = 0;
  RunnerEventHandler handler(three_requests_then_end(std::move(erx), std::move(ctx), &seen), noop_waker(),
                             std::move(etx), std::move(crx));
  EXPECT_EQ(seen, 0) << "nothing runs before the first event";
  FakeControl loop;
  for (int i = 0; i < 3; ++i) handler(winsys::le::AboutToWait{}, loop);
  ASSERT_EQ(loop.flows.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<winsys::flow::WaitUntil>(loop.flows[0]));
  EXPECT_TRUE(std::holds_alternative<winsys::flow::Wait>(loop.flows[1]));
  EXPECT_TRUE(std::holds_alternative<winsys::flow::Poll>(loop.flows[2]));
  handler(winsys::le::AboutToWait{}, loop);
  EXPECT_FALSE(loop.code);
  handler(winsys::le::AboutToWait{}, loop); // the fifth event ends the task
  EXPECT_EQ(loop.code, 0);
  handler(winsys::le::AboutToWait{}, loop);
  handler(winsys::le::LoopExiting{}, loop);
  EXPECT_EQ(seen, 5) << "an ended task is never resumed";
}

// try_recv reports Empty, Item or Closed. Items arrive in send order and stay readable after the
// sender closes, and a send to a closed receiver returns false.
TEST(Channel, FifoAndClosing) {
  auto [tx, rx] = make_channel<int>();
  std::optional<int> got;
  EXPECT_EQ(rx.try_recv(got), TryRecv::Empty);
  tx.send(1);
  tx.send(2);
  EXPECT_EQ(rx.try_recv(got), TryRecv::Item);
  EXPECT_EQ(got, 1);
  tx.close();
  EXPECT_EQ(rx.try_recv(got), TryRecv::Item) << "what was sent stays after the sender closed";
  EXPECT_EQ(got, 2);
  EXPECT_EQ(rx.try_recv(got), TryRecv::Closed);
  auto [tx2, rx2] = make_channel<int>();
  rx2.close();
  EXPECT_FALSE(tx2.send(3)) << "a send to a gone receiver is dropped";
}

// ---- synchronize ----

TEST(Synchronize, TitleSizeAndTheme) {
  // Resets the World so the title and counters start fresh for this direct call of synchronize.
  reset_world();
  auto log = world().log;
  auto calls = std::make_shared<WindowCalls>();
  FakeWindow window(calls, log);
  auto init = TestApp::new_();
  auto ws = make_window_state<TestApp>(init.state, window);
  // Taken before synchronising, to show that refreshing the recorded theme replaces the reference
  // instead of adding one.
  const auto uses = init.state.theme.use_count();

  // Nothing differs from the window record yet, so no title is set and the geometry version stays
  // 0.
  synchronize<TestApp>(ws, init.state, window);
  EXPECT_TRUE(calls->set_title.empty()) << "an equal title is never set";
  EXPECT_EQ(ws.geometry_version, 0u);
  EXPECT_EQ(init.state.theme.use_count(), uses) << "the theme reference is replaced, not added";

  world().title = "Other";
  calls->size = {1024, 700};
  calls->scale = 2.0;
  // With a new title and a 1024x700 window at scale 2, the title is set once, the version becomes
  // 1 and the logical size is 1024/2 by 700/2.
  synchronize<TestApp>(ws, init.state, window);
  EXPECT_EQ(calls->set_title, std::vector<std::string>{"Other"});
  EXPECT_EQ(ws.window_title, "Other");
  EXPECT_EQ(ws.geometry_version, 1u);
  EXPECT_EQ(ws.logical_size, (gfx::Size{512.0f, 350.0f}));

  calls->scale = 3.0; // the window's own factor alone is left to the window events
  synchronize<TestApp>(ws, init.state, window);
  EXPECT_EQ(ws.geometry_version, 1u);
  EXPECT_EQ(calls->set_title.size(), 1u);

  // A NaN never compares equal to the app's factor, so synchronize takes the factor again, bumps
  // the version and gives an effective scale of 3.0 from the window's factor.
  ws.app_scale_factor = std::nan("");
  synchronize<TestApp>(ws, init.state, window);
  EXPECT_EQ(ws.geometry_version, 2u) << "a recorded NaN counts as different";
  EXPECT_EQ(ws.effective_scale, 3.0);
}

// ---- conversions ----

TEST(WindowEvents, RecordAndConvert) {
  auto calls = std::make_shared<WindowCalls>();
  calls->scale = 2.0;
  FakeWindow window(calls, std::make_shared<std::vector<std::string>>());
  WindowRecord r;
  r.physical_size = {800, 600};
  // 1001x601 at scale 2 gives logical 500.5x300.5 and bumps the geometry version once.
  record_window_event(r, we::Resized{{1001, 601}}, window);
  EXPECT_EQ(r.physical_size, (winsys::PhysicalSize{1001, 601}));
  EXPECT_EQ(r.effective_scale, 2.0);
  EXPECT_EQ(r.logical_size, (gfx::Size{500.5f, 300.5f}));
  EXPECT_EQ(r.geometry_version, 1u);

  r.physical_size = {1200, 900};
  // The recorded 1200x900 is kept and only rescaled: 1200/1.5 by 900/1.5 gives 800x600.
  record_window_event(r, we::ScaleFactorChanged{1.5, {10, 10}}, window);
  EXPECT_EQ(r.physical_size, (winsys::PhysicalSize{1200, 900})) << "the proposed size is not taken";
  EXPECT_EQ(r.logical_size, (gfx::Size{800.0f, 600.0f}));
  EXPECT_EQ(r.geometry_version, 2u);
  EXPECT_FALSE(convert_window_event(we::ScaleFactorChanged{1.5, {}}, 1.5, {}));

  // The counter wraps from the maximum to 0 instead of saturating.
  r.geometry_version = std::numeric_limits<std::uint64_t>::max();
  record_window_event(r, we::Resized{{10, 10}}, window);
  EXPECT_EQ(r.geometry_version, 0u) << "wraps";

  record_window_event(r, we::CursorMoved{3, 4}, window);
  EXPECT_EQ(r.pointer_position, (std::pair{3.0, 4.0}));
  record_window_event(r, we::CursorLeft{}, window);
  EXPECT_FALSE(r.pointer_position);
  EXPECT_FALSE(r.cursor()) << "the pointer is unavailable after it left";
  // A touch moves the recorded pointer just like a cursor move.
  record_window_event(r, we::Touch{winsys::TouchPhase::Moved, 1, 8, 9}, window);
  EXPECT_EQ(r.pointer_position, (std::pair{8.0, 9.0}));
}

TEST(WindowEvents, ConversionTable) {
  using namespace ui;
  // Scale defaults to 2, so unless given otherwise, sizes and positions below are halved.
  auto conv = [](winsys::WindowEventKind k, double s = 2.0, winsys::Modifiers held = {}) {
    return convert_window_event(k, s, held);
  };
  auto win = [](const std::optional<Event>& e) { return std::get<WindowEvent>(*e); };
  auto mouse = [](const std::optional<Event>& e) { return std::get<MouseEvent>(*e); };
  auto key = [](const std::optional<Event>& e) { return std::get<KeyboardEvent>(*e); };

  // 1001/2 = 500.5 rounds up to 501, and 601/2 = 300.5 to 301.
  auto resized = std::get<window_ev::Resized>(win(conv(we::Resized{{1001, 601}})));
  EXPECT_EQ(resized.width, 501u);
  EXPECT_EQ(resized.height, 301u);
  auto moved = std::get<window_ev::Moved>(win(conv(we::Moved{{-3, 5}})));
  EXPECT_EQ(moved.x, -2) << "-1.5 rounds away from zero";
  EXPECT_EQ(moved.y, 3);
  // A NaN scale gives position 0.
  auto moved_nan = std::get<window_ev::Moved>(win(conv(we::Moved{{1, 1}}, std::nan(""))));
  EXPECT_EQ(moved_nan.x, 0);
  // 4294967295 / 0.5 exceeds the u32 range, so the width is clamped to its maximum.
  auto huge = std::get<window_ev::Resized>(win(conv(we::Resized{{4294967295u, 1}}, 0.5)));
  EXPECT_EQ(huge.width, 4294967295u) << "held within u32";

  EXPECT_EQ(std::get<mouse_ev::CursorMoved>(mouse(conv(we::CursorMoved{101.0, 51.0}))).position, (gfx::Point{50.5f, 25.5f}));
  auto wheel = std::get<mouse_ev::WheelScrolled>(mouse(conv(we::MouseWheel{false, 3.0, -7.5})));
  EXPECT_FALSE(wheel.in_lines);
  EXPECT_EQ(wheel.x, 3.0f) << "pixel deltas are not divided by the scale";
  EXPECT_EQ(wheel.y, -7.5f);
  EXPECT_TRUE(std::get<mouse_ev::WheelScrolled>(mouse(conv(we::MouseWheel{true, 1, 2}))).in_lines);
  auto other = std::get<mouse_ev::ButtonReleased>(
      mouse(conv(we::MouseInput{winsys::ElementState::Released, {winsys::MouseButton::Kind::Other, 9}})));
  EXPECT_EQ(other.button, (MouseButton{MouseButton::Kind::Other, 9}));

  winsys::Modifiers held;
  held.shift = true;
  held.caps_lock = true;
  we::KeyboardInput press;
  press.logical_key = winsys::Character{"A"};
  press.text = "A";
  press.modifiers.control = true; // what the key event itself claims is ignored
  auto pressed = std::get<keyboard_ev::KeyPressed>(key(conv(press, 1.0, held)));
  // Of the held shift and caps lock, only shift comes through. The control flag claimed by the key
  // event itself plays no part.
  EXPECT_EQ(pressed.modifiers, (Modifiers{true, false, false, false}));
  EXPECT_EQ(pressed.text, "A");
  EXPECT_EQ(pressed.key, Key(winsys::Character{"A"}));
  we::KeyboardInput release = press;
  release.state = winsys::ElementState::Released;
  release.logical_key = winsys::NamedKey::Enter;
  release.location = winsys::KeyLocation::Numpad;
  auto released = std::get<keyboard_ev::KeyReleased>(key(conv(release, 1.0, held)));
  EXPECT_EQ(released.key, Key(winsys::NamedKey::Enter));
  EXPECT_EQ(released.location, winsys::KeyLocation::Numpad);
  EXPECT_EQ(released.modifiers, (Modifiers{true, false, false, false}));

  winsys::Modifiers notice;
  notice.alt = true;
  notice.num_lock = true;
  // Of alt and num lock, only alt reaches the toolkit modifiers.
  EXPECT_EQ(std::get<keyboard_ev::ModifiersChanged>(key(conv(we::ModifiersChanged{notice}))).modifiers,
            (Modifiers{false, false, true, false}));

  EXPECT_TRUE(std::holds_alternative<window_ev::Unfocused>(win(conv(we::Focused{false}))));
  EXPECT_EQ(std::get<window_ev::FileDropped>(win(conv(we::DroppedFile{"/tmp/x"}))).path, "/tmp/x");
  // Destroyed, theme change, occlusion and IME events all convert to nothing.
  for (winsys::WindowEventKind none : {winsys::WindowEventKind(we::Destroyed{}), winsys::WindowEventKind(we::ThemeChanged{}),
                                       winsys::WindowEventKind(we::Occluded{true}), winsys::WindowEventKind(we::Ime{})})
    EXPECT_FALSE(conv(none));
}

// Each touch phase maps to its own finger event. The id passes through and the position is halved
// at scale 2: 10,20 becomes 5,10.
TEST(WindowEvents, EveryTouchPhase) {
  using namespace ui::touch_ev;
  const struct {
    winsys::TouchPhase phase;
    ui::TouchEvent expected; // id and position are those of every row
  } rows[] = {
      {winsys::TouchPhase::Started, FingerPressed{}},
      {winsys::TouchPhase::Moved, FingerMoved{}},
      {winsys::TouchPhase::Ended, FingerLifted{}},
      {winsys::TouchPhase::Cancelled, FingerLost{}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.phase));
    const auto converted = convert_window_event(we::Touch{row.phase, 4, 10, 20}, 2.0, {});
    ASSERT_TRUE(converted && std::holds_alternative<ui::TouchEvent>(*converted));
    const auto& touch = std::get<ui::TouchEvent>(*converted);
    EXPECT_EQ(touch.index(), row.expected.index());
    std::visit(
        [](const auto& finger) {
          EXPECT_EQ(finger.id, 4u);
          EXPECT_EQ(finger.position, (gfx::Point{5.0f, 10.0f}));
        },
        touch);
  }
}

TEST(CursorIcon, EveryInteractionCodeHasItsIcon) {
  using I = ui::MouseInteraction;
  using C = winsys::CursorIcon;
  const struct {
    std::uint8_t code;
    I interaction;
    C icon;
  } rows[] = {
      {0, I::Idle, C::Default},         {1, I::Pointer, C::Pointer},
      {2, I::Grab, C::Grab},            {3, I::Text, C::Text},
      {4, I::Crosshair, C::Crosshair},  {5, I::Working, C::Progress},
      {6, I::Grabbing, C::Grabbing},    {7, I::ResizingHorizontally, C::EwResize},
      {8, I::ResizingVertically, C::NsResize}, {9, I::NotAllowed, C::NotAllowed},
      {10, I::ZoomIn, C::ZoomIn},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.code));
    // Pins the enum's numeric values, so reordering MouseInteraction fails here as well as in the
    // icon mapping.
    EXPECT_EQ(static_cast<std::uint8_t>(row.interaction), row.code);
    EXPECT_EQ(cursor_icon_for(row.interaction), row.icon);
  }
  // Any value past the table falls back to the default icon.
  EXPECT_EQ(cursor_icon_for(static_cast<I>(11)), C::Default) << "a code beyond the table";
}

} // namespace
} // namespace quarnel::runner
