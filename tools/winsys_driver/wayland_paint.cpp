// Gives the driver's Wayland window a plain buffer: a surface without content is never
// mapped, and then it gets no input.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

#include "tools/winsys_driver/wayland_paint.hpp"

namespace {

// Filled by the registry listener during the roundtrip; shm stays null when the compositor offers
// no wl_shm.
struct Globals {
  wl_shm* shm = nullptr;
};

// Binds version 1 of wl_shm, enough to create a pool and an XRGB8888 buffer.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, wl_shm_interface.name) == 0)
    static_cast<Globals*>(data)->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

} // namespace

bool paint_wayland_surface(wl_display* display, wl_surface* surface, std::uint32_t width, std::uint32_t height) {
  // Refuses null handles or an empty size before touching the display.
  if (!display || !surface || width == 0 || height == 0) return false;
  // A queue of our own, so SDL's dispatching never runs our listener.
  wl_event_queue* queue = wl_display_create_queue(display);
  // The registry is created from the wrapper, so its events land on the private queue; the
  // roundtrip on that queue dispatches only this listener and returns after all globals are
  // announced.
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  Globals globals;
  wl_registry_add_listener(registry, &registry_listener, &globals);
  wl_display_roundtrip_queue(display, queue);
  bool ok = false;
  if (globals.shm) {
    // Four bytes per XRGB8888 pixel, e.g. 320×240 gives a stride of 1280 and a size of 307200.
    const std::size_t stride = width * 4, size = stride * height;
    int fd = memfd_create("winsys-driver", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0) {
      void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (pixels != MAP_FAILED) {
        auto* p = static_cast<std::uint32_t*>(pixels);
        // Every pixel gets one fixed opaque colour value.
        for (std::size_t i = 0; i < size / 4; ++i) p[i] = 0xff607080;
        // The mapping is only needed for filling; the pixels stay in the memfd, which the pool
        // shares with the compositor.
        munmap(pixels, size);
        wl_shm_pool* pool = wl_shm_create_pool(globals.shm, fd, static_cast<std::int32_t>(size));
        // The buffer lives as long as the process: the compositor keeps showing it.
        wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width),
                                                      static_cast<std::int32_t>(height),
                                                      static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
        // The buffer stays valid after its pool is destroyed.
        wl_shm_pool_destroy(pool);
        wl_surface_attach(surface, buffer, 0, 0);
        wl_surface_damage(surface, 0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        wl_surface_commit(surface);
        wl_display_flush(display);
        ok = true;
      }
    }
    // The pool request already carried the descriptor, so the local copy can be closed, and it
    // must be closed on every failure path too.
    if (fd >= 0) close(fd);
  }
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapped);
  return ok;
}
