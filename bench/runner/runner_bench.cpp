// One keystroke in the search box through the runner: the batch (conversion, feeding,
// update, synchronisation, view, rebuild) and the redraw (frame event, draw, present into
// a recording compositor), driven through the scripted fake loop.
#include <benchmark/benchmark.h>

#include "app/runner/runner.hpp"
#include "tests/runner/fakes/fake_platform.hpp"
#include "tests/runner/fakes/real_app.hpp"

namespace quarnel::runner::testing {
namespace {

namespace we = winsys::we;

struct Rig {
  ReleaseLog log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<WindowCalls> window_calls = std::make_shared<WindowCalls>();
  std::shared_ptr<CompositorCalls> compositor_calls = std::make_shared<CompositorCalls>();
  std::unique_ptr<FakeEventLoop> loop;
  winsys::Handler handler;

  Rig() {
    loop = std::make_unique<FakeEventLoop>(std::deque<Wake>{}, window_calls, log);
    auto init = QuarnelApp::new_();
    auto window = *loop->create_window(build_window_request(WindowSettings{}, QuarnelApp::title(init.state), std::nullopt));
    GraphicsCompositor compositor{std::make_unique<FakeCompositor>(compositor_calls, log), text::FontSpec{}, 16.0f, {}};
    auto renderer = create_renderer(compositor, text::FontSystem::create());
    auto [etx, erx] = make_channel<winsys::LoopEvent>();
    auto [ctx, crx] = make_channel<winsys::ControlFlow>();
    TaskServices services;
    services.connect_clipboard = [](const winsys::Window&) { return std::make_unique<base::UnavailableClipboard>(); };
    auto task = runner_task<QuarnelApp>(TaskInputs<QuarnelApp>{
        std::move(init.state), std::move(init.command), CommandRuntime{loop->make_proxy()}, loop->make_proxy(),
        std::move(compositor), std::move(renderer), std::move(window), std::move(erx), std::move(ctx), true, true,
        services});
    handler = make_loop_handler(std::make_shared<RunnerEventHandler>(std::move(task), noop_waker(), std::move(etx),
                                                                     std::move(crx)));
    loop->pump(handler); // start and first frame
    const auto search = locate_text("0");
    loop->push(Wake{{window_event(we::CursorMoved{search->x, search->y}),
                     window_event(we::MouseInput{winsys::ElementState::Pressed, {}}),
                     window_event(we::MouseInput{winsys::ElementState::Released, {}})}, false, {}});
    loop->pump(handler);
    loop->push(Wake{});
    loop->pump(handler);
  }
  ~Rig() {
    handler = nullptr;
    loop.reset();
  }

  // One batch with `event`, then the redraw it asked for.
  void keystroke(winsys::LoopEvent event) {
    std::vector<winsys::LoopEvent> batch;
    batch.push_back(std::move(event));
    loop->push(Wake{std::move(batch), false, {}});
    loop->pump(handler);
    loop->push(Wake{});
    loop->pump(handler);
  }
};

winsys::LoopEvent backspace() {
  we::KeyboardInput k;
  k.logical_key = winsys::NamedKey::Backspace;
  return window_event(k);
}

// Typing "a" and deleting it again keeps the text the same from iteration to iteration.
void BM_KeystrokeBatchAndRedraw(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.keystroke(key_press("a"));
    rig.keystroke(backspace());
  }
  state.SetItemsProcessed(2 * state.iterations()); // keystrokes
  const auto& last = rig.compositor_calls->presents.back();
  state.counters["presents"] = static_cast<double>(rig.compositor_calls->presents.size());
  state.counters["commands_per_frame"] = static_cast<double>(last.commands);
}
BENCHMARK(BM_KeystrokeBatchAndRedraw)->Unit(benchmark::kMicrosecond);

// Pointer movement over the window: one feeding, no update, no rebuild, and a redraw.
void BM_PointerBatchAndRedraw(benchmark::State& state) {
  Rig rig;
  double x = 10.0;
  for (auto _ : state) {
    rig.keystroke(window_event(we::CursorMoved{x, 20.0}));
    x = x > 700.0 ? 10.0 : x + 1.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointerBatchAndRedraw)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quarnel::runner::testing

BENCHMARK_MAIN();
