#pragma once
// Fakes of the layers under the runner: a scripted event loop (a full EventLoop that
// delivers each scripted wake-up in the documented order), a recording window, a
// recording compositor with scriptable presentation outcomes, and a clipboard. What they
// record lives in shared records, so it can be read after the run released the fakes.
// The window and the compositor also write each call into a trace; the harness hands them
// the test application's, so one sequence shows the order of calls across all of them.
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/compositor.hpp"
#include "platform/gfx/renderer.hpp"
#include "platform/winsys/clipboard.hpp"
#include "platform/winsys/event_loop.hpp"

namespace quarnel::runner::testing {

// Who was released, in order.
using ReleaseLog = std::shared_ptr<std::vector<std::string>>;

// The calls the runner made, in order, one short line each ("show", "build 800x600").
using Trace = std::shared_ptr<std::vector<std::string>>;

struct WindowCalls {
  winsys::WindowRequest request;
  std::vector<bool> set_visible;
  std::vector<std::string> set_title;
  int request_redraw = 0;
  std::vector<winsys::CursorIcon> set_cursor;
  bool redraw_pending = false; // asked since the last wake-up's redraw phase
  winsys::PhysicalSize size{800, 600};
  double scale = 1.0;
  winsys::Backend backend = winsys::Backend::X11;
  Trace trace = std::make_shared<std::vector<std::string>>();
};

class FakeWindow final : public winsys::Window {
public:
  FakeWindow(std::shared_ptr<WindowCalls> calls, ReleaseLog log) : calls_(std::move(calls)), log_(std::move(log)) {}
  ~FakeWindow() override { log_->push_back("window"); }
  winsys::WindowId id() const override { return 7; }
  winsys::Backend backend() const override { return calls_->backend; }
  winsys::PhysicalSize inner_size() const override { return calls_->size; }
  double scale_factor() const override { return calls_->scale; }
  void set_visible(bool v) override {
    calls_->set_visible.push_back(v);
    calls_->trace->push_back(v ? "show" : "hide");
  }
  void set_title(std::string_view t) override {
    calls_->set_title.emplace_back(t);
    calls_->trace->push_back("set_title");
  }
  void request_redraw() override {
    ++calls_->request_redraw;
    calls_->redraw_pending = true;
    calls_->trace->push_back("request_redraw");
  }
  void set_cursor(winsys::CursorIcon icon) override {
    calls_->set_cursor.push_back(icon);
    calls_->trace->push_back("set_cursor");
  }
  winsys::NativeHandles native_handles() const override { return winsys::X11Handles{}; }

private:
  std::shared_ptr<WindowCalls> calls_;
  ReleaseLog log_;
};

// One scripted wake-up: what arrived since the last one. `timer` makes it the wake-up at
// the requested time (the control flow must then be wait-until).
struct Wake {
  std::vector<winsys::LoopEvent> events;
  bool timer = false;
  std::function<void(WindowCalls&)> before; // e.g. the window's new size before a resize
};

struct LoopRecord {
  std::vector<winsys::ControlFlow> flows;   // every set_control_flow, in order
  std::vector<std::size_t> flow_at;         // index into `delivered` of the event it was set in
  std::vector<std::string> delivered;       // the kind of every event handed to the handler
  std::optional<int> exit_code;
  int sync_calls = 0;
  int wakeups = 0;
};

class FakeEventLoop final : public winsys::EventLoop, private winsys::LoopControl {
public:
  FakeEventLoop(std::deque<Wake> script, std::shared_ptr<WindowCalls> window, ReleaseLog log,
                std::shared_ptr<LoopRecord> record = std::make_shared<LoopRecord>());
  ~FakeEventLoop() override { log_->push_back("loop"); }

  std::optional<winsys::MonitorInfo> monitor;
  std::optional<winsys::WindowError> window_failure;

  winsys::Backend backend() const override { return window_->backend; }
  std::optional<winsys::MonitorInfo> primary_monitor() override { return monitor; }
  std::expected<std::shared_ptr<winsys::Window>, winsys::WindowError> create_window(
      const winsys::WindowRequest& request) override;
  winsys::LoopProxy make_proxy() override;
  int run(winsys::Handler& handler) override;
  winsys::PumpStatus pump(winsys::Handler& handler) override;
  std::optional<int> exit_code() const override { return record_->exit_code; }
  bool sync_display() override {
    ++record_->sync_calls;
    return true;
  }

  const std::shared_ptr<LoopRecord>& record() const { return record_; }
  bool stopped() const { return stopped_; }

private:
  bool exiting() const override { return record_->exit_code.has_value(); }
  void set_control_flow(winsys::ControlFlow flow) override;
  void exit(int code) override {
    if (!record_->exit_code) record_->exit_code = code;
  }
  void deliver(winsys::Handler& handler, winsys::LoopEvent event);

public:
  // Appends a wake-up to the script (benchmarks feed the loop as they go).
  void push(Wake wake) { script_.push_back(std::move(wake)); }

private:
  std::deque<Wake> script_;
  std::shared_ptr<WindowCalls> window_;
  ReleaseLog log_;
  std::shared_ptr<LoopRecord> record_;
  std::shared_ptr<std::deque<std::any>> proxied_ = std::make_shared<std::deque<std::any>>();
  winsys::ControlFlow flow_ = winsys::flow::Wait{};
  bool first_ = true;
  bool stopped_ = false;
};

struct Present {
  gfx::BackendKind kind = gfx::BackendKind::Software; // of the compositor that presented
  gfx::Viewport viewport;
  gfx::Color background;
  std::size_t commands = 0;
  std::vector<std::string> texts; // the text runs of the frame, in drawing order
};

struct CompositorCalls {
  std::vector<winsys::PhysicalSize> create_surface;
  std::vector<winsys::PhysicalSize> configure_surface;
  std::vector<Present> presents;
  std::deque<std::expected<void, gfx::PresentError>> outcomes; // then success
  int surface_window_refs = 0; // use_count of the window seen by create_surface
  Trace trace = std::make_shared<std::vector<std::string>>();
};

class FakeCompositor final : public gfx::Compositor {
public:
  FakeCompositor(std::shared_ptr<CompositorCalls> calls, ReleaseLog log, gfx::BackendKind kind = gfx::BackendKind::Software)
      : calls_(std::move(calls)), log_(std::move(log)), kind_(kind) {}
  ~FakeCompositor() override { log_->push_back("compositor"); }
  gfx::BackendKind kind() const override { return kind_; }
  void prepare_renderer(gfx::Renderer& renderer) override;
  std::unique_ptr<gfx::Surface> create_surface(std::shared_ptr<winsys::Window> window, std::uint32_t width,
                                               std::uint32_t height) override;
  void configure_surface(gfx::Surface& surface, std::uint32_t width, std::uint32_t height) override;
  std::expected<void, gfx::PresentError> present(gfx::Renderer& renderer, gfx::Surface& surface,
                                                 const gfx::Viewport& viewport, gfx::Color background) override;

private:
  std::shared_ptr<CompositorCalls> calls_;
  ReleaseLog log_;
  gfx::BackendKind kind_;
};

// Always holds `fake_clipboard_text`, so a test can tell it from an unavailable clipboard.
inline constexpr std::string_view fake_clipboard_text = "on the clipboard";
class FakeClipboard final : public winsys::Clipboard {
public:
  explicit FakeClipboard(ReleaseLog log) : log_(std::move(log)) {}
  ~FakeClipboard() override { log_->push_back("clipboard"); }
  std::optional<std::string> read() override { return std::string(fake_clipboard_text); }
  void write(std::string) override {}

private:
  ReleaseLog log_;
};

// Loop events, briefly.
winsys::LoopEvent window_event(winsys::WindowEventKind kind);
winsys::LoopEvent key_press(std::string text);
winsys::LoopEvent user_event(std::any payload);

} // namespace quarnel::runner::testing
