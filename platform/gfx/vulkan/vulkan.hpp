#pragma once
// The Vulkan graphics layer: instance, surfaces from the window's native handles (Xlib or
// Wayland), adapters, devices, swapchains (FIFO) and the pipelines that draw a batch.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/gpu/layer.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::gfx::vulkan {

struct LayerOptions {
  // Enable only this display's surface extension. Enabling Wayland's on X11 makes Mesa's
  // device-select layer try a Wayland connection, which prints to standard error.
  std::optional<winsys::Backend> display;
  // Tests only: VK_LAYER_KHRONOS_validation with a messenger that reports to on_message.
  bool validation = false;
  std::function<void(bool error, const std::string& message)> on_message;
  // Tests only: asked before each create call of the set-up (instance, surface, device and
  // the device's objects); true makes that call fail as the driver would.
  std::function<bool(const char* call)> fail;
};

std::unique_ptr<gpu::Layer> make_layer(LayerOptions options = {});

} // namespace quarnel::gfx::vulkan
