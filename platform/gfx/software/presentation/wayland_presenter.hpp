#pragma once
// Wayland presentation through wl_shm: XRGB8888 buffers (opaque), two of them, a third when
// the compositor still holds both. A buffer is reused only after the compositor released it.
// Our listeners run on an event queue of our own, so the window layer's dispatching of the
// display's default queue never runs them, and ours never runs its.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/gfx/software/presentation/presenter.hpp"
#include "platform/winsys/window.hpp"

struct wl_event_queue;
struct wl_shm;
struct wl_registry;

namespace quarnel::gfx::software {

class WaylandContext {
public:
  static std::expected<std::shared_ptr<WaylandContext>, std::string>
  create(const winsys::WaylandHandles& handles);
  ~WaylandContext();
  WaylandContext(const WaylandContext&) = delete;
  WaylandContext& operator=(const WaylandContext&) = delete;

  wl_display* display() const { return display_; }
  wl_event_queue* queue() const { return queue_; }
  wl_shm* shm() const { return shm_; }

  // Reads and dispatches our queue's events, waiting up to `timeout_ms` for some to arrive
  // (0: only what is there). False when the connection failed.
  bool dispatch(int timeout_ms);

  struct Binding; // registry listener state

private:
  WaylandContext() = default;
  wl_display* display_ = nullptr; // the window layer's; not ours to close
  wl_event_queue* queue_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
};

std::unique_ptr<Presenter> make_wayland_presenter(std::shared_ptr<WaylandContext> context,
                                                  wl_surface* surface);

} // namespace quarnel::gfx::software
