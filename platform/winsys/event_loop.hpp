#pragma once
// The window-system layer: one event loop per process, its windows, proxies and monitors.
//
// One wake-up delivers, in order: NewEvents with its cause, Resumed (first wake-up only),
// the window-system events and the user events sent since the last wake-up, at most one
// RedrawRequested per window, and AboutToWait. Once an exit code is set the loop delivers
// LoopExiting and stops.
#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/winsys/events.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::winsys {

// What the handler may do to the loop while it handles an event.
class LoopControl {
public:
  virtual ~LoopControl() = default;
  virtual bool exiting() const = 0;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual void exit(int code) = 0;
};

using Handler = std::function<void(LoopEvent&&, LoopControl&)>;

// Sends a user event into the loop from any thread and wakes it.
class LoopProxy {
public:
  using Sender = std::function<bool(std::any)>;
  LoopProxy() = default;
  explicit LoopProxy(Sender sender) : sender_(std::move(sender)) {}
  // False when the loop is gone.
  bool send(std::any payload) const { return sender_ && sender_(std::move(payload)); }

private:
  Sender sender_;
};

enum class PumpStatus : std::uint8_t { Continue, Exit };

class EventLoop {
public:
  virtual ~EventLoop() = default;
  virtual Backend backend() const = 0;
  // X11: the output marked primary, a 1x1 placeholder when none is, none when the query
  // fails. Wayland: never one.
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual std::expected<std::shared_ptr<Window>, WindowError> create_window(const WindowRequest& request) = 0;
  virtual LoopProxy make_proxy() = 0;
  // Runs until an exit code is set; returns it.
  virtual int run(Handler& handler) = 0;
  // One wake-up; Exit once the loop has stopped (exit_code() then holds the code).
  virtual PumpStatus pump(Handler& handler) = 0;
  virtual std::optional<int> exit_code() const = 0;
  // X11: XSync; Wayland: a roundtrip. Failures are reported as false.
  virtual bool sync_display() = 0;
};

// Creates the loop for exactly this back end (no fallback). The error describes itself.
std::expected<std::unique_ptr<EventLoop>, std::string> create_event_loop(Backend backend);

} // namespace quarnel::winsys
