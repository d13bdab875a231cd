#pragma once
// The OpenGL ES 3 graphics layer through EGL: platform displays for X11 and Wayland
// (wl_egl_window), window surfaces with swap interval 1, and the programs that draw a
// batch. GLSL ES 3.00 from the same sources as the Vulkan shaders.
#include <functional>
#include <memory>

#include "platform/gfx/gpu/layer.hpp"

namespace quarnel::gfx::gles {

struct LayerOptions {
  // Tests only: asked before each create call of the set-up (eglGetPlatformDisplay,
  // eglInitialize, wl_egl_window_create, eglCreatePlatformWindowSurface, eglCreateContext);
  // true makes that call fail as the driver would.
  std::function<bool(const char* call)> fail;
};

std::unique_ptr<gpu::Layer> make_layer(LayerOptions options = {});

} // namespace quarnel::gfx::gles
