/*
 * Picks and wraps a GPU back end for a window. Two environment values are checked as UTF-8 and
 * parsed: the interface list and the power preference. `create_with_layers` tries each allowed
 * layer in order. For each it makes an instance, a probe surface, an adapter, a surface format and
 * alpha mode, and then a device, collecting one reason per rejected layer. The first layer that
 * gets through becomes a `GpuCompositor`, which owns instance, adapter and device and hands each
 * surface and present call to the device along with the chosen plan and setup.
 */
#include "platform/gfx/gpu/gpu.hpp"

#include <algorithm>
#include <cstdlib>

namespace quarnel::gfx {

// The value is copied at once, because a later `getenv` call or environment change may overwrite
// the buffer it points to.
std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

namespace gpu {
namespace {

// Decodes one code point at `i`, or nullopt when the bytes there are not UTF-8.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length = 0;
  char32_t cp = 0, min = 0;
  // ASCII is one byte and needs no further checks.
  if (b0 < 0x80) { ++i; return b0; }
  // The lead byte fixes the sequence length, its payload bits and the smallest code point that
  // length may encode, so overlong forms fail later; for example, C0 80 decodes to 0, which is
  // below 0x80.
  if ((b0 & 0xE0) == 0xC0) { length = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { length = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { length = 4; cp = b0 & 0x07; min = 0x10000; }
  else return std::nullopt;
  // A sequence cut off by the end of the string is rejected rather than read past the end.
  if (i + length > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    // Each continuation byte must be 10xxxxxx and adds six bits.
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // `i` advances only on success, so on failure it still points at the bad lead byte.
  i += length;
  return cp;
}

bool valid_utf8(std::string_view s) {
  // Each successful decode advances `i`, so the loop ends either at the end of the string or at
  // the first invalid sequence.
  for (std::size_t i = 0; i < s.size();)
    if (!decode(s, i)) return false;
  return true;
}

bool white_space(char32_t c) {
  // These are the code points with Unicode's White_Space property.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Trims Unicode white space at both ends of valid UTF-8.
std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    const auto c = decode(s, next);
    // Leading trim stops at the first non-space code point or at an undecodable byte.
    if (!c || !white_space(*c)) break;
    begin = next;
  }
  // `last_kept` is the offset just past the last non-space code point. For "  ab ", begin is 2 and
  // last_kept ends at 4, giving "ab". An all-space tail leaves last_kept at begin, giving an empty
  // view.
  std::size_t end = begin, last_kept = begin;
  while (end < s.size()) {
    const auto c = decode(s, end);
    if (!c) break;
    if (!white_space(*c)) last_kept = end;
  }
  return s.substr(begin, last_kept - begin);
}

std::string lowercase(std::string_view s) {
  // Only ASCII letters change, so UTF-8 multibyte sequences stay intact.
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int type_rank(DeviceType type, PowerPreference power) {
  // Lower is better. CPU adapters are ranked, not excluded.
  switch (type) {
  // LowPower and None rank integrated first, but `rank_adapters` returns before sorting when the
  // preference is None.
  case DeviceType::Integrated: return power == PowerPreference::HighPerformance ? 1 : 0;
  case DeviceType::Discrete: return power == PowerPreference::HighPerformance ? 0 : 1;
  case DeviceType::Virtual: return 2;
  case DeviceType::Cpu: return 3;
  case DeviceType::Other: return 4;
  }
  // Reached only for values outside the enum.
  return 4;
}

} // namespace

bool RendererPlan::has(DrawStep step) const {
  return std::find(steps.begin(), steps.end(), step) != steps.end();
}

std::uint32_t usable_sample_count(std::uint32_t requested, std::uint32_t supported) {
  // Tries 16, 8, 4, 2 from largest down. With requested 8 and supported 0b0101, 8 is not set and 4
  // is, giving 4. A request of 0 or 1 gives 1.
  for (std::uint32_t count = 16; count > 1; count /= 2)
    if (count <= requested && (supported & count) != 0) return count;
  return 1;
}

std::vector<std::size_t> rank_adapters(const std::vector<DeviceType>& types, PowerPreference power) {
  std::vector<std::size_t> order(types.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (power == PowerPreference::None) return order;
  // Stable, so adapters of equal rank keep their reported order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return type_rank(types[a], power) < type_rank(types[b], power);
  });
  return order;
}

Interfaces parse_interfaces(const std::optional<std::string>& value) {
  // A value that is set but names nothing known enables no interface, and then every layer is
  // skipped.
  if (!value || !valid_utf8(*value)) return {.vulkan = true, .gles = true};
  Interfaces result;
  const std::string lower = lowercase(*value);
  std::string_view rest = lower;
  // Splits at commas; the last item has no comma after it. Empty or unknown items are ignored:
  // "Vulkan, GL" sets both vulkan and gles.
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trim(rest.substr(0, comma));
    if (item == "vulkan" || item == "vk") result.vulkan = true;
    else if (item == "opengl" || item == "gles" || item == "gl") result.gles = true;
    else if (item == "dx12" || item == "d3d12") result.dx12 = true;
    else if (item == "metal" || item == "mtl") result.metal = true;
    else if (item == "webgpu") result.webgpu = true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return result;
}

std::optional<PowerPreference> parse_power(const std::optional<std::string>& value) {
  // The match is exact after lowercasing with no trimming, so " low" is treated as unset.
  if (!value || !valid_utf8(*value)) return std::nullopt;
  const std::string lower = lowercase(*value);
  if (lower == "low") return PowerPreference::LowPower;
  if (lower == "high") return PowerPreference::HighPerformance;
  if (lower == "none") return PowerPreference::None;
  return std::nullopt;
}

RendererPlan plan_for(std::optional<std::uint32_t> multisampling) {
  RendererPlan plan;
  plan.sample_count = multisampling.value_or(1);
  plan.steps = {DrawStep::Text, DrawStep::SolidQuads, DrawStep::GradientQuads};
  // Resolve appears only when multisampling is set and sits between the quad steps and the mesh
  // steps; without multisampling the sample count is 1.
  if (multisampling) plan.steps.push_back(DrawStep::Resolve);
  plan.steps.push_back(DrawStep::SolidMeshes);
  plan.steps.push_back(DrawStep::GradientMeshes);
  return plan;
}

GpuCompositor::GpuCompositor(std::unique_ptr<Instance> instance, std::unique_ptr<Adapter> adapter,
                             std::unique_ptr<Device> device, GpuChoice choice, SurfaceSetup setup,
                             GpuSettings settings)
    : instance_(std::move(instance)), adapter_(std::move(adapter)), device_(std::move(device)),
      choice_(std::move(choice)), setup_(std::move(setup)), settings_(std::move(settings)) {}

GpuCompositor::~GpuCompositor() = default;

void GpuCompositor::prepare_renderer(Renderer& renderer) {
  device_->prepare_renderer(renderer, choice_.plan, setup_);
}

std::unique_ptr<Surface> GpuCompositor::create_surface(std::shared_ptr<winsys::Window> window,
                                                       std::uint32_t width, std::uint32_t height) {
  return device_->create_surface(std::move(window), width, height, setup_);
}

void GpuCompositor::configure_surface(Surface& surface, std::uint32_t width, std::uint32_t height) {
  device_->configure_surface(surface, width, height);
}

std::expected<void, PresentError> GpuCompositor::present(Renderer& renderer, Surface& surface,
                                                         const Viewport& viewport, Color background) {
  return device_->present(renderer, surface, viewport, background);
}

std::expected<std::unique_ptr<GpuCompositor>, std::string>
create_with_layers(const std::vector<Layer*>& layers, const winsys::Window& window,
                   const GpuSettings& settings, const EnvLookup& env) {
  const Interfaces interfaces = parse_interfaces(env(api_variable));
  // With no valid environment value, asking for multisampling selects high performance and
  // otherwise low power.
  const PowerPreference power = parse_power(env(power_variable))
                                    .value_or(settings.multisampling ? PowerPreference::HighPerformance
                                                                     : PowerPreference::LowPower);
  std::string reasons;
  // Each reason is prefixed by its interface and joined with "; ".
  const auto reject = [&](Api api, const std::string& why) {
    if (!reasons.empty()) reasons += "; ";
    reasons += api == Api::Vulkan ? "vulkan: " : "gles: ";
    reasons += why;
  };
  for (Layer* layer : layers) {
    // Disallowed layers add no reason, which is what leaves `reasons` empty at the end.
    if (!interfaces.allows(layer->api())) continue;
    auto instance = layer->create_instance();
    if (!instance) {
      reject(layer->api(), "no instance: " + instance.error());
      continue;
    }
    // Released before the instance on every path (declared after it).
    std::unique_ptr<ProbeSurface> surface;
    std::string surface_error;
    // A surface failure is kept, not reported yet: the adapter is still requested with a null
    // surface, and an adapter error takes precedence.
    if (auto made = (*instance)->create_surface(window)) surface = std::move(*made);
    else surface_error = made.error();

    auto adapter = (*instance)->request_adapter(power, surface.get());
    if (!adapter) {
      reject(layer->api(), "no adapter: " + adapter.error());
      continue;
    }
    if (!surface) {
      reject(layer->api(), "no surface: " + surface_error);
      continue;
    }
    const SurfaceCapabilities caps = (*adapter)->capabilities(*surface);
    if (caps.formats.empty()) {
      reject(layer->api(), "the surface reports no format for " + (*adapter)->name());
      continue;
    }
    // The first sRGB format reported is chosen, otherwise the first format of any kind.
    const auto srgb = std::find_if(caps.formats.begin(), caps.formats.end(),
                                   [](const SurfaceFormat& f) { return f.srgb; });
    SurfaceSetup setup;
    setup.format = srgb != caps.formats.end() ? *srgb : caps.formats.front();
    // Post-multiplied alpha is requested only when the surface reports it; otherwise the layer
    // picks.
    setup.alpha_mode = std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(),
                                 CompositeAlpha::PostMultiplied) != caps.alpha_modes.end()
                           ? AlphaMode::PostMultiplied
                           : AlphaMode::Automatic;

    LimitsKind limits = LimitsKind::Default;
    // Tries default limits first, then downlevel, both with two bind groups; when both fail, both
    // errors go into the reason.
    auto device = (*adapter)->request_device({LimitsKind::Default, 2});
    if (!device) {
      const std::string first = device.error();
      limits = LimitsKind::Downlevel;
      device = (*adapter)->request_device({LimitsKind::Downlevel, 2});
      if (!device) {
        reject(layer->api(), "no device: " + first + "; downlevel: " + device.error());
        continue;
      }
    }
    // The probe surface is released before the compositor takes ownership of the instance.
    surface.reset();

    GpuChoice choice{layer->api(), (*adapter)->name(), power, setup.format, setup.alpha_mode,
                     limits, plan_for(settings.multisampling)};
    return std::make_unique<GpuCompositor>(std::move(*instance), std::move(*adapter),
                                           std::move(*device), std::move(choice), std::move(setup),
                                           settings);
  }
  // An empty list of reasons means no layer was allowed at all.
  if (reasons.empty()) return std::unexpected(std::string("no graphics interface allowed"));
  return std::unexpected(reasons);
}

} // namespace gpu
} // namespace quarnel::gfx
