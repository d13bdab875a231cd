#pragma once
// Layout vocabulary and the flex algorithm for rows and columns. Sizes are f32 logical
// pixels. Layout never touches fonts: text sizes come in through a TextMeasure.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/gfx/geometry.hpp"
#include "platform/text/chunked_line.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::ui {

// A width or a height.
struct Length {
  enum class Kind : std::uint8_t { Fill, FillPortion, Shrink, Fixed };
  Kind kind = Kind::Shrink;
  std::uint16_t portion = 1; // FillPortion only
  float value = 0.0f;        // Fixed only

  static constexpr Length fill() { return {Kind::Fill, 1, 0.0f}; }
  static constexpr Length fill_portion(std::uint16_t n) { return {Kind::FillPortion, n, 0.0f}; }
  static constexpr Length shrink() { return {Kind::Shrink, 0, 0.0f}; }
  static constexpr Length fixed(float v) { return {Kind::Fixed, 0, v}; }

  // Share of the space left over: 0 for shrink and fixed, 1 for fill, n for a portion.
  constexpr std::uint16_t fill_factor() const {
    return kind == Kind::Fill ? 1 : kind == Kind::FillPortion ? portion : 0;
  }
  friend constexpr bool operator==(const Length&, const Length&) = default;
};

struct Padding {
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float left = 0.0f;

  static constexpr Padding all(float v) { return {v, v, v, v}; }
  constexpr float horizontal() const { return left + right; }
  constexpr float vertical() const { return top + bottom; }
  friend constexpr bool operator==(const Padding&, const Padding&) = default;
};

enum class Horizontal : std::uint8_t { Left, Center, Right };
enum class Vertical : std::uint8_t { Top, Center, Bottom };

// Where a child of cross size `child` sits in `space` (offset from the start).
float align_offset(Horizontal alignment, float space, float child);
float align_offset(Vertical alignment, float space, float child);

// The sizes a layout may take: min <= max in both dimensions.
struct Limits {
  gfx::Size min;
  gfx::Size max;

  static constexpr Limits none() { return {{0.0f, 0.0f}, {1e30f, 1e30f}}; }
  // A fixed length pins the width (height) within the current limits; others keep them.
  Limits width(Length length) const;
  Limits height(Length length) const;
  Limits max_width(float w) const;
  // The limits with the padding taken off both ends (never below zero).
  Limits shrink(const Padding& padding) const;
  Limits loose() const { return {{0.0f, 0.0f}, max}; }
  // The size a widget of these lengths takes around content of size `intrinsic`.
  gfx::Size resolve(Length width, Length height, gfx::Size intrinsic) const;
  friend constexpr bool operator==(const Limits&, const Limits&) = default;
};

namespace layout {

// A laid-out widget: its bounds and its children's nodes, in the children's order. Nodes
// are made relative to their parent; UserInterface turns the whole tree absolute once.
struct Node {
  gfx::Rectangle bounds;
  std::vector<Node> children;

  static Node leaf(gfx::Size size) { return {{0.0f, 0.0f, size.width, size.height}, {}}; }
  void move_to(gfx::Point p) { bounds.x = p.x, bounds.y = p.y; }
  // Adds each parent's position to its children, recursively.
  void make_absolute(gfx::Point origin = {});
};

} // namespace layout

// How text is measured during layout. The production one shapes through the FontSystem;
// tests may substitute their own.
class TextMeasure {
public:
  virtual ~TextMeasure() = default;
  virtual std::shared_ptr<const text::ShapedLine> shape(std::string_view utf8,
                                                        const text::FontSpec& font, float size) = 0;
  // An editable line: reshapes only what an edit changed when the measure can.
  virtual void reshape(text::ChunkedLine& line, std::string_view utf8, const text::FontSpec& font,
                       float size) {
    if (line.text() != utf8 || !(line.font() == font) || line.size() != size)
      line.assign(shape(utf8, font, size));
  }
};

// What a widget may consult while it lays itself out.
struct LayoutContext {
  TextMeasure& measure;
  text::FontSpec base_font;
  float base_text_size = 16.0f;
};

enum class Axis : std::uint8_t { Horizontal, Vertical };

// The children as the flex algorithm sees them: their lengths and how to lay each out.
class FlexItems {
public:
  virtual ~FlexItems() = default;
  virtual Length item_width(std::size_t index) const = 0;
  virtual Length item_height(std::size_t index) const = 0;
  virtual layout::Node item_layout(std::size_t index, const Limits& limits) = 0;
};

struct FlexSettings {
  Axis axis = Axis::Vertical;
  Length width = Length::shrink();
  Length height = Length::shrink();
  Padding padding;
  float spacing = 0.0f;
  float max_width = 1e30f;
  // Cross-axis alignment: `horizontal` for a column, `vertical` for a row.
  Horizontal horizontal = Horizontal::Left;
  Vertical vertical = Vertical::Top;
};

// Lays out `count` children along the axis: fixed and shrink children first, then the
// fill children share what is left in proportion to their factors; spacing between
// children, padding inside, children aligned across.
layout::Node flex(const FlexSettings& settings, const Limits& limits, FlexItems& items,
                  std::size_t count);

} // namespace quarnel::ui
