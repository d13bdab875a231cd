#pragma once
// The graphics-layer abstraction under the Gpu candidate: instance, surface, adapter and
// device as abstract types, so the candidate's choices can be tested with a fake layer.
// Vulkan and OpenGL ES (through EGL) implement it.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/compositor.hpp"
#include "platform/text/font_system.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::gfx::gpu {

enum class Api : std::uint8_t { Vulkan, Gles };

// The graphics interfaces an instance may use. The others that can be named are accepted
// but not offered on this platform.
struct Interfaces {
  bool vulkan = false;
  bool gles = false;
  bool dx12 = false;
  bool metal = false;
  bool webgpu = false;
  bool allows(Api api) const { return api == Api::Vulkan ? vulkan : gles; }
  friend bool operator==(const Interfaces&, const Interfaces&) = default;
};

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };

enum class DeviceType : std::uint8_t { Integrated, Discrete, Virtual, Cpu, Other };

// A texture format of a window surface, as the layer reports it.
struct SurfaceFormat {
  std::uint32_t native = 0; // VkFormat, or the layer's own code
  bool srgb = false;        // writes encode linear values to sRGB
  std::string name;
  friend bool operator==(const SurfaceFormat&, const SurfaceFormat&) = default;
};

// How the display server composites the surface's alpha, as reported.
enum class CompositeAlpha : std::uint8_t { Opaque, PreMultiplied, PostMultiplied, Inherit };
// What the candidate asks for: post-multiplied, or the layer's own pick.
enum class AlphaMode : std::uint8_t { PostMultiplied, Automatic };

struct SurfaceCapabilities {
  std::vector<SurfaceFormat> formats;        // in the order reported
  std::vector<CompositeAlpha> alpha_modes;   // in the order reported
};

// Device limits the candidate may ask for.
enum class LimitsKind : std::uint8_t { Default, Downlevel };
struct LimitsRequest {
  LimitsKind kind = LimitsKind::Default;
  std::uint32_t max_bind_groups = 2;
  friend bool operator==(const LimitsRequest&, const LimitsRequest&) = default;
};

// The renderer's drawing machinery, in the order it is prepared.
enum class DrawStep : std::uint8_t { Text, SolidQuads, GradientQuads, Resolve, SolidMeshes, GradientMeshes };
struct RendererPlan {
  std::vector<DrawStep> steps;
  // Meshes only; text and quads use one sample. A device that cannot draw at this count
  // uses the next lower one it can (usable_sample_count).
  std::uint32_t sample_count = 1;
  bool has(DrawStep step) const;
  friend bool operator==(const RendererPlan&, const RendererPlan&) = default;
};

// What the candidate chose, fixed for the compositor's life.
struct SurfaceSetup {
  SurfaceFormat format;
  AlphaMode alpha_mode = AlphaMode::Automatic;
  std::uint32_t max_frame_latency = 2;
};

// A surface made only to choose the adapter and the format (released before the
// candidate returns).
class ProbeSurface {
public:
  virtual ~ProbeSurface() = default;
};

// An opened device: makes window surfaces, prepares renderers and presents frames. It
// may keep pointers into the adapter and instance it came from, which outlive it.
class Device {
public:
  virtual ~Device() = default;
  virtual void prepare_renderer(Renderer& renderer, const RendererPlan& plan,
                                const SurfaceSetup& setup) = 0;
  // A surface for the window, configured at once when both sizes are non-zero.
  virtual std::unique_ptr<Surface> create_surface(std::shared_ptr<winsys::Window> window,
                                                  std::uint32_t width, std::uint32_t height,
                                                  const SurfaceSetup& setup) = 0;
  virtual void configure_surface(Surface& surface, std::uint32_t width, std::uint32_t height) = 0;
  virtual std::expected<void, PresentError> present(Renderer& renderer, Surface& surface,
                                                    const Viewport& viewport, Color background) = 0;
};

class Adapter {
public:
  virtual ~Adapter() = default;
  virtual std::string name() const = 0;
  virtual DeviceType type() const = 0;
  virtual SurfaceCapabilities capabilities(const ProbeSurface& surface) = 0;
  virtual std::expected<std::unique_ptr<Device>, std::string> request_device(const LimitsRequest& limits) = 0;
};

class Instance {
public:
  virtual ~Instance() = default;
  virtual std::expected<std::unique_ptr<ProbeSurface>, std::string>
  create_surface(const winsys::Window& window) = 0;
  // An adapter that can present to `compatible` when given; the layer's fallback adapter
  // is not forced (CPU adapters count like any other).
  virtual std::expected<std::unique_ptr<Adapter>, std::string>
  request_adapter(PowerPreference power, const ProbeSurface* compatible) = 0;
};

// One graphics interface's entry point.
class Layer {
public:
  virtual ~Layer() = default;
  virtual Api api() const = 0;
  // Without debugging or validation unless the layer was built for a test with them.
  virtual std::expected<std::unique_ptr<Instance>, std::string> create_instance() = 0;
};

// The sample count meshes are drawn at: the largest count in `supported` (a mask where a
// count's own value is its bit, as Vulkan's VkSampleCountFlags) that is at most
// `requested`; 1 when none is.
std::uint32_t usable_sample_count(std::uint32_t requested, std::uint32_t supported);

// Orders adapters for a power preference: low power puts integrated first, high
// performance discrete first; no preference keeps the reported order. Stable.
std::vector<std::size_t> rank_adapters(const std::vector<DeviceType>& types, PowerPreference power);

} // namespace quarnel::gfx::gpu
