#include "platform/winsys/sdl_loop.hpp"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include <X11/Xlib.h>

#include "platform/winsys/clipboard_wayland.hpp"
#include "platform/winsys/native.hpp"

namespace quarnel::winsys {

namespace {

std::atomic<bool> loop_created{false};

const char* driver_name(Backend backend) { return backend == Backend::Wayland ? "wayland" : "x11"; }

std::string sdl_error() {
  const char* e = SDL_GetError();
  return e && *e ? std::string(e) : std::string("unknown SDL error");
}

// SDL's connection is private; a hidden probe window (never mapped) shows it, so monitor
// queries, roundtrips and the I/O-error guard work before the first real window exists.
// Only X11 needs that: a Wayland window is a costly thing for SDL to make (an EGL surface
// each time), Wayland has no monitor query, and the first real window shows the display.
bool fetch_native_display(sdl::SdlContext& context, std::string& error) {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
  if (!probe) {
    error = sdl_error();
    return false;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  const bool ok = SDL_GetWindowWMInfo(probe, &info) == SDL_TRUE;
  if (ok && context.backend == Backend::X11 && info.subsystem == SDL_SYSWM_X11) {
    context.x11_display = info.info.x11.display;
  } else if (ok && context.backend == Backend::Wayland && info.subsystem == SDL_SYSWM_WAYLAND) {
    context.wl_display_ = info.info.wl.display;
  } else {
    error = ok ? std::string("SDL gave no native display") : sdl_error();
  }
  SDL_DestroyWindow(probe);
  return error.empty();
}

} // namespace

std::expected<std::unique_ptr<EventLoop>, std::string> create_event_loop(Backend backend) {
  if (static_cast<pid_t>(::syscall(SYS_gettid)) != ::getpid())
    return std::unexpected(std::string("the event loop must be created on the main thread"));
  if (loop_created.exchange(true))
    return std::unexpected(std::string("an event loop was already created in this process"));

  auto context = std::make_shared<sdl::SdlContext>();
  context->backend = backend;
  // Exactly the chosen driver, whatever SDL_VIDEODRIVER says: SDL must not pick its own.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver_name(backend), SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Touches are reported as touches; SDL must not also turn them into mouse events.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

  bool started = false;
  {
    // SDL opens its Wayland connection here and makes its own data device on it; the
    // clipboard's must come first (clipboard_wayland.hpp says why).
    std::optional<WindowConnectionWatch> watch;
    if (backend == Backend::Wayland) watch.emplace();
    started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  }
  if (!started) {
    std::string error = std::string("cannot start SDL's ") + driver_name(backend) + " video driver: " + sdl_error();
    context.reset(); // quits SDL
    loop_created.store(false);
    return std::unexpected(error);
  }
  const char* current = SDL_GetCurrentVideoDriver();
  if (!current || std::strcmp(current, driver_name(backend)) != 0) {
    std::string error = std::string("SDL started the ") + (current ? current : "(none)") +
                        " video driver in place of " + driver_name(backend);
    context.reset();
    loop_created.store(false);
    return std::unexpected(error);
  }
  std::string error;
  if (backend == Backend::X11 && !fetch_native_display(*context, error)) {
    context.reset();
    loop_created.store(false);
    return std::unexpected(std::string("cannot reach the ") + driver_name(backend) + " display: " + error);
  }
  if (backend == Backend::X11) {
    native::x11::survive_io_errors(context->x11_display);
    context->x11_scale = native::x11::xft_scale(context->x11_display);
  }
  const std::uint32_t types = SDL_RegisterEvents(2);
  if (types == static_cast<std::uint32_t>(-1)) {
    context.reset();
    loop_created.store(false);
    return std::unexpected(std::string("SDL has no user event types left"));
  }
  context->user_type = types;
  context->wake_type = types + 1;
  context->loop_thread = std::this_thread::get_id();
  if (backend == Backend::X11) {
    context->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (context->wake_fd < 0) {
      context.reset();
      loop_created.store(false);
      return std::unexpected(std::string("cannot create the loop's wake-up descriptor: ") + std::strerror(errno));
    }
  }
  SDL_StartTextInput();
  return std::unique_ptr<EventLoop>(new sdl::SdlEventLoop(std::move(context)));
}

namespace sdl {

SdlContext::~SdlContext() {
  const bool failed = display_failed();
  for (SDL_Cursor*& c : cursors) {
    if (failed) break;
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  // SDL_Quit closes a second X connection of SDL's own that we cannot reach; on a dead server
  // Xlib would end the process there. A lost display server leaves nothing to clean up on it.
  if (!failed) SDL_Quit();
  if (wake_fd >= 0) ::close(wake_fd);
}

bool SdlContext::display_failed() const {
  if (backend == Backend::X11) return native::x11::io_error_seen();
  return native::wayland::failed(wl_display_);
}

static void notify(int fd) {
  if (fd < 0) return;
  const std::uint64_t one = 1;
  // A full counter already means "wake up"; nothing to do about EAGAIN.
  [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

void SdlContext::wake() const {
  SDL_Event event{};
  event.type = wake_type;
  SDL_PushEvent(&event);
  notify(wake_fd);
}

bool ProxyQueue::send(std::any payload) {
  std::lock_guard lock(mutex);
  if (!alive) return false;
  const std::uint64_t id = next_id++;
  payloads.emplace(id, std::move(payload));
  SDL_Event event{};
  event.type = user_type;
  event.user.data1 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
  // SDL_PushEvent is thread-safe and wakes a waiting loop.
  if (SDL_PushEvent(&event) != 1) {
    payloads.erase(id);
    return false;
  }
  notify(wake_fd);
  return true;
}

std::optional<std::any> ProxyQueue::take(const SDL_UserEvent& event) {
  std::lock_guard lock(mutex);
  auto it = payloads.find(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(event.data1)));
  if (it == payloads.end()) return std::nullopt;
  std::any payload = std::move(it->second);
  payloads.erase(it);
  return payload;
}

void ProxyQueue::close() {
  std::unordered_map<std::uint64_t, std::any> left;
  {
    std::lock_guard lock(mutex);
    alive = false;
    left.swap(payloads);
  }
  // Payloads are destroyed outside the lock: a payload's destructor may itself send.
}

SdlEventLoop::SdlEventLoop(std::shared_ptr<SdlContext> context)
    : context_(std::move(context)), proxies_(std::make_shared<ProxyQueue>()),
      converter_(
          [this](std::uint32_t id) -> std::optional<WindowGeometry> {
            for (auto& w : live_windows())
              if (w->id() == id) return w->geometry();
            return std::nullopt;
          },
          [] { return static_cast<std::uint16_t>(SDL_GetModState()); }) {
  proxies_->user_type = context_->user_type;
  proxies_->wake_fd = context_->wake_fd;
  converter_.set_user_events(context_->user_type, [q = proxies_](const SDL_UserEvent& e) { return q->take(e); });
}

SdlEventLoop::~SdlEventLoop() { proxies_->close(); }

std::optional<MonitorInfo> SdlEventLoop::primary_monitor() {
  if (context_->backend == Backend::Wayland) return std::nullopt;
  return native::x11::primary_monitor(context_->x11_display, context_->x11_scale);
}

std::expected<std::shared_ptr<Window>, WindowError> SdlEventLoop::create_window(const WindowRequest& request) {
  if (context_->display_failed()) return std::unexpected(WindowError{"the display connection is lost"});
  auto window = SdlWindow::create(context_, request);
  if (!window) return std::unexpected(window.error());
  if (context_->backend == Backend::Wayland && !context_->wl_display_) {
    const NativeHandles handles = (*window)->native_handles();
    if (const auto* h = std::get_if<WaylandHandles>(&handles)) context_->wl_display_ = h->display;
  }
  windows_.push_back(*window);
  converter_.track_window(static_cast<std::uint32_t>((*window)->id()), (*window)->geometry());
  return std::shared_ptr<Window>(*window);
}

LoopProxy SdlEventLoop::make_proxy() {
  return LoopProxy([q = proxies_](std::any payload) { return q->send(std::move(payload)); });
}

void SdlEventLoop::exit(int code) {
  if (!exit_code_) exit_code_ = code;
}

std::vector<std::shared_ptr<SdlWindow>> SdlEventLoop::live_windows() {
  std::vector<std::shared_ptr<SdlWindow>> live;
  live.reserve(windows_.size());
  for (auto& w : windows_)
    if (auto p = w.lock()) live.push_back(std::move(p));
  return live;
}

bool SdlEventLoop::redraw_pending() {
  for (auto& w : windows_)
    if (auto p = w.lock(); p && p->redraw_requested()) return true;
  return false;
}

void SdlEventLoop::drain(std::vector<SDL_Event>& events) {
  // One pump for the whole batch: SDL_PollEvent would pump again per event and, under a
  // flood of input, never end the batch.
  SDL_PumpEvents();
  SDL_Event buffer[64];
  for (;;) {
    const int n = SDL_PeepEvents(buffer, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (n <= 0) break;
    events.insert(events.end(), buffer, buffer + n);
  }
}

StartCause SdlEventLoop::wait(std::vector<SDL_Event>& events) {
  const Instant start = Clock::now();
  if (std::holds_alternative<flow::Poll>(flow_)) {
    drain(events);
    return cause::Poll{};
  }
  std::optional<Instant> deadline;
  if (auto* until = std::get_if<flow::WaitUntil>(&flow_)) deadline = until->deadline;

  if (deadline && start >= *deadline) {
    drain(events);
    return cause::ResumeTimeReached{start, *deadline};
  }
  // A redraw waiting to be delivered means there is work now: no sleep.
  if (redraw_pending()) {
    drain(events);
    return cause::WaitCancelled{start, deadline};
  }
  SDL_Event event;
  for (;;) {
    std::optional<std::chrono::milliseconds> timeout;
    if (deadline) {
      // Rounded up: waking a little late is right, waking early only costs another round.
      timeout = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (timeout->count() <= 0) {
        drain(events);
        return cause::ResumeTimeReached{start, *deadline};
      }
    }
    if (wait_event(event, timeout)) {
      events.push_back(event);
      break;
    }
    if (context_->display_failed()) break; // the caller stops the loop
    if (deadline && Clock::now() >= *deadline) {
      drain(events);
      return cause::ResumeTimeReached{start, *deadline};
    }
    if (!deadline) break; // waiting failed without a timeout: nothing sensible to retry
  }
  drain(events);
  return cause::WaitCancelled{start, deadline};
}

bool SdlEventLoop::wait_event(SDL_Event& event, std::optional<std::chrono::milliseconds> timeout) {
  if (context_->backend == Backend::Wayland) {
    if (!timeout) return SDL_WaitEvent(&event) == 1;
    return SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(timeout->count(), 1 << 30))) == 1;
  }
  // X11: SDL's own wait spins for ever once the server is gone (Xlib then reports nothing
  // pending while the socket stays readable), so we poll the connection ourselves and let
  // SDL only read what is there.
  const auto until = timeout ? std::optional<Instant>(Clock::now() + *timeout) : std::nullopt;
  const int x_fd = ConnectionNumber(context_->x11_display);
  for (;;) {
    SDL_PumpEvents();
    if (context_->display_failed()) return false;
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) return true;
    // Events Xlib has already read from the socket would not make it readable again.
    if (XEventsQueued(context_->x11_display, QueuedAfterReading) > 0) continue;
    int wait_ms = -1;
    if (until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) return false;
      wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {context_->wake_fd, POLLIN, 0}};
    const int n = ::poll(fds, 2, wait_ms);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t count;
      [[maybe_unused]] auto r = ::read(context_->wake_fd, &count, sizeof count);
    }
  }
}

void SdlEventLoop::wake_once(Handler& handler) {
  std::vector<SDL_Event> sdl_events;
  StartCause cause = cause::Init{};
  const bool first = !started_;
  if (first) {
    started_ = true;
    drain(sdl_events);
  } else {
    cause = wait(sdl_events);
  }
  if (context_->display_failed() && !exit_code_) exit_code_ = 1;

  // Windows dropped by their owners since the last wake-up: their events go with them.
  std::erase_if(windows_, [this](const std::weak_ptr<SdlWindow>& w) { return w.expired(); });

  std::vector<LoopEvent> events;
  events.reserve(sdl_events.size() + 2);
  for (const SDL_Event& e : sdl_events) {
    converter_.convert(e, events);
    if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
  }
  converter_.flush(events);
  auto windows = live_windows();
  for (std::uint32_t id : converter_.take_exposed())
    for (auto& w : windows)
      if (w->id() == id) w->expose();

  deliver(handler, le::NewEvents{std::move(cause)});
  if (first) deliver(handler, le::Resumed{});
  for (LoopEvent& e : events) deliver(handler, std::move(e));
  // Windows made while handling this wake-up are included; each delivers one redraw at most.
  for (auto& w : live_windows())
    if (w->take_redraw_request()) deliver(handler, WindowEvent{w->id(), we::RedrawRequested{}});
  deliver(handler, le::AboutToWait{});

  if (exit_code_) {
    deliver(handler, le::LoopExiting{});
    stopped_ = true;
  }
}

int SdlEventLoop::run(Handler& handler) {
  while (!stopped_) wake_once(handler);
  return *exit_code_;
}

PumpStatus SdlEventLoop::pump(Handler& handler) {
  if (!stopped_) wake_once(handler);
  return stopped_ ? PumpStatus::Exit : PumpStatus::Continue;
}

bool SdlEventLoop::sync_display() {
  if (context_->backend == Backend::X11) return native::x11::sync(context_->x11_display);
  return native::wayland::roundtrip(context_->wl_display_);
}

} // namespace sdl
} // namespace quarnel::winsys
