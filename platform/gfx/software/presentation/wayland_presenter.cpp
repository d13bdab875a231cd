/*
 * Presents software frames on Wayland through shared-memory buffers. WaylandContext binds wl_shm
 * through the registry on an event queue of its own, and WaylandPresenter keeps up to three
 * memfd-backed XRGB8888 buffers of the configured size. acquire() dispatches queued events, takes
 * the released buffer holding the newest frame (creating one below the cap, or waiting up to a
 * second for a release), and brings it up to date by copying from the front buffer the rectangles
 * recorded in DamageHistory. present() records the damage, attaches, damages and commits, and
 * marks the buffer busy until the compositor's release event clears it. Any failure sets
 * resend_all_, so the next frame damages the whole buffer.
 */
#include "platform/gfx/software/presentation/wayland_presenter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/gfx/software/presentation/damage_history.hpp"

namespace quarnel::gfx::software {

// Binds only the first wl_shm global announced, at version 1; the shm_ check keeps a second
// announcement from binding again, and removals are ignored.
struct WaylandContext::Binding {
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t /*version*/) {
    auto* context = static_cast<WaylandContext*>(data);
    if (context->shm_ == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0)
      context->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  }
  static void global_remove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener listener{global, global_remove};
};

std::expected<std::shared_ptr<WaylandContext>, std::string>
WaylandContext::create(const winsys::WaylandHandles& handles) {
  if (handles.display == nullptr)
    return std::unexpected(std::string{"the window has no Wayland display"});
  std::shared_ptr<WaylandContext> context{new WaylandContext};
  context->display_ = handles.display;
  // A connection already in error would fail every later request, so it is refused before anything
  // is created.
  if (wl_display_get_error(context->display_) != 0)
    return std::unexpected(std::string{"the Wayland connection has failed"});
  context->queue_ = wl_display_create_queue(context->display_);
  if (context->queue_ == nullptr)
    return std::unexpected(std::string{"no Wayland event queue could be made"});
  // The registry, and everything bound through it, delivers its events to our queue.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(context->display_));
  if (wrapper == nullptr) return std::unexpected(std::string{"no Wayland display wrapper could be made"});
  // A proxy created through this wrapper inherits its queue, so the registry is born on our queue
  // and the wrapper can be destroyed right after.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), context->queue_);
  context->registry_ = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  if (context->registry_ == nullptr)
    return std::unexpected(std::string{"the Wayland registry could not be read"});
  wl_registry_add_listener(context->registry_, &Binding::listener, context.get());
  // The roundtrip delivers the registry's globals to Binding::global on our queue, so shm_ is
  // known by the next check.
  if (wl_display_roundtrip_queue(context->display_, context->queue_) < 0)
    return std::unexpected("the Wayland connection failed: " + std::string{std::strerror(errno)});
  if (context->shm_ == nullptr)
    return std::unexpected(std::string{"the Wayland compositor offers no wl_shm"});
  return context;
}

// The proxies are destroyed before the queue they are assigned to; the final flush is skipped on a
// broken connection.
WaylandContext::~WaylandContext() {
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
  if (display_ != nullptr && wl_display_get_error(display_) == 0) wl_display_flush(display_);
}

bool WaylandContext::dispatch(int timeout_ms) {
  if (wl_display_get_error(display_) != 0) return false;
  // The read protocol lets other readers of the same connection (the window layer, a
  // clipboard thread) go on undisturbed: what we read for their queues stays queued there.
  while (wl_display_prepare_read_queue(display_, queue_) != 0)
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
  // EAGAIN only means the socket is full and the read may still go ahead; any other failure must
  // cancel the prepared read before returning.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
  int ready;
  do ready = poll(&fd, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  // On a timeout (always the case with timeout 0 and nothing to read) the read is cancelled, but
  // events already queued are still dispatched below.
  if (ready > 0) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
    if (ready < 0) return false;
  }
  return wl_display_dispatch_queue_pending(display_, queue_) >= 0;
}

namespace {

// One buffer is drawn while another is shown; the third covers a compositor that still holds both.
constexpr std::size_t max_buffers = 3;
constexpr auto release_wait = std::chrono::milliseconds{1000};

struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool busy = false;       // the compositor may read it: committed and not released since
  bool retired = false;    // left over from an old size; destroyed once released
  std::uint64_t frame = 0; // the frame whose pixels it holds; 0: none

  // Rows are packed: the stride is width × 4 bytes, so 800 pixels give 3200.
  PixelBuffer view() const { return {data, width, height, width * 4}; }

  ~ShmBuffer() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (data != nullptr) munmap(data, size);
  }
};

class WaylandPresenter final : public Presenter {
public:
  // wl_surface.damage_buffer exists from wl_surface version 4 on.
  WaylandPresenter(std::shared_ptr<WaylandContext> context, wl_surface* surface)
      : context_(std::move(context)), surface_(surface),
        damage_in_buffer_coordinates_(wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= 4) {}

  ~WaylandPresenter() override {
    // Clearing destroys every wl_buffer, including busy ones, and the flush sends those requests
    // out.
    buffers_.clear();
    retired_.clear();
    if (wl_display_get_error(context_->display()) == 0) wl_display_flush(context_->display());
  }

  void configure(std::uint32_t width, std::uint32_t height) override {
    width_ = width;
    height_ = height;
    // A buffer the compositor still holds is destroyed only once it lets go of it.
    for (auto& b : buffers_) {
      // Idle buffers are destroyed by the clear below; a busy one lives on in retired_ until
      // released() erases it.
      if (b->busy) {
        b->retired = true;
        retired_.push_back(std::move(b));
      }
    }
    buffers_.clear();
    history_.reset();
    // With no front buffer, the next acquire() reports that the buffer holds no last frame, and
    // buffers of the new size are created on demand.
    front_ = nullptr;
    acquired_ = nullptr;
    resend_all_ = true;
  }

  std::expected<AcquiredBuffer, PresentError> acquire() override {
    if (!context_->dispatch(0)) return lost();
    ShmBuffer* b = free_buffer();
    // If creation fails while below the cap, the wait is skipped and the frame is lost.
    if (b == nullptr && buffers_.size() < max_buffers) b = create_buffer();
    const auto deadline = std::chrono::steady_clock::now() + release_wait;
    while (b == nullptr && buffers_.size() == max_buffers) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The wait shrinks as time passes: if a dispatch returns after 300 ms with no release, the
      // next one waits at most about 700 ms.
      if (left.count() <= 0 || !context_->dispatch(static_cast<int>(left.count()))) break;
      b = free_buffer();
    }
    if (b == nullptr) return lost();

    bool holds_last_frame = false;
    if (front_ != nullptr) {
      holds_last_frame = true;
      if (b != front_) {
        // Catch up on the frames this buffer missed, from the buffer that has them all.
        const auto missed = history_.since(b->frame);
        const std::vector<PixelRect> all{{0, 0, width_, height_}};
        const std::vector<PixelRect>& rects = missed ? *missed : all;
        copy_rects(front_->view(), b->view(), rects);
        for (const PixelRect& r : clamp_rects(rects, width_, height_))
          stats_.bytes_copied += std::uint64_t{r.width} * r.height * 4;
        // The buffer now matches the front buffer, so a later catch-up starts from this frame.
        b->frame = front_->frame;
      }
    }
    acquired_ = b;
    return AcquiredBuffer{b->view(), holds_last_frame};
  }

  std::expected<void, PresentError> present(std::span<const PixelRect> damage) override {
    assert(acquired_ != nullptr && "present() without acquire()");
    ShmBuffer* b = acquired_;
    acquired_ = nullptr;
    // Without assertions, present() without acquire() reports a lost frame rather than
    // dereferencing null.
    if (b == nullptr) return lost();
    const std::vector<PixelRect> changed = clamp_rects(damage, width_, height_);
    if (changed.empty() && !resend_all_) {
      // Nothing new to show, but the window layer's pending state of the surface (an
      // acknowledged configure, its decorations' synchronised subsurfaces) takes effect only
      // with our commit: without it a window whose first frame came before the compositor's
      // activating configure stays black.
      wl_surface_commit(surface_);
      wl_display* display = context_->display();
      if ((wl_display_flush(display) < 0 && errno != EAGAIN) || wl_display_get_error(display) != 0)
        return lost();
      return {};
    }

    // Frame numbers start at 1, so 0 keeps meaning that a buffer holds nothing.
    b->frame = ++frame_counter_;
    history_.record(b->frame, changed);
    front_ = b;
    const std::vector<PixelRect> sent =
        resend_all_ ? std::vector<PixelRect>{{0, 0, width_, height_}} : changed;
    wl_surface_attach(surface_, b->buffer, 0, 0);
    for (const PixelRect& r : sent) {
      if (damage_in_buffer_coordinates_)
        wl_surface_damage_buffer(surface_, static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y),
                                 static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height));
    }
    // Surface coordinates may be scaled; without damage_buffer the whole surface is safe.
    if (!damage_in_buffer_coordinates_) wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface_);
    // The buffer stays busy until the compositor's release event arrives through dispatch().
    b->busy = true;
    wl_display* display = context_->display();
    if ((wl_display_flush(display) < 0 && errno != EAGAIN) || wl_display_get_error(display) != 0)
      return lost();
    // Cleared only after a successful flush, so a failed present resends everything next time.
    resend_all_ = false;
    count(sent);
    return {};
  }

  PixelBuffer last_frame() const override { return front_ != nullptr ? front_->view() : PixelBuffer{}; }
  bool uses_shared_memory() const override { return true; }

private:
  std::unexpected<PresentError> lost() {
    resend_all_ = true;
    return std::unexpected(PresentError::Lost);
  }

  // The released buffer with the newest pixels, so that the least is copied.
  ShmBuffer* free_buffer() {
    ShmBuffer* best = nullptr;
    for (auto& b : buffers_)
      if (!b->busy && (best == nullptr || b->frame > best->frame)) best = b.get();
    return best;
  }

  ShmBuffer* create_buffer() {
    auto b = std::make_unique<ShmBuffer>();
    b->width = width_;
    b->height = height_;
    // For 800 × 600 this is 1,920,000 bytes.
    b->size = std::size_t{width_} * height_ * 4;
    const int fd = memfd_create("quarnel-frame", MFD_CLOEXEC);
    // On every early return the unique_ptr's destructor unmaps whatever was mapped.
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(b->size)) != 0) {
      close(fd);
      return nullptr;
    }
    void* p = mmap(nullptr, b->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      close(fd);
      return nullptr;
    }
    b->data = static_cast<std::uint8_t*>(p);
    wl_shm_pool* pool = wl_shm_create_pool(context_->shm(), fd, static_cast<std::int32_t>(b->size));
    // The pool has its own copy of the descriptor and the mapping outlives the descriptor, so ours
    // can be closed here.
    close(fd);
    if (pool == nullptr) return nullptr;
    b->buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width_),
                                          static_cast<std::int32_t>(height_),
                                          static_cast<std::int32_t>(width_ * 4), WL_SHM_FORMAT_XRGB8888);
    // Buffers made from a pool stay valid after the pool is destroyed.
    wl_shm_pool_destroy(pool);
    if (b->buffer == nullptr) return nullptr;
    // The buffer comes from wl_shm bound on our queue, so its release events run only inside
    // dispatch().
    wl_buffer_add_listener(b->buffer, &release_listener, this);
    ++stats_.buffers_created;
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
  }

  // A release can match a current buffer, which becomes free, or a retired one, which is destroyed
  // here.
  void released(wl_buffer* buffer) {
    for (auto& b : buffers_)
      if (b->buffer == buffer) b->busy = false;
    std::erase_if(retired_, [buffer](const auto& b) { return b->buffer == buffer; });
  }

  static void on_release(void* data, wl_buffer* buffer) {
    static_cast<WaylandPresenter*>(data)->released(buffer);
  }
  static constexpr wl_buffer_listener release_listener{on_release};

  std::shared_ptr<WaylandContext> context_;
  wl_surface* surface_; // the window's; not ours
  bool damage_in_buffer_coordinates_; // the surface has damage_buffer (version 4)
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  // Every buffer here has the current size; there are at most max_buffers of them.
  std::vector<std::unique_ptr<ShmBuffer>> buffers_;
  std::vector<std::unique_ptr<ShmBuffer>> retired_;
  ShmBuffer* front_ = nullptr;    // holds the newest frame drawn; null: none since configure
  ShmBuffer* acquired_ = nullptr; // handed out by acquire(), not yet presented
  DamageHistory history_;
  // Increases on every present that sends damage; configure() does not reset it.
  std::uint64_t frame_counter_ = 0;
  bool resend_all_ = true;        // the compositor may miss part of the newest frame
};

} // namespace

std::unique_ptr<Presenter> make_wayland_presenter(std::shared_ptr<WaylandContext> context,
                                                  wl_surface* surface) {
  return std::make_unique<WaylandPresenter>(std::move(context), surface);
}

} // namespace quarnel::gfx::software
