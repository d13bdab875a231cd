#pragma once
// The SDL2 implementation of the event loop and its windows.
#include <SDL.h>

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/winsys/event_loop.hpp"
#include "platform/winsys/sdl_convert.hpp"

namespace quarnel::winsys::sdl {

// SDL itself, shared by the loop and its windows: SDL quits when the last of them is gone.
struct SdlContext {
  Backend backend = Backend::X11;
  _XDisplay* x11_display = nullptr;   // SDL's own connection (X11)
  wl_display* wl_display_ = nullptr;  // SDL's own connection (Wayland), known once a window exists
  double x11_scale = 1.0;             // Xft.dpi / 96, read once: SDL does not follow changes
  std::uint32_t user_type = 0;        // user events carrying a proxy's payload
  std::uint32_t wake_type = 0;        // bare wake-ups (a redraw asked from another thread)
  std::thread::id loop_thread;
  int wake_fd = -1;                   // eventfd: wakes our own wait on X11 from other threads
  std::array<SDL_Cursor*, input::cursor_icon_count> cursors{}; // made on first use, one per icon

  SdlContext() = default;
  SdlContext(const SdlContext&) = delete;
  SdlContext& operator=(const SdlContext&) = delete;
  ~SdlContext();
  bool display_failed() const;
  void wake() const;
};

class SdlWindow final : public Window {
public:
  static std::expected<std::shared_ptr<SdlWindow>, WindowError> create(std::shared_ptr<SdlContext> context,
                                                                       const WindowRequest& request);
  ~SdlWindow() override;

  WindowId id() const override { return id_; }
  Backend backend() const override { return context_->backend; }
  PhysicalSize inner_size() const override;
  double scale_factor() const override;
  void set_visible(bool visible) override;
  void set_title(std::string_view title) override;
  void request_redraw() override;
  void set_cursor(CursorIcon icon) override;
  NativeHandles native_handles() const override { return handles_; }

  WindowGeometry geometry() const;
  // Clears and returns the redraw request (the loop delivers at most one per wake-up).
  bool take_redraw_request() { return redraw_requested_.exchange(false); }
  bool redraw_requested() const { return redraw_requested_.load(); }
  void expose() { redraw_requested_.store(true); }

private:
  SdlWindow(std::shared_ptr<SdlContext> context, SDL_Window* window);

  std::shared_ptr<SdlContext> context_;
  SDL_Window* window_;
  WindowId id_;
  NativeHandles handles_;
  std::atomic<bool> redraw_requested_{false};
};

// A proxy's way into the loop: payloads wait in a locked side queue keyed by the SDL event
// that announces them, so none is lost or leaked whatever happens to the event.
struct ProxyQueue {
  std::mutex mutex;
  bool alive = true; // false once the loop is gone
  std::uint32_t user_type = 0;
  int wake_fd = -1; // the context's eventfd (X11), written after each push
  std::uint64_t next_id = 1;
  std::unordered_map<std::uint64_t, std::any> payloads;

  bool send(std::any payload);
  std::optional<std::any> take(const SDL_UserEvent& event);
  void close();
};

class SdlEventLoop final : public EventLoop, private LoopControl {
public:
  explicit SdlEventLoop(std::shared_ptr<SdlContext> context);
  ~SdlEventLoop() override;

  Backend backend() const override { return context_->backend; }
  std::optional<MonitorInfo> primary_monitor() override;
  std::expected<std::shared_ptr<Window>, WindowError> create_window(const WindowRequest& request) override;
  LoopProxy make_proxy() override;
  int run(Handler& handler) override;
  PumpStatus pump(Handler& handler) override;
  std::optional<int> exit_code() const override { return exit_code_; }
  bool sync_display() override;

private:
  // LoopControl
  bool exiting() const override { return exit_code_.has_value(); }
  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  void exit(int code) override;

  void wake_once(Handler& handler);
  StartCause wait(std::vector<SDL_Event>& events);
  void drain(std::vector<SDL_Event>& events);
  // Sleeps until an event is queued (true, `event` set) or the timeout ends or waiting fails.
  bool wait_event(SDL_Event& event, std::optional<std::chrono::milliseconds> timeout);
  bool redraw_pending();
  std::vector<std::shared_ptr<SdlWindow>> live_windows();
  void deliver(Handler& handler, LoopEvent&& event) { handler(std::move(event), *this); }

  std::shared_ptr<SdlContext> context_;
  std::shared_ptr<ProxyQueue> proxies_;
  EventConverter converter_;
  std::vector<std::weak_ptr<SdlWindow>> windows_; // in creation order
  ControlFlow flow_ = flow::Wait{};
  std::optional<int> exit_code_;
  bool started_ = false;
  bool stopped_ = false; // LoopExiting was delivered
};

} // namespace quarnel::winsys::sdl
