#pragma once
// The Gpu back end: a compositor drawing through Vulkan or OpenGL ES (EGL), chosen for a
// window at start-up. The candidate tries each allowed interface in turn (Vulkan first)
// and fails, with the reasons, when none gives an adapter, a surface format and a device.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/compositor.hpp"
#include "platform/gfx/gpu/layer.hpp"
#include "platform/text/font_system.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::gfx {

struct GpuSettings {
  text::FontSpec base_font;
  float base_text_size = 16.0f;
  std::optional<std::uint32_t> multisampling; // 2, 4, 8 or 16 samples per pixel
};

// Reads an environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment.
std::optional<std::string> process_env(std::string_view name);

namespace gpu {

// Names of the variables read each time the candidate is tried.
inline constexpr std::string_view api_variable = "QUARNEL_GPU_API";
inline constexpr std::string_view power_variable = "QUARNEL_GPU_POWER";

// QUARNEL_GPU_API: lowercased, split at ",", each item trimmed. Unset (or not UTF-8):
// Vulkan and OpenGL ES.
Interfaces parse_interfaces(const std::optional<std::string>& value);
// QUARNEL_GPU_POWER: "low", "high" or "none", lowercased; anything else is unset.
std::optional<PowerPreference> parse_power(const std::optional<std::string>& value);

// What the candidate chose.
struct GpuChoice {
  Api api = Api::Vulkan;
  std::string adapter;
  PowerPreference power = PowerPreference::LowPower;
  SurfaceFormat format;
  AlphaMode alpha_mode = AlphaMode::Automatic;
  LimitsKind limits = LimitsKind::Default;
  RendererPlan plan;
};

// The Gpu compositor: instance, adapter and device, with what was chosen for them. It
// keeps no window and no surface.
class GpuCompositor final : public Compositor {
public:
  GpuCompositor(std::unique_ptr<Instance> instance, std::unique_ptr<Adapter> adapter,
                std::unique_ptr<Device> device, GpuChoice choice, SurfaceSetup setup,
                GpuSettings settings);
  ~GpuCompositor() override;

  BackendKind kind() const override { return BackendKind::Gpu; }
  void prepare_renderer(Renderer& renderer) override;
  std::unique_ptr<Surface> create_surface(std::shared_ptr<winsys::Window> window,
                                          std::uint32_t width, std::uint32_t height) override;
  void configure_surface(Surface& surface, std::uint32_t width, std::uint32_t height) override;
  std::expected<void, PresentError> present(Renderer& renderer, Surface& surface,
                                            const Viewport& viewport, Color background) override;

  const GpuChoice& choice() const { return choice_; }
  const GpuSettings& settings() const { return settings_; }

private:
  // Declared in creation order, so the device goes first and the instance last.
  std::unique_ptr<Instance> instance_;
  std::unique_ptr<Adapter> adapter_;
  std::unique_ptr<Device> device_;
  GpuChoice choice_;
  SurfaceSetup setup_;
  GpuSettings settings_;
};

// The renderer's machinery for a multisampling level.
RendererPlan plan_for(std::optional<std::uint32_t> multisampling);

// The candidate over the given layers (tried in order, each only when `interfaces`
// allows its interface).
std::expected<std::unique_ptr<GpuCompositor>, std::string>
create_with_layers(const std::vector<Layer*>& layers, const winsys::Window& window,
                   const GpuSettings& settings, const EnvLookup& env);

} // namespace gpu

// The Gpu candidate on Vulkan and OpenGL ES. The window is only borrowed: the compositor
// keeps no reference to it. The error says why each interface was rejected.
std::expected<std::unique_ptr<Compositor>, std::string>
create_gpu_compositor(std::shared_ptr<winsys::Window> window, const GpuSettings& settings,
                      EnvLookup env = process_env);

} // namespace quarnel::gfx
