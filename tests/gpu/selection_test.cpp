// The Gpu candidate's choices over a fake graphics layer, and its environment parsing.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/gpu/gpu.hpp"

namespace quarnel::gfx::gpu {
namespace {

// What the fake layer was asked, and what it answers.
struct Script {
  std::vector<SurfaceFormat> formats;
  std::vector<CompositeAlpha> alpha_modes{CompositeAlpha::Opaque, CompositeAlpha::Inherit};
  bool surface_fails = false;
  bool no_adapter = false;
  // Each kind listed here makes request_device fail for a request of that kind; any other kind
  // gets a device.
  std::vector<LimitsKind> refused_limits;
  // Recorded:
  std::vector<PowerPreference> powers;
  // Every request is appended before the refusal check, so refused attempts show up here too, in
  // the order they were made.
  std::vector<LimitsRequest> device_requests;
  std::vector<RendererPlan> plans;
  // Overwritten on each request_adapter call, so it reflects only the most recent call.
  bool adapter_saw_surface = false;
  // Net count of fakes built on Counted that are still alive; tests expect zero once everything
  // has been released.
  int live_objects = 0;
};

// Adjusts the shared script's live count for the whole lifetime of each fake. Copying is deleted
// because a copy would be destroyed, and so decrement the count, without ever having incremented
// it.
struct Counted {
  explicit Counted(Script& s) : script(s) { ++script.live_objects; }
  ~Counted() { --script.live_objects; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  Script& script;
};

// Counted is a private base, since a class defaults to private inheritance. Only prepare_renderer
// records anything; the surface calls do nothing, and create_surface returns no surface.
class FakeDevice final : public Device, Counted {
public:
  using Counted::Counted;
  // Keeps the plan so tests can check its sample count and draw steps after prepare_renderer.
  void prepare_renderer(Renderer&, const RendererPlan& plan, const SurfaceSetup&) override {
    script.plans.push_back(plan);
  }
  std::unique_ptr<Surface> create_surface(std::shared_ptr<winsys::Window>, std::uint32_t, std::uint32_t,
                                          const SurfaceSetup&) override {
    return nullptr;
  }
  void configure_surface(Surface&, std::uint32_t, std::uint32_t) override {}
  std::expected<void, PresentError> present(Renderer&, Surface&, const Viewport&, Color) override { return {}; }
};

class FakeProbe final : public ProbeSurface, Counted {
public:
  using Counted::Counted;
};

// Reports the Cpu device type and whatever formats and alpha modes the script holds.
class FakeAdapter final : public Adapter, Counted {
public:
  using Counted::Counted;
  std::string name() const override { return "fake"; }
  DeviceType type() const override { return DeviceType::Cpu; }
  SurfaceCapabilities capabilities(const ProbeSurface&) override {
    return {script.formats, script.alpha_modes};
  }
  // Each successful request makes a new counted FakeDevice.
  std::expected<std::unique_ptr<Device>, std::string> request_device(const LimitsRequest& limits) override {
    script.device_requests.push_back(limits);
    for (LimitsKind refused : script.refused_limits)
      if (refused == limits.kind) return std::unexpected(std::string("limits refused"));
    return std::make_unique<FakeDevice>(script);
  }
};

class FakeInstance final : public Instance, Counted {
public:
  using Counted::Counted;
  // Each probe surface is counted, so tests can see whether the candidate drops it after use.
  std::expected<std::unique_ptr<ProbeSurface>, std::string> create_surface(const winsys::Window&) override {
    if (script.surface_fails) return std::unexpected(std::string("no surface today"));
    return std::make_unique<FakeProbe>(script);
  }
  std::expected<std::unique_ptr<Adapter>, std::string> request_adapter(PowerPreference power,
                                                                      const ProbeSurface* surface) override {
    script.powers.push_back(power);
    // Records whether a probe surface was passed in; a null pointer here means the adapter was
    // asked without one.
    script.adapter_saw_surface = surface != nullptr;
    if (script.no_adapter) return std::unexpected(std::string("none"));
    return std::make_unique<FakeAdapter>(script);
  }
};

// The layer itself is not counted. instances counts create_instance calls, which shows whether a
// layer was tried at all.
class FakeLayer final : public Layer {
public:
  FakeLayer(Script& s, Api api) : script_(s), api_(api) {}
  Api api() const override { return api_; }
  std::expected<std::unique_ptr<Instance>, std::string> create_instance() override {
    ++instances;
    return std::make_unique<FakeInstance>(script_);
  }
  int instances = 0;

private:
  Script& script_;
  Api api_;
};

// A window with fixed answers, an X11 backend and empty X11 handles; every setter does nothing.
class NoWindow final : public winsys::Window {
public:
  winsys::WindowId id() const override { return 1; }
  winsys::Backend backend() const override { return winsys::Backend::X11; }
  winsys::PhysicalSize inner_size() const override { return {800, 600}; }
  double scale_factor() const override { return 1.0; }
  void set_visible(bool) override {}
  void set_title(std::string_view) override {}
  void request_redraw() override {}
  void set_cursor(winsys::CursorIcon) override {}
  winsys::NativeHandles native_handles() const override { return winsys::X11Handles{}; }
};

// The lambda captures the map by value, so it stays valid after the caller's map is gone. Names
// absent from the map read as unset.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// srgb_b and srgb_c carry true in the second field and the two unorm formats carry false. The
// format test expects the first true one, else the first listed.
const SurfaceFormat unorm_a{1, false, "A"}, srgb_b{2, true, "B"}, srgb_c{3, true, "C"}, unorm_d{4, false, "D"};

struct Attempt {
  Script script;
  // Starts as an error, so an Attempt that never ran holds no compositor.
  std::expected<std::unique_ptr<GpuCompositor>, std::string> result = std::unexpected(std::string());
  // Each call builds a fresh Vulkan layer and window on the stack and offers only that one layer.
  void go(GpuSettings settings = {}, EnvLookup env = env_of({})) {
    FakeLayer layer(script, Api::Vulkan);
    NoWindow window;
    result = create_with_layers({&layer}, window, settings, env);
  }
};

// Traced cases: {A, B, C} gives B, the first with true; {A, D} has none, so the first, A, is
// chosen; an empty list fails with "no format".
TEST(GpuCandidate, SurfaceFormatIsTheFirstSrgbElseTheFirst) {
  struct Case {
    std::vector<SurfaceFormat> reported;
    std::optional<SurfaceFormat> chosen;
  };
  const Case cases[] = {
      {{unorm_a, srgb_b, srgb_c}, srgb_b},
      {{unorm_a, unorm_d}, unorm_a},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    Attempt run;
    run.script.formats = c.reported;
    run.go();
    // The stream shows the error text only when creation failed.
    ASSERT_EQ(run.result.has_value(), c.chosen.has_value()) << (run.result ? "" : run.result.error());
    if (c.chosen) {
      EXPECT_EQ((*run.result)->choice().format, *c.chosen);
    } else {
      EXPECT_NE(run.result.error().find("no format"), std::string::npos) << run.result.error();
    }
    // Replacing the result destroys any compositor, which must release every fake it made, so the
    // count returns to zero.
    run.result = std::unexpected(std::string());
    EXPECT_EQ(run.script.live_objects, 0) << "everything made is released";
  }
}

// Opaque, PreMultiplied and Inherit alone lead to Automatic. PostMultiplied is chosen only when
// the capabilities list it.
TEST(GpuCandidate, AlphaModeIsPostMultipliedOnlyWhenReported) {
  Attempt without;
  without.script.formats = {srgb_b};
  without.script.alpha_modes = {CompositeAlpha::Opaque, CompositeAlpha::PreMultiplied, CompositeAlpha::Inherit};
  without.go();
  ASSERT_TRUE(without.result) << without.result.error();
  EXPECT_EQ((*without.result)->choice().alpha_mode, AlphaMode::Automatic);

  Attempt with;
  with.script.formats = {srgb_b};
  with.script.alpha_modes = {CompositeAlpha::Opaque, CompositeAlpha::PostMultiplied};
  with.go();
  ASSERT_TRUE(with.result) << with.result.error();
  EXPECT_EQ((*with.result)->choice().alpha_mode, AlphaMode::PostMultiplied);
}

// With Default refused, a second request for Downlevel succeeds. Both requests carry 2 in their
// second field. With both kinds refused, creation fails with "no device" and leaves nothing alive.
TEST(GpuCandidate, DeviceFallsBackToReducedLimitsThenFails) {
  Attempt reduced;
  reduced.script.formats = {srgb_b};
  reduced.script.refused_limits = {LimitsKind::Default};
  reduced.go();
  ASSERT_TRUE(reduced.result) << reduced.result.error();
  EXPECT_EQ((*reduced.result)->choice().limits, LimitsKind::Downlevel);
  const std::vector<LimitsRequest> asked{{LimitsKind::Default, 2}, {LimitsKind::Downlevel, 2}};
  EXPECT_EQ(reduced.script.device_requests, asked);

  Attempt none;
  none.script.formats = {srgb_b};
  none.script.refused_limits = {LimitsKind::Default, LimitsKind::Downlevel};
  none.go();
  ASSERT_FALSE(none.result);
  EXPECT_NE(none.result.error().find("no device"), std::string::npos);
  EXPECT_EQ(none.script.live_objects, 0);
}

// A failing adapter request, or a failing surface, must still release the instance and anything
// else made on the way.
TEST(GpuCandidate, FailsWithoutAdapterOrSurfaceAndReleasesAll) {
  Attempt no_adapter;
  no_adapter.script.formats = {srgb_b};
  no_adapter.script.no_adapter = true;
  no_adapter.go();
  ASSERT_FALSE(no_adapter.result);
  EXPECT_NE(no_adapter.result.error().find("no adapter"), std::string::npos);
  EXPECT_EQ(no_adapter.script.live_objects, 0);

  Attempt no_surface;
  no_surface.script.formats = {srgb_b};
  no_surface.script.surface_fails = true;
  no_surface.go();
  ASSERT_FALSE(no_surface.result);
  EXPECT_FALSE(no_surface.script.adapter_saw_surface);
  EXPECT_NE(no_surface.result.error().find("no surface today"), std::string::npos);
  EXPECT_EQ(no_surface.script.live_objects, 0);
}

// After success exactly three counted objects remain, because the probe surface is dropped once
// the capabilities are read.
TEST(GpuCandidate, SuccessKeepsNoSurface) {
  Attempt run;
  run.script.formats = {srgb_b};
  run.go();
  ASSERT_TRUE(run.result);
  EXPECT_TRUE(run.script.adapter_saw_surface);
  EXPECT_EQ(run.script.live_objects, 3) << "instance, adapter and device; the probe surface is gone";
}

// Without multisampling the default power is LowPower; with it, HighPerformance. A recognised
// QUARNEL_GPU_POWER overrides this regardless of case, as "HIGH" and "low" show. An unrecognised
// value such as "medium" falls back to the default.
TEST(GpuCandidate, MultisamplingSetsSamplesResolveAndPower) {
  struct Case {
    std::optional<std::uint32_t> multisampling;
    std::map<std::string, std::string> env;
    PowerPreference power;
    std::uint32_t samples;
    bool resolve;
  };
  const Case cases[] = {
      {std::nullopt, {}, PowerPreference::LowPower, 1, false},
      {4, {}, PowerPreference::HighPerformance, 4, true},
      {std::nullopt, {{"QUARNEL_GPU_POWER", "HIGH"}}, PowerPreference::HighPerformance, 1, false},
      {std::nullopt, {{"QUARNEL_GPU_POWER", "medium"}}, PowerPreference::LowPower, 1, false},
      {4, {{"QUARNEL_GPU_POWER", "low"}}, PowerPreference::LowPower, 4, true},
      {4, {{"QUARNEL_GPU_POWER", "None"}}, PowerPreference::None, 4, true},
  };
  for (const Case& c : cases) {
    Attempt run;
    run.script.formats = {srgb_b};
    GpuSettings settings;
    settings.multisampling = c.multisampling;
    run.go(settings, env_of(c.env));
    ASSERT_TRUE(run.result);
    ASSERT_EQ(run.script.powers.size(), 1u);
    EXPECT_EQ(run.script.powers[0], c.power);

    Renderer renderer(nullptr, {}, 16.0f);
    (*run.result)->prepare_renderer(renderer);
    ASSERT_EQ(run.script.plans.size(), 1u);
    const RendererPlan& plan = run.script.plans[0];
    EXPECT_EQ(plan.sample_count, c.samples);
    // Expected order: Resolve sits between the quad steps and the mesh steps, and only when
    // multisampling is requested.
    std::vector<DrawStep> steps{DrawStep::Text, DrawStep::SolidQuads, DrawStep::GradientQuads};
    if (c.resolve) steps.push_back(DrawStep::Resolve);
    steps.insert(steps.end(), {DrawStep::SolidMeshes, DrawStep::GradientMeshes});
    EXPECT_EQ(plan.steps, steps);
  }
}

// Unset means Vulkan then GLES, stopping at the first success. Names are matched regardless of
// case and trimmed, and "gl" selects GLES. Names with no offered layer are ignored. An empty
// string selects nothing, unlike unset.
TEST(GpuCandidate, InterfaceVariableSelectsLayersVulkanFirst) {
  struct Case {
    std::optional<std::string> value;
    int vulkan_instances, gles_instances;
  };
  const Case cases[] = {
      {std::nullopt, 1, 0},             // Vulkan succeeds, GLES is never tried
      {"Vulkan", 1, 0},
      {" gl , metal", 0, 1},
      {"dx12,webgpu,foo", 0, 0},        // nothing offered here: the candidate fails
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    Script script;
    script.formats = {srgb_b};
    FakeLayer vulkan(script, Api::Vulkan), gles(script, Api::Gles);
    NoWindow window;
    std::map<std::string, std::string> env;
    if (c.value) env["QUARNEL_GPU_API"] = *c.value;
    auto result = create_with_layers({&vulkan, &gles}, window, {}, env_of(env));
    EXPECT_EQ(vulkan.instances, c.vulkan_instances) << c.value.value_or("unset");
    EXPECT_EQ(gles.instances, c.gles_instances) << c.value.value_or("unset");
    // Success matches whether any layer was instantiated here, because both layers share a script
    // that reports a format.
    EXPECT_EQ(result.has_value(), c.vulkan_instances + c.gles_instances > 0);
    if (result) {
      EXPECT_EQ((*result)->choice().api, c.vulkan_instances ? Api::Vulkan : Api::Gles);
    }
  }
  // Vulkan failing falls through to GLES.
  Script failing;
  // With no formats the Vulkan candidate fails, and creation moves on to the GLES layer, which has
  // its own working script.
  failing.formats = {};
  Script working;
  working.formats = {srgb_b};
  FakeLayer vulkan(failing, Api::Vulkan), gles(working, Api::Gles);
  NoWindow window;
  auto result = create_with_layers({&vulkan, &gles}, window, {}, env_of({}));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)->choice().api, Api::Gles);
}

// Unset selects Vulkan and GLES. Aliases such as "VK", "OpenGL", "d3d12" and "mtl" are accepted,
// and whitespace including U+00A0 is trimmed around each item. Space-separated names without a
// comma match nothing. parse_power ignores case but does not trim, and invalid UTF-8 yields
// nullopt.
TEST(GpuEnvironment, ParsesInterfacesAndPower) {
  EXPECT_EQ(parse_interfaces(std::nullopt), (Interfaces{.vulkan = true, .gles = true}));
  EXPECT_EQ(parse_interfaces("VK"), (Interfaces{.vulkan = true}));
  EXPECT_EQ(parse_interfaces("\t OpenGL \u00a0,vulkan"), (Interfaces{.vulkan = true, .gles = true}));
  EXPECT_EQ(parse_interfaces("d3d12,mtl"), (Interfaces{.dx12 = true, .metal = true}));
  EXPECT_EQ(parse_interfaces("vulkan gles"), Interfaces{});
  EXPECT_EQ(parse_interfaces(std::string("vk\xff")), (Interfaces{.vulkan = true, .gles = true}))
      << "not UTF-8 counts as unset";
  EXPECT_EQ(parse_power("HIGH"), PowerPreference::HighPerformance);
  EXPECT_EQ(parse_power("Low"), PowerPreference::LowPower);
  EXPECT_EQ(parse_power("none"), PowerPreference::None);
  EXPECT_EQ(parse_power("medium"), std::nullopt);
  EXPECT_EQ(parse_power(" low"), std::nullopt);
  EXPECT_EQ(parse_power(std::string("hi\xc3")), std::nullopt);
}

// The result lists indices into types. LowPower orders them Integrated, Discrete, Cpu;
// HighPerformance orders them Discrete, Integrated, Cpu; None keeps the input order.
TEST(GpuEnvironment, RanksAdaptersByPower) {
  const std::vector<DeviceType> types{DeviceType::Cpu, DeviceType::Discrete, DeviceType::Integrated};
  EXPECT_EQ(rank_adapters(types, PowerPreference::LowPower), (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_EQ(rank_adapters(types, PowerPreference::HighPerformance), (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_EQ(rank_adapters(types, PowerPreference::None), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(rank_adapters({DeviceType::Cpu}, PowerPreference::LowPower), (std::vector<std::size_t>{0}))
      << "a CPU adapter counts";
}

// A device draws meshes at the requested count or the next lower one it has.
TEST(GpuEnvironment, UsableSampleCountFallsToTheNextSupported) {
  struct Case {
    // supported is a bit mask of sample counts. The result is the highest set bit not above
    // requested: 3 with mask 1|2|4 gives 2. An empty mask gives 1.
    std::uint32_t requested, supported, expected;
  };
  const Case cases[] = {
      {4, 1 | 4, 4}, {2, 1 | 4, 1}, {8, 1 | 4, 4}, {16, 1 | 2 | 4 | 8 | 16, 16},
      {16, 1 | 2 | 8, 8}, {1, 1 | 4, 1}, {4, 0, 1}, {3, 1 | 2 | 4, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(usable_sample_count(c.requested, c.supported), c.expected)
        << c.requested << " of mask " << c.supported;
}

} // namespace
} // namespace quarnel::gfx::gpu
