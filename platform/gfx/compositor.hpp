#pragma once
// The graphics layer as the runner sees it: a compositor that makes and configures window
// surfaces and presents what a Renderer recorded.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>

#include "platform/gfx/color.hpp"
#include "platform/gfx/renderer.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::gfx {

enum class BackendKind : std::uint8_t { Gpu, Software };

enum class PresentError : std::uint8_t { Timeout, Outdated, Lost, OutOfMemory };

struct Viewport {
  std::uint32_t physical_width = 0;
  std::uint32_t physical_height = 0;
  float logical_width = 0.0f;
  float logical_height = 0.0f;
  double scale = 1.0;
  std::array<float, 16> projection{}; // column by column
};

class Surface {
public:
  virtual ~Surface() = default;
  virtual BackendKind kind() const = 0;
};

class Compositor {
public:
  virtual ~Compositor() = default;
  virtual BackendKind kind() const = 0;
  // Prepares the back end's drawing machinery on a new renderer.
  virtual void prepare_renderer(Renderer& renderer) = 0;
  virtual std::unique_ptr<Surface> create_surface(std::shared_ptr<winsys::Window> window,
                                                  std::uint32_t width, std::uint32_t height) = 0;
  virtual void configure_surface(Surface& surface, std::uint32_t width, std::uint32_t height) = 0;
  virtual std::expected<void, PresentError> present(Renderer& renderer, Surface& surface,
                                                    const Viewport& viewport, Color background) = 0;
};

} // namespace quarnel::gfx
