/*
 * Builds the GPU compositor from whichever graphics layers were compiled in, Vulkan and then
 * OpenGL ES, and passes them to create_with_layers in that order.
 */
#include "platform/gfx/gpu/gpu.hpp"

#ifdef QUARNEL_HAVE_VULKAN
#include "platform/gfx/vulkan/vulkan.hpp"
#endif
#ifdef QUARNEL_HAVE_GLES
#include "platform/gfx/gles/gles.hpp"
#endif

namespace quarnel::gfx {

std::expected<std::unique_ptr<Compositor>, std::string>
create_gpu_compositor(std::shared_ptr<winsys::Window> window, const GpuSettings& settings, EnvLookup env) {
  if (!window) return std::unexpected(std::string("no window"));
  std::vector<std::unique_ptr<gpu::Layer>> owned;
#ifdef QUARNEL_HAVE_VULKAN
  vulkan::LayerOptions options;
  options.display = window->backend();
  owned.push_back(vulkan::make_layer(std::move(options)));
#endif
#ifdef QUARNEL_HAVE_GLES
  owned.push_back(gles::make_layer());
#endif
  // owned keeps each layer alive for the whole of this call, and the raw pointers passed on refer
  // into it.
  std::vector<gpu::Layer*> layers;
  for (const auto& layer : owned) layers.push_back(layer.get());
  auto made = gpu::create_with_layers(layers, *window, settings, env);
  if (!made) return std::unexpected(made.error());
  return std::unique_ptr<Compositor>(std::move(*made));
}

} // namespace quarnel::gfx
