/*
 * Implements the fakes: a scripted event loop, a compositor that records surfaces and presents,
 * and short builders for loop events. FakeEventLoop::pump turns each scripted Wake into one
 * wake-up. It delivers a NewEvents whose cause reflects the first run, a timer or a cancelled
 * wait, then each queued proxy payload as a UserEvent, then the Wake's events, then
 * RedrawRequested if the window asked for one, and finally AboutToWait. Every delivered kind is
 * appended to the LoopRecord, and set_control_flow stores the index of the event it was called
 * during. Once an exit code exists, the loop delivers LoopExiting and stops.
 */
#include "tests/runner/fakes/fake_platform.hpp"

#include <cassert>

namespace quarnel::runner::testing {
namespace {

// Holds its own share of the window, so the window cannot be released before the surface. The
// destructor logs "surface" so tests can check release order.
class RecordingSurface final : public gfx::Surface {
public:
  explicit RecordingSurface(std::shared_ptr<winsys::Window> window, ReleaseLog log, gfx::BackendKind kind)
      : window_(std::move(window)), log_(std::move(log)), kind_(kind) {}
  ~RecordingSurface() override { log_->push_back("surface"); }
  gfx::BackendKind kind() const override { return kind_; }

private:
  std::shared_ptr<winsys::Window> window_; // a surface keeps its own share of the window
  ReleaseLog log_;
  gfx::BackendKind kind_;
};

class LoggingBackendRenderer final : public gfx::BackendRenderer {
public:
  explicit LoggingBackendRenderer(ReleaseLog log) : log_(std::move(log)) {}
  ~LoggingBackendRenderer() override { log_->push_back("renderer"); }

private:
  ReleaseLog log_;
};

// Produces the strings stored in LoopRecord::delivered. A NewEvents with any cause not listed here
// reads as "NewEvents(WaitCancelled)", and any unlisted window event reads as "WindowEvent".
std::string kind_of(const winsys::LoopEvent& e) {
  namespace le = winsys::le;
  if (auto* n = std::get_if<le::NewEvents>(&e)) {
    if (std::holds_alternative<winsys::cause::Init>(n->cause)) return "NewEvents(Init)";
    if (std::holds_alternative<winsys::cause::ResumeTimeReached>(n->cause)) return "NewEvents(ResumeTimeReached)";
    if (std::holds_alternative<winsys::cause::Poll>(n->cause)) return "NewEvents(Poll)";
    return "NewEvents(WaitCancelled)";
  }
  if (std::holds_alternative<le::Resumed>(e)) return "Resumed";
  if (auto* w = std::get_if<winsys::WindowEvent>(&e)) {
    if (std::holds_alternative<winsys::we::RedrawRequested>(w->event)) return "RedrawRequested";
    if (std::holds_alternative<winsys::we::CloseRequested>(w->event)) return "CloseRequested";
    return "WindowEvent";
  }
  if (std::holds_alternative<le::UserEvent>(e)) return "UserEvent";
  if (std::holds_alternative<le::AboutToWait>(e)) return "AboutToWait";
  if (std::holds_alternative<le::LoopExiting>(e)) return "LoopExiting";
  return "Other";
}

} // namespace

FakeEventLoop::FakeEventLoop(std::deque<Wake> script, std::shared_ptr<WindowCalls> window, ReleaseLog log,
                             std::shared_ptr<LoopRecord> record)
    : script_(std::move(script)), window_(std::move(window)), log_(std::move(log)), record_(std::move(record)) {}

// When the test set window_failure, that error is returned. Otherwise the request is stored, and
// every window made shares this loop's WindowCalls.
std::expected<std::shared_ptr<winsys::Window>, winsys::WindowError> FakeEventLoop::create_window(
    const winsys::WindowRequest& request) {
  if (window_failure) return std::unexpected(*window_failure);
  window_->request = request;
  return std::make_shared<FakeWindow>(window_, log_);
}

winsys::LoopProxy FakeEventLoop::make_proxy() {
  // The proxy keeps only a weak pointer to the queue, so once the loop and its queue are gone,
  // sending returns false.
  std::weak_ptr<std::deque<std::any>> queue = proxied_;
  return winsys::LoopProxy([queue](std::any payload) {
    auto q = queue.lock();
    if (!q) return false;
    q->push_back(std::move(payload));
    return true;
  });
}

void FakeEventLoop::set_control_flow(winsys::ControlFlow flow) {
  record_->flows.push_back(flow);
  // delivered.size() - 1 is the index of the event being handled, because the handler calls this
  // from inside deliver.
  record_->flow_at.push_back(record_->delivered.size() - 1);
  flow_ = std::move(flow);
}

void FakeEventLoop::deliver(winsys::Handler& handler, winsys::LoopEvent event) {
  record_->delivered.push_back(kind_of(event));
  handler(std::move(event), *this);
}

int FakeEventLoop::run(winsys::Handler& handler) {
  while (pump(handler) == winsys::PumpStatus::Continue) {
  }
  // pump returns Exit only after exit_code has been set, so the dereference follows from the loop
  // ending.
  return *record_->exit_code;
}

winsys::PumpStatus FakeEventLoop::pump(winsys::Handler& handler) {
  // Pumping again after LoopExiting is not allowed.
  assert(!stopped_);
  namespace le = winsys::le;
  const auto* until = std::get_if<winsys::flow::WaitUntil>(&flow_);
  std::optional<Wake> wake;
  // The first pump never consumes the script: it delivers Init and Resumed. Each later pump takes
  // the next Wake. With the script empty, a pending redraw or proxied payload still produces an
  // empty Wake; otherwise exit code 1 is set. For example, a one-Wake script gives three pumps:
  // Init, Resumed, AboutToWait; then the Wake; then LoopExiting.
  if (!first_) {
    if (!script_.empty()) {
      wake = std::move(script_.front());
      script_.pop_front();
    } else if (!window_->redraw_pending && proxied_->empty()) {
      // Nothing will ever come: the wait fails, as a broken display connection would.
      record_->exit_code = 1;
    } else {
      wake = Wake{};
    }
  }
  if (!record_->exit_code) {
    ++record_->wakeups;
    const auto now = winsys::Clock::now();
    if (first_) {
      deliver(handler, le::NewEvents{winsys::cause::Init{}});
      deliver(handler, le::Resumed{});
      first_ = false;
    } else if (wake->timer) {
      // A timer wake-up reports the deadline of the current WaitUntil flow, so the script may only
      // use one while such a flow is set.
      assert(until && "a timer wake-up needs a wait-until control flow");
      deliver(handler, le::NewEvents{winsys::cause::ResumeTimeReached{now, until->deadline}});
    } else {
      std::optional<winsys::Instant> requested;
      if (until) requested = until->deadline;
      deliver(handler, le::NewEvents{winsys::cause::WaitCancelled{now, requested}});
    }
    // Runs after NewEvents and before the Wake's events, so a resize's new window size is already
    // in place when the Resized event arrives.
    if (wake && wake->before) wake->before(*window_);
    while (!proxied_->empty()) {
      std::any payload = std::move(proxied_->front());
      proxied_->pop_front();
      deliver(handler, le::UserEvent{std::move(payload)});
    }
    if (wake)
      for (auto& e : wake->events) deliver(handler, std::move(e));
    if (window_->redraw_pending) {
      // Cleared before delivery, so a request_redraw made while handling the redraw sets it again
      // for the next wake-up.
      window_->redraw_pending = false;
      deliver(handler, winsys::WindowEvent{7, winsys::we::RedrawRequested{}});
    }
    deliver(handler, le::AboutToWait{});
  }
  // Also reached when the handler called exit during this wake-up; in that case the exit comes
  // after AboutToWait, in the same pump.
  if (record_->exit_code) {
    deliver(handler, le::LoopExiting{});
    stopped_ = true;
    return winsys::PumpStatus::Exit;
  }
  return winsys::PumpStatus::Continue;
}

void FakeCompositor::prepare_renderer(gfx::Renderer& renderer) {
  renderer.set_backend(std::make_unique<LoggingBackendRenderer>(log_));
}

std::unique_ptr<gfx::Surface> FakeCompositor::create_surface(std::shared_ptr<winsys::Window> window, std::uint32_t width,
                                                             std::uint32_t height) {
  calls_->create_surface.push_back({width, height});
  calls_->trace->push_back("create_surface " + std::to_string(width) + "x" + std::to_string(height));
  return std::make_unique<RecordingSurface>(std::move(window), log_, kind_);
}

void FakeCompositor::configure_surface(gfx::Surface&, std::uint32_t width, std::uint32_t height) {
  calls_->configure_surface.push_back({width, height});
  calls_->trace->push_back("configure_surface " + std::to_string(width) + "x" + std::to_string(height));
}

std::expected<void, gfx::PresentError> FakeCompositor::present(gfx::Renderer& renderer, gfx::Surface&,
                                                               const gfx::Viewport& viewport, gfx::Color background) {
  calls_->trace->push_back("present");
  // `commands` counts every command, but only text commands with a line add to `texts`.
  Present p{kind_, viewport, background, renderer.commands().size(), {}};
  for (const gfx::Command& c : renderer.commands())
    if (const auto* t = std::get_if<gfx::TextCommand>(&c); t && t->line) p.texts.push_back(t->line->text);
  calls_->presents.push_back(std::move(p));
  // One scripted outcome is used per present, in order; once they run out, every present succeeds.
  if (calls_->outcomes.empty()) return {};
  auto outcome = calls_->outcomes.front();
  calls_->outcomes.pop_front();
  return outcome;
}

// Uses window id 7, the id FakeWindow reports.
winsys::LoopEvent window_event(winsys::WindowEventKind kind) { return winsys::WindowEvent{7, std::move(kind)}; }

winsys::LoopEvent key_press(std::string text) {
  // The same text is used both as the logical key and as the typed text.
  winsys::we::KeyboardInput k;
  k.logical_key = winsys::Character{text};
  k.state = winsys::ElementState::Pressed;
  k.text = std::move(text);
  return window_event(k);
}

winsys::LoopEvent user_event(std::any payload) { return winsys::le::UserEvent{std::move(payload)}; }

} // namespace quarnel::runner::testing
