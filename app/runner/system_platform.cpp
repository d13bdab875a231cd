// The runner bound to the real layers: SDL2 event loop and windows, the clipboard service,
// the software presentation context, and the desktop's fonts.
#include "app/runner/runner.hpp"
#include "platform/gfx/software/presentation/compositor.hpp"
#include "platform/winsys/clipboard.hpp"

namespace quarnel::runner {

Platform system_platform() {
  Platform p;
  p.env = process_env;
  p.claim_event_loop = claim_process_event_loop;
  p.on_main_thread = on_process_main_thread;
  p.create_event_loop = [](winsys::Backend backend) { return winsys::create_event_loop(backend); };
  // No GPU back end is offered yet: a gpu candidate fails and the next one is tried.
  p.graphics.software = [](std::shared_ptr<winsys::Window> window) {
    return gfx::create_software_compositor(std::move(window));
  };
  p.font_system = [] { return text::FontSystem::create(); };
  p.task.connect_clipboard = [](const winsys::Window& window) { return winsys::connect_clipboard(window); };
  return p;
}

} // namespace quarnel::runner
