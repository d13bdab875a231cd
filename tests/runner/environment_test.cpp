/*
 * Checks how the runner reads its environment: which display server choose_backend picks from
 * WAYLAND_DISPLAY, WAYLAND_SOCKET and DISPLAY, which strings count as UTF-8, how the
 * renderer-choice variable parses into an ordered candidate list, and how create_compositor walks
 * that list. The table tests build a fake environment with lookup and print each case's variables
 * when one fails. create_compositor runs against fake GPU and software back ends that record the
 * order they were tried in. Death tests check that a refused item or a failing software context
 * ends the process with fatal_exit_status and one exact line on stderr.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/runner/environment.hpp"
#include "app/runner/fatal.hpp"
#include "app/runner/graphics.hpp"
#include "tests/runner/fakes/fake_platform.hpp"

namespace quarnel::runner {
namespace {

using Env = std::map<std::string, std::string>;
// The map is captured by value, so the returned lookup does not depend on the caller's map. A name
// missing from the map reads as unset (nullopt), which the tests keep apart from a variable that
// is set to "".
EnvLookup lookup(Env env) {
  return [env = std::move(env)](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// A value that is set and non-empty but is not valid UTF-8; the table expects choose_backend to
// treat it like an unset variable.
const std::string bad_utf8 = "wayland-\xff\xfe";

TEST(DisplayServerChoice, Table) {
  using winsys::Backend;
  struct Case {
    Env env;
    std::optional<Backend> expected; // none: no display server
  };
  // The rules these cases pin down: a non-empty, valid WAYLAND_DISPLAY or WAYLAND_SOCKET wins over
  // DISPLAY, and empty or non-UTF-8 values count as unset. When nothing usable is left, the error
  // names all three variables.
  const Case cases[] = {
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, Backend::Wayland},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, Backend::Wayland},
      {{{"WAYLAND_SOCKET", "5"}}, Backend::Wayland},
      {{{"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", "5"}}, Backend::Wayland},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}}, Backend::X11},
      {{{"WAYLAND_DISPLAY", bad_utf8}, {"DISPLAY", ":1"}}, Backend::X11},
      {{{"WAYLAND_SOCKET", ""}, {"DISPLAY", ":1"}}, Backend::X11},
      {{{"DISPLAY", ":1"}}, Backend::X11},
      {{{"WAYLAND_DISPLAY", bad_utf8}}, std::nullopt},
      {{{"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}, {"DISPLAY", ""}}, std::nullopt},
      {{{"DISPLAY", "\xc0\x80"}}, std::nullopt}, // overlong: not UTF-8
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = choose_backend(lookup(c.env));
    std::string shown;
    // Each variable becomes "K=V " so a failing case can be identified from the assertion message.
    for (auto& [k, v] : c.env) shown += k + "=" + v + " ";
    if (c.expected) {
      ASSERT_TRUE(got) << shown;
      EXPECT_EQ(*got, *c.expected) << shown;
    } else {
      ASSERT_FALSE(got) << shown;
      EXPECT_EQ(got.error(), "neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set.");
    }
  }
}

// The spy records every name read. With WAYLAND_DISPLAY set, WAYLAND_SOCKET must never be read,
// yet DISPLAY still is, and the reads must come in exactly this order.
TEST(DisplayServerChoice, WaylandSocketReadOnlyWithoutWaylandDisplay) {
  std::vector<std::string> read;
  EnvLookup spy = [&](const char* name) -> std::optional<std::string> {
    read.emplace_back(name);
    if (std::string(name) == "WAYLAND_DISPLAY") return "wayland-0";
    return std::nullopt;
  };
  ASSERT_TRUE(choose_backend(spy));
  EXPECT_EQ(read, (std::vector<std::string>{"WAYLAND_DISPLAY", "DISPLAY"}));
}

TEST(Utf8, Validation) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));     // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80")); // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));         // cut short
}

// As tabled: an absent or non-UTF-8 value falls back to {Gpu, Software}. Items are split at commas
// and trimmed of Unicode white space, names are case-sensitive and duplicates are kept. The first
// refused item is returned as the error: "gpu,vulkan,software" gives "vulkan", and an empty item,
// such as a trailing comma, gives "".
TEST(RendererChoice, Table) {
  using C = BackendCandidate;
  struct Case {
    EnvValue value;
    std::vector<C> list;      // when accepted
    std::optional<std::string> bad; // the quoted item when refused
  };
  const Case cases[] = {
      {EnvValue::absent(), {C::Gpu, C::Software}, {}},
      {EnvValue::not_utf8(), {C::Gpu, C::Software}, {}},
      {EnvValue::of("software"), {C::Software}, {}},
      {EnvValue::of(" gpu , software "), {C::Gpu, C::Software}, {}},
      {EnvValue::of("\xe2\x80\x83gpu\t,\xc2\xa0software\xe3\x80\x80"), {C::Gpu, C::Software}, {}}, // Unicode spaces
      {EnvValue::of("gpu,gpu"), {C::Gpu, C::Gpu}, {}},
      {EnvValue::of("GPU"), {}, "GPU"},
      {EnvValue::of(""), {}, ""},
      {EnvValue::of("software,"), {}, ""},
      {EnvValue::of("gpu,vulkan,software"), {}, "vulkan"},
      {EnvValue::of("soft\xe2\x80\x8bware"), {}, "soft\xe2\x80\x8bware"}, // zero-width space is not white space
  };
  for (const Case& c : cases) {
    const auto got = parse_renderer_choice(c.value);
    if (c.bad) {
      ASSERT_FALSE(got) << c.value.text;
      EXPECT_EQ(got.error(), *c.bad);
    } else {
      ASSERT_TRUE(got) << c.value.text;
      EXPECT_EQ(*got, c.list) << c.value.text;
    }
  }
}

// create_compositor with fake back ends: which are tried, in which order.
struct Tried {
  std::vector<std::string> order;
};
// Both fakes share one CompositorCalls and release log. gpu returns nullptr when gpu_ok is false,
// which stands for no adapter; software always succeeds. `tried` is captured by reference, so it
// must outlive the returned functions, which it does within each loop iteration.
GraphicsBackends backends(Tried& tried, bool gpu_ok, testing::ReleaseLog log) {
  auto calls = std::make_shared<testing::CompositorCalls>();
  GraphicsBackends b;
  b.gpu = [&tried, gpu_ok, calls, log](std::shared_ptr<winsys::Window>, const RendererSettings&) -> std::unique_ptr<gfx::Compositor> {
    tried.order.push_back("gpu");
    if (!gpu_ok) return nullptr;
    return std::make_unique<testing::FakeCompositor>(calls, log, gfx::BackendKind::Gpu);
  };
  b.software = [&tried, calls, log](std::shared_ptr<winsys::Window>) -> std::expected<std::unique_ptr<gfx::Compositor>, std::string> {
    tried.order.push_back("software");
    return std::make_unique<testing::FakeCompositor>(calls, log);
  };
  return b;
}

std::shared_ptr<winsys::Window> fake_window(testing::ReleaseLog log) {
  return std::make_shared<testing::FakeWindow>(std::make_shared<testing::WindowCalls>(), log);
}

TEST(CreateCompositor, CandidatesInOrder) {
  struct Case {
    std::optional<std::string> variable;
    bool gpu_ok;
    std::vector<std::string> tried;
    std::optional<gfx::BackendKind> chosen; // none: GraphicsAdapterNotFound
  };
  // Each case stops at the first candidate that succeeds. "software,gpu" never reaches gpu.
  // "gpu,gpu" with a failing GPU tries gpu twice and then gives up without trying software,
  // because software is not in the list.
  const Case cases[] = {
      {std::nullopt, false, {"gpu", "software"}, gfx::BackendKind::Software},
      {std::nullopt, true, {"gpu"}, gfx::BackendKind::Gpu},
      {"software", true, {"software"}, gfx::BackendKind::Software},
      {"software,gpu", true, {"software"}, gfx::BackendKind::Software},
      {"gpu,gpu", false, {"gpu", "gpu"}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto log = std::make_shared<std::vector<std::string>>();
    Tried tried;
    Env env;
    if (c.variable) env[renderer_choice_variable] = *c.variable;
    auto window = fake_window(log);
    RendererSettings settings;
    settings.multisampling = Multisampling::X4;
    auto got = create_compositor(settings, window, backends(tried, c.gpu_ok, log), lookup(env));
    EXPECT_EQ(tried.order, c.tried) << c.variable.value_or("(unset)");
    // After create_compositor returns, the test's own pointer must be the only owner of the
    // window, so neither the chosen compositor nor any failed attempt may keep a copy.
    EXPECT_EQ(window.use_count(), 1) << "every reference handed out is released";
    if (c.chosen) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->kind(), *c.chosen);
      EXPECT_EQ(got->base_text_size, 16.0f);
      // The X4 multisampling requested in settings must survive only on the GPU result; a software
      // compositor reports none.
      EXPECT_EQ(got->multisampling.has_value(), *c.chosen == gfx::BackendKind::Gpu) << "software keeps no multisampling";
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(describe(got.error()), "GraphicsAdapterNotFound");
    }
  }
}

// Stops the program when a back end is tried: neither may be reached.
void create_with_variable(const std::string& value) {
  auto log = std::make_shared<std::vector<std::string>>();
  GraphicsBackends b;
  // Each fake writes a line to stderr, so reaching either back end breaks the death test's
  // anchored regex.
  b.gpu = [](std::shared_ptr<winsys::Window>, const RendererSettings&) -> std::unique_ptr<gfx::Compositor> {
    std::fputs("a back end was tried\n", stderr);
    return nullptr;
  };
  b.software = [](std::shared_ptr<winsys::Window>) -> std::expected<std::unique_ptr<gfx::Compositor>, std::string> {
    std::fputs("a back end was tried\n", stderr);
    return std::unexpected(std::string("tried"));
  };
  (void)create_compositor({}, fake_window(log), b, lookup({{renderer_choice_variable, value}}));
}

// b.gpu is left empty: with "software,gpu", the software failure must end the process instead of
// moving on to gpu.
void create_with_failing_software() {
  auto log = std::make_shared<std::vector<std::string>>();
  GraphicsBackends b;
  b.software = [](std::shared_ptr<winsys::Window>) -> std::expected<std::unique_ptr<gfx::Compositor>, std::string> {
    return std::unexpected(std::string("MIT-SHM attach refused"));
  };
  (void)create_compositor({}, fake_window(log), b, lookup({{renderer_choice_variable, "software,gpu"}}));
}

TEST(CreateCompositorDeathTest, UnknownItemStopsBeforeAnyBackEnd) {
  // An empty value and a trailing comma both report the same empty item, quoted as "".
  const std::pair<std::string, std::string> cases[] = {
      {"GPU", "^unknown backend value: \"GPU\"\n$"},
      {"", "^unknown backend value: \"\"\n$"},
      {"software,", "^unknown backend value: \"\"\n$"},
  };
  for (const auto& [value, message] : cases) {
    EXPECT_EXIT(create_with_variable(value), ::testing::ExitedWithCode(fatal_exit_status), message);
  }
}

TEST(CreateCompositorDeathTest, SoftwareContextFailureStops) {
  EXPECT_EXIT(create_with_failing_software(), ::testing::ExitedWithCode(fatal_exit_status),
              "^Create software presentation context failed: MIT-SHM attach refused\n$");
}

} // namespace
} // namespace quarnel::runner
