#pragma once
// The software back end: frames rasterised on the CPU into XRGB8888 buffers and handed to
// the display server, X11 through MIT-SHM (or plain PutImage when the server lacks it) and
// Wayland through wl_shm. Only the rectangles that changed are sent.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/compositor.hpp"
#include "platform/gfx/software/rasterizer.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::gfx {

struct SoftwareOptions {
  // X11: MIT-SHM when the server offers it. False sends every frame through the socket
  // (what happens anyway on a server without the extension).
  bool use_shared_memory = true;
};

// What a surface has handed to the display server; read by tests and benchmarks.
struct PresentStats {
  std::uint64_t frames = 0;          // presents that reached the server with some damage
  std::uint64_t rects = 0;           // rectangles sent
  std::uint64_t bytes = 0;           // pixel bytes of those rectangles (4 a pixel)
  std::vector<software::PixelRect> last_rects; // the rectangles of the last frame sent
  std::uint64_t buffers_created = 0; // pixel buffers made (Wayland: wl_buffers; X11: segments)
  std::uint64_t bytes_copied = 0;    // Wayland: bytes copied from the front buffer to catch up
};

class SoftwareSurface : public Surface {
public:
  BackendKind kind() const override { return BackendKind::Software; }
  virtual const PresentStats& stats() const = 0;
  // The pixels of the frame last presented (or last tried).
  virtual software::PixelBuffer last_frame() const = 0;
  // X11: whether frames go through MIT-SHM. Wayland: always true.
  virtual bool uses_shared_memory() const = 0;
};

// The presentation context for the window's display (X11 or Wayland); it keeps a reference
// to the window. The error text says why it could not be made.
//
// The compositor and its surfaces stop the program (a line on standard error, then abort)
// on the platform's consistency failures, which no input can cause: a surface or renderer
// of the other back end, and a surface of zero width or height.
std::expected<std::unique_ptr<Compositor>, std::string>
create_software_compositor(std::shared_ptr<winsys::Window> window, SoftwareOptions options = {});

} // namespace quarnel::gfx
