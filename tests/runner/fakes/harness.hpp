#pragma once
// Runs runner_start with the fake platform: a scripted loop, a recording window and
// compositor, a clipboard, a clock and an environment of the test's choosing. The window,
// the compositor, the clipboard connection and the test application share one trace.
#include <map>
#include <string>
#include <vector>

#include "app/runner/runner.hpp"
#include "tests/runner/fakes/fake_platform.hpp"
#include "tests/runner/fakes/test_app.hpp"

namespace quarnel::runner::testing {

struct Harness {
  Harness() {
    reset_world();
    window->trace = world().trace;
    compositor->trace = world().trace;
  }

  std::shared_ptr<WindowCalls> window = std::make_shared<WindowCalls>();
  std::shared_ptr<CompositorCalls> compositor = std::make_shared<CompositorCalls>();
  std::shared_ptr<LoopRecord> loop = std::make_shared<LoopRecord>();
  std::deque<Wake> script;
  RunnerSettings settings;
  RendererSettings renderer;
  std::map<std::string, std::string> env{{"DISPLAY", ":9"}};
  std::optional<winsys::WindowError> window_failure;
  std::map<winsys::Backend, std::string> loop_failures; // the display servers that cannot be reached
  bool gpu_works = false;
  bool clipboard_connects = true;
  std::vector<RendererSettings> gpu_settings; // what each GPU attempt was given
  bool real_fonts = false; // the desktop's fonts, for the real widgets
  std::vector<winsys::Instant> clock; // successive readings, then the real clock
  std::vector<winsys::Backend> loops_created;

  ReleaseLog log() const { return world().log; }

  Platform platform() {
    Platform p;
    p.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    p.claim_event_loop = [] { return true; };
    p.on_main_thread = [] { return true; };
    p.create_event_loop = [this](winsys::Backend b) -> std::expected<std::unique_ptr<winsys::EventLoop>, std::string> {
      loops_created.push_back(b);
      if (auto failure = loop_failures.find(b); failure != loop_failures.end())
        return std::unexpected(failure->second);
      window->backend = b;
      auto fake = std::make_unique<FakeEventLoop>(std::move(script), window, log(), loop);
      fake->window_failure = window_failure;
      return fake;
    };
    p.graphics.software = [this](std::shared_ptr<winsys::Window>) -> std::expected<std::unique_ptr<gfx::Compositor>, std::string> {
      return std::make_unique<FakeCompositor>(compositor, log());
    };
    p.graphics.gpu = [this](std::shared_ptr<winsys::Window>, const RendererSettings& s) -> std::unique_ptr<gfx::Compositor> {
      gpu_settings.push_back(s);
      if (!gpu_works) return nullptr;
      return std::make_unique<FakeCompositor>(compositor, log(), gfx::BackendKind::Gpu);
    };
    if (real_fonts) p.font_system = [] { return text::FontSystem::create(); };
    p.task.connect_clipboard = [this](const winsys::Window&) -> std::unique_ptr<winsys::Clipboard> {
      world().trace->push_back("connect_clipboard");
      if (!clipboard_connects) return nullptr;
      return std::make_unique<FakeClipboard>(log());
    };
    p.task.now = [this] {
      if (clock.empty()) return winsys::Clock::now();
      auto t = clock.front();
      clock.erase(clock.begin());
      return t;
    };
    return p;
  }

  template <class App = TestApp> std::expected<void, RunError> run() {
    return runner_start<App>(std::move(settings), renderer, platform());
  }

  // Appends a wake-up.
  Harness& then(std::vector<winsys::LoopEvent> events, std::function<void(WindowCalls&)> before = {}) {
    script.push_back(Wake{std::move(events), false, std::move(before)});
    return *this;
  }
  Harness& close() { return then({window_event(winsys::we::CloseRequested{})}); }
};

} // namespace quarnel::runner::testing
