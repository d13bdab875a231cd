/*
 * Implements the Message-independent half of the flex containers, text and button widgets: sizing,
 * drawing, pointer hit-testing and button press tracking. Flex layout hands the widget's children
 * to the generic flex routine through the ChildItems adapter. Every pass that walks children pairs
 * child i with tree.children[i] and node.children[i], so the widget, its state tree and its layout
 * node must all list children in the same order. Text keeps its shaped line between layouts.
 * Button keeps whether a press is in progress in its tree state, so a click needs a press and then
 * a release.
 */
#include "platform/ui/widgets.hpp"

namespace quarnel::ui {

namespace {

// Lets flex query and lay out children by index without knowing the Message type. It holds
// references only, so it lives just for the one FlexCore::layout call that creates it.
class ChildItems final : public FlexItems {
public:
  ChildItems(WidgetCore& self, Tree& tree, LayoutContext& context)
      : self_(self), tree_(tree), context_(context) {}
  Length item_width(std::size_t i) const override { return self_.child(i).width(); }
  Length item_height(std::size_t i) const override { return self_.child(i).height(); }
  layout::Node item_layout(std::size_t i, const Limits& limits) override {
    // Each child is laid out with its own subtree, tree_.children[i], so the index must be valid
    // for both the widget's children and the tree.
    return self_.child(i).layout(tree_.children[i], context_, limits);
  }

private:
  WidgetCore& self_;
  Tree& tree_;
  LayoutContext& context_;
};

// Only the left mouse button arms or completes a button press; other buttons leave both flags
// false.
bool is_left(const MouseButton& button) {
  return button.kind == MouseButton::Kind::Left;
}

} // namespace

// ---- Flex ------------------------------------------------------------------------------

layout::Node FlexCore::layout(WidgetCore& self, Tree& tree, LayoutContext& context,
                              const Limits& limits) {
  // One subtree per child is a precondition: ChildItems, draw and mouse_interaction all index
  // tree.children by child index.
  assert(tree.children.size() == self.child_count());
  ChildItems items(self, tree, context);
  // The count is passed separately because FlexItems answers per index and does not expose a size.
  return flex(settings, limits, items, self.child_count());
}

void FlexCore::draw(const WidgetCore& self, const Tree& tree, gfx::Renderer& renderer,
                    const DrawContext& context, const layout::Node& node, Cursor cursor) const {
  // node.children[i] must be the node that flex produced for child i, so draw has to receive the
  // node from this widget's own latest layout.
  for (std::size_t i = 0; i < self.child_count(); ++i)
    self.child(i).draw(tree.children[i], renderer, context, node.children[i], cursor);
}

MouseInteraction FlexCore::mouse_interaction(const WidgetCore& self, const Tree& tree,
                                             const layout::Node& node, Cursor cursor) const {
  // Children are asked in order and the first one that is not Idle wins. For example, if child 0
  // reports Pointer, later children are not consulted even if they overlap it.
  for (std::size_t i = 0; i < self.child_count(); ++i) {
    const MouseInteraction m =
        self.child(i).mouse_interaction(tree.children[i], node.children[i], cursor);
    if (m != MouseInteraction::Idle) return m;
  }
  return MouseInteraction::Idle;
}

// ---- Text ------------------------------------------------------------------------------

layout::Node TextCore::layout(LayoutContext& context, const Limits& limits) {
  // An explicit size overrides the context's base size. With no size set and a base of 16, px is
  // 16.
  const float px = resolved_size(context.base_text_size);
  const text::FontSpec& spec = font ? *font : context.base_font;
  // The text is shaped again only when there is no cached shape or the content, pixel size or font
  // has changed. Repeated layouts with the same inputs reuse the same shared line.
  if (!shaped || shaped->text != content || shaped->size != px || !(shaped->font == spec))
    shaped = context.measure.shape(content, spec, px);
  // If shaping produced nothing, the width is 0 but the line height still counts. The height is
  // line_height resolved against px, so with a 1.3 factor a 20 px text is 26 tall.
  const gfx::Size intrinsic{shaped ? shaped->width : 0.0f, line_height.resolve(px)};
  // limits.resolve combines the Length settings with the intrinsic size, so shrink lengths follow
  // the shaped width.
  return layout::Node::leaf(limits.resolve(width, height, intrinsic));
}

void TextCore::draw(gfx::Renderer& renderer, const DrawContext& context,
                    const layout::Node& node) const {
  // Nothing is drawn before a layout has shaped the text.
  if (!shaped) return;
  // The colour falls back to the context's default text colour, which a Button replaces for its
  // label. An explicit Text colour still wins.
  renderer.fill_text(gfx::TextCommand{shaped,
                                      {node.bounds.x, node.bounds.y},
                                      line_height.resolve(shaped->size),
                                      color.value_or(context.default_text_color),
                                      context.viewport});
}

// ---- Button ----------------------------------------------------------------------------

layout::Node ButtonCore::layout(WidgetCore& self, Tree& tree, LayoutContext& context,
                                const Limits& limits) {
  // The button's own width and height narrow the incoming limits before the content sees them.
  const Limits own = limits.width(width).height(height);
  // Padding is removed from the button's limits, so the content can never claim the padded area.
  layout::Node content = self.child(0).layout(tree.children[0], context, own.shrink(padding));
  // The content node is placed relative to the button, offset by the left and top padding.
  content.move_to({padding.left, padding.top});
  // For example, content 40 wide and 16 tall with 10 of horizontal and 5 of vertical padding on
  // each side asks for 60 by 26.
  const gfx::Size intrinsic{content.bounds.width + padding.horizontal(),
                            content.bounds.height + padding.vertical()};
  layout::Node node = layout::Node::leaf(own.resolve(width, height, intrinsic));
  // The content node becomes the only child, which draw reads back as node.children[0].
  node.children.push_back(std::move(content));
  return node;
}

void ButtonCore::draw(const WidgetCore& self, const Tree& tree, gfx::Renderer& renderer,
                      const DrawContext& context, const layout::Node& node, Cursor cursor) const {
  const Family& primary = context.theme.extended.primary;
  // Pressed looks as idle; only the pointer over it changes the fill.
  const bool hovered = cursor && node.bounds.contains(*cursor);
  const gfx::Color fill = hovered ? primary.base.color : primary.strong.color;
  // A transparent border of width 0 leaves only the fill visible.
  renderer.fill_quad(
      gfx::Quad{node.bounds, gfx::Border{gfx::transparent, 0.0f, {2.0f, 2.0f, 2.0f, 2.0f}}, {}},
      fill);
  // Only the label's copy of the context changes: the default text colour becomes the primary
  // family's strong text colour.
  DrawContext label = context;
  label.default_text_color = primary.strong.text;
  self.child(0).draw(tree.children[0], renderer, label, node.children[0], cursor);
}

Status ButtonCore::on_event(Tree& tree, const Event& event, const layout::Node& node, Cursor cursor,
                            bool& clicked) const {
  // Without an on_press message the button passes every event on and never records a press.
  if (!has_message) return Status::Ignored;
  auto& state = tree.get<ButtonState>();
  // A missing cursor counts as outside.
  const bool inside = cursor && node.bounds.contains(*cursor);
  // Touch presses and lifts map onto the same flags as left mouse presses and releases. A lost
  // finger can only cancel.
  bool press = false, release = false, lost = false;
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    if (const auto* p = std::get_if<mouse_ev::ButtonPressed>(mouse)) press = is_left(p->button);
    if (const auto* r = std::get_if<mouse_ev::ButtonReleased>(mouse)) release = is_left(r->button);
  } else if (const auto* touch = std::get_if<TouchEvent>(&event)) {
    press = std::holds_alternative<touch_ev::FingerPressed>(*touch);
    release = std::holds_alternative<touch_ev::FingerLifted>(*touch);
    lost = std::holds_alternative<touch_ev::FingerLost>(*touch);
  }
  // A press inside arms the button and captures the event. A press outside falls through and is
  // ignored.
  if (press && inside) {
    state.pressed = true;
    return Status::Captured;
  }
  // Any release or lost finger ends an armed press and captures the event. Only a release inside
  // reports a click, so dragging out before releasing cancels it. A release with no press in
  // progress is ignored.
  if ((release || lost) && state.pressed) {
    state.pressed = false;
    clicked = release && inside;
    return Status::Captured;
  }
  return Status::Ignored;
}

MouseInteraction ButtonCore::mouse_interaction(const layout::Node& node, Cursor cursor) const {
  // Hovering shows the pointer even when the button has no message and would ignore clicks.
  return cursor && node.bounds.contains(*cursor) ? MouseInteraction::Pointer
                                                 : MouseInteraction::Idle;
}

} // namespace quarnel::ui
