/*
 * Computes the logical-pixel area each recorded command can touch by visiting the Command variant
 * with one lambda per kind. Quads are widened by their shadow, text and mesh boxes are cut to
 * their own clip, a ClipStart gives its rectangle and a ClipEnd an empty one.
 */
#include "platform/gfx/primitives.hpp"

#include <algorithm>
#include <limits>

#include "platform/gfx/overloaded.hpp"

namespace quarnel::gfx {
namespace {

Rectangle quad_bounds(const QuadCommand& command) {
  const Quad& quad = command.quad;
  Rectangle bounds = quad.bounds;
  // A shadow whose alpha is zero or negative adds no area.
  if (quad.shadow.color.a > 0.0f) {
    // A negative blur radius counts as zero rather than shrinking the shadow box.
    const float blur = std::max(quad.shadow.blur_radius, 0.0f);
    const Rectangle shadow{quad.bounds.x + quad.shadow.offset.x - blur,
                           quad.bounds.y + quad.shadow.offset.y - blur,
                           quad.bounds.width + 2.0f * blur, quad.bounds.height + 2.0f * blur};
    bounds = bounds.union_with(shadow);
  }
  return bounds;
}

Rectangle text_bounds(const TextCommand& command) {
  if (!command.line) return {};
  const Rectangle box{command.position.x, command.position.y, command.line->width,
                      command.line_height};
  return box.intersection(command.clip);
}

Rectangle mesh_bounds(const MeshCommand& command) {
  if (command.vertices.empty()) return {};
  // The box starts inverted so that the first vertex sets all four edges.
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
  float x1 = -x0, y1 = -x0;
  for (const SolidVertex& vertex : command.vertices) {
    x0 = std::min(x0, vertex.position.x);
    y0 = std::min(y0, vertex.position.y);
    x1 = std::max(x1, vertex.position.x);
    y1 = std::max(y1, vertex.position.y);
  }
  // The translation moves only the corner. Vertices spanning x 2..10 with translation x 5 give x 7
  // and width 8.
  const Rectangle box{x0 + command.translation.x, y0 + command.translation.y, x1 - x0, y1 - y0};
  return box.intersection(command.clip);
}

} // namespace

Rectangle command_bounds(const Command& command) {
  return std::visit(Overloaded{
                        [](const QuadCommand& c) { return quad_bounds(c); },
                        [](const TextCommand& c) { return text_bounds(c); },
                        [](const MeshCommand& c) { return mesh_bounds(c); },
                        [](const ClipStart& c) { return c.bounds; },
                        [](const ClipEnd&) { return Rectangle{}; },
                    },
                    command);
}

} // namespace quarnel::gfx
