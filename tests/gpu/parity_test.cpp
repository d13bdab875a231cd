// Bisecting for the first command that makes two pipelines disagree, and how it is named.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/gpu/parity.hpp"

namespace quarnel::gfx::testing {
namespace {

// A pipeline that goes wrong from command `bad` on: prefixes longer than `bad` differ.
TEST(GpuParity, BisectionFindsTheFirstCommandThatDiffers) {
  // count is the length of the list; prefixes longer than bad differ.
  struct Case {
    std::size_t count;
    std::optional<std::size_t> bad; // nullopt: the clear alone differs
  };
  const Case cases[] = {{1, 0}, {9, 0}, {9, 4}, {9, 8}, {2, 1}, {64, 37}, {5, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " commands");
    std::size_t calls = 0;
    // Every call is counted, to check that the search takes a logarithmic number of steps.
    const auto differs = [&](std::size_t prefix) {
      ++calls;
      EXPECT_LE(prefix, c.count);
      // With no bad index, even prefix 0 differs.
      return !c.bad || prefix > *c.bad;
    };
    EXPECT_EQ(first_differing(c.count, differs), c.bad);
    // With 64 commands, for example, the bound is 2 + 6 = 8 calls.
    EXPECT_LE(calls, 2 + std::size_t(std::log2(double(c.count)))) << "bisects, does not scan";
  }
}

TEST(GpuParity, PrefixesReplayAndCommandsAreNamed) {
  // Without fonts, which is fine because no text is recorded.
  Renderer renderer(nullptr, {}, 16.0f);
  renderer.start_clip({1, 2, 30, 40});
  renderer.fill_quad({{10, 60, 100, 30}, {black, 2, {4, 4, 4, 4}}, {}},
                     LinearGradient{{0, 0}, {10, 0}, {{0, black}, {1, white}}});
  MeshCommand mesh;
  mesh.vertices = {{{0, 0}, black}, {{1, 0}, black}, {{0, 1}, black}};
  mesh.indices = {0, 1, 2};
  mesh.translation = {5, 6};
  mesh.clip = {0, 0, 50, 50};
  renderer.draw_mesh(mesh);
  renderer.end_clip();
  const std::vector<Command> all = renderer.commands();

  // Passing the renderer's own list tests that record_prefix copies it before clearing.
  record_prefix(renderer, renderer.commands(), 2);
  ASSERT_EQ(renderer.commands().size(), 2u);
  EXPECT_EQ(renderer.commands()[1], all[1]);
  // Replaying the full saved list must restore the recording exactly.
  record_prefix(renderer, all, all.size());
  EXPECT_EQ(renderer.commands(), all);

  struct Case {
    std::size_t index;
    const char* expected;
  };
  const Case cases[] = {
      {0, "clip start {1, 2, 30, 40}"},
      {1, "quad {10, 60, 100, 30} filled with gradient (0, 0) to (10, 0) with 2 stops"},
      {1, "border 2 rgba(0, 0, 0, 1), radii 4 4 4 4"},
      {2, "solid mesh of 1 triangles at (5, 6), clip {0, 0, 50, 50}"},
      {3, "clip end"},
  };
  // Each expected text needs only appear somewhere in the description. The full line is printed on
  // failure.
  for (const Case& c : cases) EXPECT_NE(describe(all[c.index]).find(c.expected), std::string::npos) << describe(all[c.index]);
}

} // namespace
} // namespace quarnel::gfx::testing
