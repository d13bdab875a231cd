// The runner bound to the real layers: SDL2 event loop and windows, the clipboard service,
// the GPU back ends (Vulkan, OpenGL ES), the software presentation context, and the
// desktop's fonts.
#include "app/runner/runner.hpp"
#include "platform/gfx/gpu/gpu.hpp"
#include "platform/gfx/software/presentation/compositor.hpp"
#include "platform/winsys/clipboard.hpp"

namespace quarnel::runner {

Platform system_platform() {
  Platform p;
  p.env = process_env;
  p.claim_event_loop = claim_process_event_loop;
  p.on_main_thread = on_process_main_thread;
  p.create_event_loop = [](winsys::Backend backend) { return winsys::create_event_loop(backend); };
  p.graphics.gpu = [](std::shared_ptr<winsys::Window> window,
                      const RendererSettings& settings) -> std::unique_ptr<gfx::Compositor> {
    gfx::GpuSettings gpu{settings.base_font, settings.base_text_size, std::nullopt};
    if (settings.multisampling) gpu.multisampling = static_cast<std::uint32_t>(*settings.multisampling);
    auto compositor = gfx::create_gpu_compositor(std::move(window), gpu);
    if (!compositor) return nullptr;
    return std::move(*compositor);
  };
  p.graphics.software = [](std::shared_ptr<winsys::Window> window) {
    return gfx::create_software_compositor(std::move(window));
  };
  p.font_system = [] { return text::FontSystem::create(); };
  p.task.connect_clipboard = [](const winsys::Window& window) { return winsys::connect_clipboard(window); };
  return p;
}

} // namespace quarnel::runner
