#pragma once
// Drawing is plain data: widgets record a list of commands that every back end consumes
// in order (painter's algorithm). Coordinates are logical pixels; back ends scale by the
// viewport's scale factor.
#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "platform/gfx/color.hpp"
#include "platform/gfx/geometry.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::gfx {

struct Border {
  Color color = transparent;
  float width = 0.0f;
  std::array<float, 4> radius{}; // top-left, top-right, bottom-right, bottom-left
  friend bool operator==(const Border&, const Border&) = default;
};

struct Shadow {
  Color color = transparent;
  Point offset;
  float blur_radius = 0.0f;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct ColorStop {
  float offset = 0.0f; // 0..1
  Color color;
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

// A linear gradient from `start` to `end` (absolute logical coordinates).
struct LinearGradient {
  Point start;
  Point end;
  std::vector<ColorStop> stops;
  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

using Background = std::variant<Color, LinearGradient>;

struct Quad {
  Rectangle bounds;
  Border border;
  Shadow shadow;
  friend bool operator==(const Quad&, const Quad&) = default;
};

struct QuadCommand {
  Quad quad;
  Background background;
  friend bool operator==(const QuadCommand&, const QuadCommand&) = default;
};

// A shaped line whose line box's top-left corner is at `position`. The line box is
// line->width wide and `line_height` high; the baseline sits text::baseline_offset() below
// its top. Glyphs are drawn only inside `clip` (an empty clip shows nothing).
struct TextCommand {
  std::shared_ptr<const text::ShapedLine> line;
  Point position;
  float line_height = 0.0f;
  Color color;    // coverage glyphs take it; colour glyphs keep their own colours, times its alpha
  Rectangle clip;
  friend bool operator==(const TextCommand& a, const TextCommand& b) {
    const bool same_line =
        a.line == b.line || (a.line && b.line && a.line->text == b.line->text &&
                             a.line->font == b.line->font && a.line->size == b.line->size);
    return same_line && a.position == b.position && a.line_height == b.line_height &&
           a.color == b.color && a.clip == b.clip;
  }
};

struct SolidVertex {
  Point position;
  Color color;
  friend bool operator==(const SolidVertex&, const SolidVertex&) = default;
};

// Triangles, three indices each, every index below vertices.size(). Vertex positions are
// relative to `translation`; `gradient` is in absolute coordinates. A gradient mesh takes
// its colour from `gradient` and ignores the vertices' colours. Drawn only inside `clip`.
struct MeshCommand {
  enum class Kind : std::uint8_t { Solid, Gradient };
  Kind kind = Kind::Solid;
  std::vector<SolidVertex> vertices;
  std::vector<std::uint32_t> indices;
  LinearGradient gradient;
  Point translation;
  Rectangle clip;
  friend bool operator==(const MeshCommand&, const MeshCommand&) = default;
};

// Everything recorded between a ClipStart and its ClipEnd is clipped to the rectangle
// (intersected with the enclosing clip).
struct ClipStart {
  Rectangle bounds;
  friend bool operator==(const ClipStart&, const ClipStart&) = default;
};
struct ClipEnd {
  friend bool operator==(const ClipEnd&, const ClipEnd&) = default;
};

using Command = std::variant<QuadCommand, TextCommand, MeshCommand, ClipStart, ClipEnd>;

// The logical-pixel area a command can touch (before clipping by enclosing clips): a quad
// with its shadow, a text's line box or a mesh's vertices within their clip, a clip's
// rectangle. ClipEnd touches nothing. Glyph ink outside the line box is not included;
// back ends that need the exact ink measure the glyph images.
Rectangle command_bounds(const Command& command);

} // namespace quarnel::gfx
