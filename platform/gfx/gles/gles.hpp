#pragma once
// The OpenGL ES 3 graphics layer through EGL: platform displays for X11 and Wayland
// (wl_egl_window), window surfaces with swap interval 1, and the programs that draw a
// batch. GLSL ES 3.00 from the same sources as the Vulkan shaders.
#include <memory>

#include "platform/gfx/gpu/layer.hpp"

namespace quarnel::gfx::gles {

std::unique_ptr<gpu::Layer> make_layer();

} // namespace quarnel::gfx::gles
