/*
 * Helpers for comparing two pipelines. first_differing bisects over prefix lengths of a command
 * list, with a predicate from the caller that draws each prefix through both pipelines.
 * record_prefix rebuilds a renderer's list from the first n commands, so the predicate can draw
 * each prefix. describe names the culprit in a failure message, built from the small formatters in
 * the anonymous namespace.
 */
#include "tests/gpu/parity.hpp"

#include <cstdio>
#include <variant>

#include "platform/gfx/overloaded.hpp"

namespace quarnel::gfx::testing {
namespace {

// %g gives the short form, so 1.0 prints as "1" and 0.5 as "0.5", as in "rgba(0, 0, 0, 1)".
std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

std::string rect(const Rectangle& r) {
  return "{" + number(r.x) + ", " + number(r.y) + ", " + number(r.width) + ", " + number(r.height) + "}";
}

std::string point(const Point& p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }

std::string color(const Color& c) {
  return "rgba(" + number(c.r) + ", " + number(c.g) + ", " + number(c.b) + ", " + number(c.a) + ")";
}

// Lists the stops in their stored order, unsorted, so that a message shows the gradient as it was
// given.
std::string gradient(const LinearGradient& g) {
  std::string out = "gradient " + point(g.start) + " to " + point(g.end) + " with " +
                    std::to_string(g.stops.size()) + " stops";
  for (const ColorStop& stop : g.stops) out += " " + number(stop.offset) + ":" + color(stop.color);
  return out;
}

} // namespace

// Loop invariant: the prefix of length same matches and the prefix of length different differs.
// differs(count) is assumed true and never called. Trace with count 9, where prefixes longer than
// 4 differ: it asks 0 (no), 4 (no), 6 (yes) and 5 (yes), then returns 4.
std::optional<std::size_t> first_differing(std::size_t count, const std::function<bool(std::size_t)>& differs) {
  // Even the empty prefix differs, so no command is to blame.
  if (differs(0)) return std::nullopt;
  std::size_t same = 0, different = count; // prefix lengths known to match and to differ
  while (different - same > 1) {
    const std::size_t middle = same + (different - same) / 2;
    (differs(middle) ? different : same) = middle;
  }
  // different is the shortest differing prefix length, so its last command, at index different −
  // 1, is the first to break.
  return different - 1;
}

void record_prefix(Renderer& renderer, const std::vector<Command>& commands, std::size_t n) {
  // The copy is taken before clear(), since clearing would otherwise empty the very list being
  // replayed.
  const std::vector<Command> all = commands; // `commands` may be the renderer's own
  renderer.clear();
  // An n beyond the list's length replays the whole list.
  for (std::size_t i = 0; i < n && i < all.size(); ++i)
    std::visit(Overloaded{
                   [&](const QuadCommand& c) { renderer.fill_quad(c.quad, c.background); },
                   [&](const TextCommand& c) { renderer.fill_text(c); },
                   [&](const MeshCommand& c) { renderer.draw_mesh(c); },
                   [&](const ClipStart& c) { renderer.start_clip(c.bounds); },
                   [&](const ClipEnd&) { renderer.end_clip(); },
               },
               all[i]);
}

// The parts beyond the basics are appended only when they draw something: a border of positive
// width, any nonzero radius, or a shadow with alpha above 0.
std::string describe(const Command& command) {
  return std::visit(
      Overloaded{
          [](const QuadCommand& c) {
            std::string out = "quad " + rect(c.quad.bounds) + " filled with ";
            if (const auto* solid = std::get_if<Color>(&c.background)) out += color(*solid);
            else out += gradient(std::get<LinearGradient>(c.background));
            const Border& b = c.quad.border;
            if (b.width > 0) out += ", border " + number(b.width) + " " + color(b.color);
            if (b.radius != std::array<float, 4>{})
              out += ", radii " + number(b.radius[0]) + " " + number(b.radius[1]) + " " + number(b.radius[2]) + " " +
                     number(b.radius[3]);
            if (c.quad.shadow.color.a > 0)
              out += ", shadow " + color(c.quad.shadow.color) + " offset " + point(c.quad.shadow.offset) + " blur " +
                     number(c.quad.shadow.blur_radius);
            return out;
          },
          [](const TextCommand& c) {
            // A text command without a shaped line prints as empty quotes.
            return "text \"" + (c.line ? c.line->text : std::string()) + "\" at " + point(c.position) + " in " +
                   color(c.color) + ", clip " + rect(c.clip);
          },
          [](const MeshCommand& c) {
            std::string out = c.kind == MeshCommand::Kind::Solid ? "solid mesh" : "gradient mesh";
            // Each triangle takes three indices, so the count is indices / 3, rounded down.
            out += " of " + std::to_string(c.indices.size() / 3) + " triangles at " + point(c.translation) +
                   ", clip " + rect(c.clip);
            if (c.kind == MeshCommand::Kind::Gradient) out += ", " + gradient(c.gradient);
            return out;
          },
          [](const ClipStart& c) { return "clip start " + rect(c.bounds); },
          [](const ClipEnd&) { return std::string("clip end"); },
      },
      command);
}

} // namespace quarnel::gfx::testing
