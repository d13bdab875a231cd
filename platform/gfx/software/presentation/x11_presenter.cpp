#include "platform/gfx/software/presentation/x11_presenter.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib-xcb.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quarnel::gfx::software {
namespace {

constexpr std::uint32_t put_image_header_bytes = 24;
// Updates up to this many pixel bytes are sent through the socket even with MIT-SHM.
constexpr std::uint64_t small_update_bytes = 64 * 1024;

struct Freer {
  void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Freer>;

// True when the request went through without an X error.
bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)};
  return !error && !xcb_connection_has_error(c);
}

class X11Presenter final : public Presenter {
public:
  X11Presenter(const X11Context& context, xcb_window_t window)
      : c_(context.connection), window_(window), shm_(context.shared_memory),
        max_request_bytes_(context.max_request_bytes) {}

  ~X11Presenter() override {
    finish_pending_put();
    release();
    if (!xcb_connection_has_error(c_)) xcb_flush(c_);
  }

  void configure(std::uint32_t width, std::uint32_t height) override {
    width_ = width;
    height_ = height;
    finish_pending_put();
    release();
    ready_ = allocate();
  }

  std::expected<AcquiredBuffer, PresentError> acquire() override {
    if (!finish_pending_put()) return std::unexpected(PresentError::Lost);
    if (!ready_) {
      release();
      ready_ = allocate();
      if (!ready_) return std::unexpected(PresentError::Lost);
    }
    const bool holds_last_frame = !fresh_;
    fresh_ = false;
    return AcquiredBuffer{buffer(), holds_last_frame};
  }

  std::expected<void, PresentError> present(std::span<const PixelRect> damage) override {
    if (!ready_ || xcb_connection_has_error(c_)) return lost();
    std::vector<PixelRect> rects = clamp_rects(damage, width_, height_);
    if (resend_all_) rects.assign(1, PixelRect{0, 0, width_, height_});
    if (rects.empty()) return {};
    // A small update (a caret, a keystroke) goes through the socket: the request carries its
    // pixels, so no reply has to say that the server is done with the segment, and that
    // reply would wake the program a second time for the frame.
    std::uint64_t bytes = 0;
    for (const PixelRect& r : rects) bytes += std::uint64_t{r.width} * r.height * 4;
    const bool through_segment = shm_ && bytes > small_update_bytes;
    for (const PixelRect& r : rects) {
      if (through_segment) {
        xcb_shm_put_image(c_, pixmap_, gc_, static_cast<std::uint16_t>(width_),
                          static_cast<std::uint16_t>(height_), static_cast<std::uint16_t>(r.x),
                          static_cast<std::uint16_t>(r.y), static_cast<std::uint16_t>(r.width),
                          static_cast<std::uint16_t>(r.height), static_cast<std::int16_t>(r.x),
                          static_cast<std::int16_t>(r.y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          segment_, 0);
      } else {
        put_through_socket(r);
      }
      xcb_copy_area(c_, pixmap_, window_, gc_, static_cast<std::int16_t>(r.x),
                    static_cast<std::int16_t>(r.y), static_cast<std::int16_t>(r.x),
                    static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                    static_cast<std::uint16_t>(r.height));
    }
    // The server reads the segment while it handles the put; the reply to a later request
    // proves it is done. It is awaited only before the buffer is written again, so the
    // round trip overlaps with the program's next wait for events.
    if (through_segment) {
      sync_ = xcb_get_input_focus(c_);
      sync_pending_ = true;
    }
    if (xcb_flush(c_) <= 0 || xcb_connection_has_error(c_)) return lost();
    resend_all_ = false;
    count(rects);
    return {};
  }

  PixelBuffer last_frame() const override { return ready_ ? buffer() : PixelBuffer{}; }
  bool uses_shared_memory() const override { return shm_; }

private:
  PixelBuffer buffer() const {
    std::uint8_t* data = shm_ ? shm_data_ : const_cast<std::uint8_t*>(client_.data());
    return PixelBuffer{data, width_, height_, width_ * 4};
  }

  std::unexpected<PresentError> lost() {
    // Whatever part of this frame got through, the next one sends everything.
    resend_all_ = true;
    return std::unexpected(PresentError::Lost);
  }

  // Waits until the server has read the last frame; false when the connection is gone.
  bool finish_pending_put() {
    if (sync_pending_) {
      sync_pending_ = false;
      Reply<xcb_get_input_focus_reply_t> reply{xcb_get_input_focus_reply(c_, sync_, nullptr)};
      if (!reply) return false;
    }
    return !xcb_connection_has_error(c_);
  }

  bool allocate() {
    fresh_ = true;
    resend_all_ = true;
    if (xcb_connection_has_error(c_)) return false;
    if (!check_x11_window(c_, window_)) return false;
    depth_ = 24;
    ++stats_.buffers_created;
    if (shm_ && !attach_segment()) shm_ = false; // e.g. a server on another machine
    if (!shm_) client_.assign(std::size_t{width_} * height_ * 4, 0);

    gc_ = xcb_generate_id(c_);
    const std::uint32_t gc_values[] = {0, 0}; // black foreground; no GraphicsExpose events
    if (!succeeded(c_, xcb_create_gc_checked(c_, gc_, window_,
                                             XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES,
                                             gc_values))) {
      gc_ = 0;
      return false;
    }
    pixmap_ = xcb_generate_id(c_);
    if (!succeeded(c_, xcb_create_pixmap_checked(c_, depth_, pixmap_, window_,
                                                 static_cast<std::uint16_t>(width_),
                                                 static_cast<std::uint16_t>(height_)))) {
      pixmap_ = 0;
      return false;
    }
    // Opaque black until the first frame, matching the surface's initial clear colour.
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width_),
                              static_cast<std::uint16_t>(height_)};
    xcb_poly_fill_rectangle(c_, pixmap_, gc_, 1, &all);
    const std::uint32_t background = pixmap_;
    return succeeded(c_, xcb_change_window_attributes_checked(c_, window_, XCB_CW_BACK_PIXMAP,
                                                              &background));
  }

  bool attach_segment() {
    const std::size_t size = std::size_t{width_} * height_ * 4;
    shm_id_ = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shm_id_ < 0) return false;
    void* p = shmat(shm_id_, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
      shmctl(shm_id_, IPC_RMID, nullptr);
      shm_id_ = -1;
      return false;
    }
    shm_data_ = static_cast<std::uint8_t*>(p);
    segment_ = xcb_generate_id(c_);
    const bool attached =
        succeeded(c_, xcb_shm_attach_checked(c_, segment_, static_cast<std::uint32_t>(shm_id_), 1));
    // Marked for removal now: it goes away once both sides detach, even if we crash.
    shmctl(shm_id_, IPC_RMID, nullptr);
    shm_id_ = -1;
    if (!attached) {
      segment_ = 0;
      shmdt(shm_data_);
      shm_data_ = nullptr;
      return false;
    }
    std::memset(shm_data_, 0, size);
    return true;
  }

  void release() {
    const bool alive = !xcb_connection_has_error(c_);
    if (pixmap_ != 0 && alive) {
      // Leave no freed pixmap as the background of a window that lives on.
      const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
      xcb_change_window_attributes(c_, window_, XCB_CW_BACK_PIXMAP, &none);
      xcb_free_pixmap(c_, pixmap_);
    }
    pixmap_ = 0;
    if (gc_ != 0 && alive) xcb_free_gc(c_, gc_);
    gc_ = 0;
    if (segment_ != 0 && alive) xcb_shm_detach(c_, segment_);
    segment_ = 0;
    if (shm_data_ != nullptr) shmdt(shm_data_);
    shm_data_ = nullptr;
    client_.clear();
    client_.shrink_to_fit();
    ready_ = false;
  }

  // PutImage in bands of rows that fit in one request.
  void put_through_socket(const PixelRect& r) {
    const std::uint32_t row_bytes = r.width * 4;
    const std::uint32_t rows_per_request =
        std::max<std::uint32_t>(1, (max_request_bytes_ - put_image_header_bytes) / row_bytes);
    const std::uint32_t stride = width_ * 4;
    const auto top = static_cast<std::uint32_t>(r.y), bottom = top + r.height;
    for (std::uint32_t y = top; y < bottom; y += rows_per_request) {
      const std::uint32_t rows = std::min(rows_per_request, bottom - y);
      const std::uint8_t* src =
          buffer().data + std::size_t{y} * stride + static_cast<std::size_t>(r.x) * 4;
      if (row_bytes != stride) {
        // Not full rows: gather the band, the request wants it packed.
        scratch_.resize(std::size_t{rows} * row_bytes);
        for (std::uint32_t i = 0; i < rows; ++i)
          std::memcpy(scratch_.data() + std::size_t{i} * row_bytes, src + std::size_t{i} * stride,
                      row_bytes);
        src = scratch_.data();
      }
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, static_cast<std::uint16_t>(r.width),
                    static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(r.x),
                    static_cast<std::int16_t>(y), 0, depth_, rows * row_bytes, src);
    }
  }

  xcb_connection_t* c_;
  xcb_window_t window_;
  bool shm_;                        // frames go through the segment; drops to false for good if attaching fails
  std::uint32_t max_request_bytes_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint8_t depth_ = 24;
  bool ready_ = false;              // buffers, pixmap and GC exist for width_ × height_
  bool fresh_ = true;               // the buffer holds no frame yet
  bool resend_all_ = true;          // the window may miss part of the buffer: send it whole
  xcb_gcontext_t gc_ = 0;
  xcb_pixmap_t pixmap_ = 0;
  xcb_shm_seg_t segment_ = 0;
  int shm_id_ = -1;
  std::uint8_t* shm_data_ = nullptr;
  std::vector<std::uint8_t> client_; // the buffer when not shared
  std::vector<std::uint8_t> scratch_;
  xcb_get_input_focus_cookie_t sync_{};
  bool sync_pending_ = false;       // sync_ was sent after the last put and not yet answered
};

} // namespace

std::expected<X11Context, std::string> make_x11_context(const winsys::X11Handles& handles,
                                                        const SoftwareOptions& options) {
  if (handles.display == nullptr) return std::unexpected(std::string{"the window has no X11 display"});
  X11Context context;
  context.connection = XGetXCBConnection(handles.display);
  if (context.connection == nullptr || xcb_connection_has_error(context.connection))
    return std::unexpected(std::string{"the X11 connection is not usable"});
  context.max_request_bytes = xcb_get_maximum_request_length(context.connection) * 4;
  if (options.use_shared_memory) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(context.connection, &xcb_shm_id);
    if (ext != nullptr && ext->present) {
      Reply<xcb_shm_query_version_reply_t> version{
          xcb_shm_query_version_reply(context.connection, xcb_shm_query_version(context.connection), nullptr)};
      context.shared_memory = version != nullptr;
    }
  }
  if (auto ok = check_x11_window(context.connection, static_cast<xcb_window_t>(handles.window)); !ok)
    return std::unexpected(ok.error());
  return context;
}

std::expected<void, std::string> check_x11_window(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> attributes{
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)};
  Reply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
  if (!attributes || !geometry) return std::unexpected(std::string{"the X11 window cannot be queried"});
  const std::uint8_t depth = geometry->depth;
  const auto not_supported = [depth](const char* why) {
    return std::unexpected("the X11 window's visual (depth " + std::to_string(depth) + ") " + why);
  };
  if (depth != 24) return not_supported("is not 24-bit");
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return not_supported("has big-endian pixels");
  bool format_ok = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) format_ok = it.data->bits_per_pixel == 32;
  if (!format_ok) return not_supported("does not have 32-bit pixels");
  for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
    for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == attributes->visual) {
          // SDL puts its windows on a DirectColor visual (for gamma ramps) with an
          // identity colormap: the pixels are laid out as on TrueColor.
          const bool colour = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                              v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
          const bool xrgb = colour && v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                            v.data->blue_mask == 0xff;
          if (!xrgb) return not_supported("is not RGB true colour");
          return {};
        }
  return not_supported("is unknown");
}

std::unique_ptr<Presenter> make_x11_presenter(const X11Context& context, xcb_window_t window) {
  return std::make_unique<X11Presenter>(context, window);
}

} // namespace quarnel::gfx::software
