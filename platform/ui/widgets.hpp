/*
 * Declares the widget templates that applications build their interfaces from, plus the state-free
 * cores that hold each widget's settings. Setters return the widget itself so calls can be
 * chained. Layout, drawing and hit-testing are forwarded to the core with the widget passed as
 * self, so the core can reach children. Event handling stays in the templates, because only they
 * know Shell<Message>: the core reports a click or an edited text, and the template turns it into
 * a published Message. Button and TextInput create their per-widget state through state(), and the
 * core reads it back from the tree.
 */
#pragma once
// The widgets: column, row, text, button, text input, and a generic widget whose event
// handler is a function (for tests and small custom behaviour). Each template is a thin
// shell over a Message-independent core compiled once.
#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/text_input_state.hpp"
#include "platform/ui/widget.hpp"

namespace quarnel::ui {

// ---- Message-independent cores -------------------------------------------------------

// Shared by Column and Row.
struct FlexCore {
  // The axis is fixed by the Flex constructor; the size, padding, spacing and alignment come from
  // the Column and Row setters.
  FlexSettings settings;

  // self is the owning widget, so the core can read its children through WidgetCore without the
  // Message type.
  layout::Node layout(WidgetCore& self, Tree& tree, LayoutContext& context, const Limits& limits);
  void draw(const WidgetCore& self, const Tree& tree, gfx::Renderer& renderer,
            const DrawContext& context, const layout::Node& node, Cursor cursor) const;
  MouseInteraction mouse_interaction(const WidgetCore& self, const Tree& tree,
                                     const layout::Node& node, Cursor cursor) const;
};

struct TextCore {
  std::string content;
  std::optional<float> size;          // none: the renderer's base size
  text::LineHeight line_height;       // default: 1.3 times the size
  std::optional<text::FontSpec> font; // none: the renderer's base font
  std::optional<gfx::Color> color;    // none: the default text colour
  Length width = Length::shrink();
  Length height = Length::shrink();
  // Layout replaces this only when the text, size or font changed. While it is null, draw shows
  // nothing.
  std::shared_ptr<const text::ShapedLine> shaped; // made by layout

  // For example, with no size set and a base of 14 this gives 14; after size(20) it gives 20.
  float resolved_size(float base) const { return size.value_or(base); }
  layout::Node layout(LayoutContext& context, const Limits& limits);
  void draw(gfx::Renderer& renderer, const DrawContext& context, const layout::Node& node) const;
};

// The pressed flag lives in the widget's tree state rather than in ButtonCore, because on_event is
// const and reaches it through tree.get<ButtonState>().
struct ButtonState final : WidgetState {
  bool pressed = false; // a press began inside and has not been released
};

struct ButtonCore {
  Length width = Length::shrink();
  Length height = Length::shrink();
  // The padding is subtracted from the limits before the content is laid out and added back to the
  // content size for the button's intrinsic size.
  Padding padding{5.0f, 10.0f, 5.0f, 10.0f};
  // Set by Button::on_press. While false, on_event ignores every event.
  bool has_message = false;

  layout::Node layout(WidgetCore& self, Tree& tree, LayoutContext& context, const Limits& limits);
  void draw(const WidgetCore& self, const Tree& tree, gfx::Renderer& renderer,
            const DrawContext& context, const layout::Node& node, Cursor cursor) const;
  // True when this event completes a click (press and release inside).
  Status on_event(Tree& tree, const Event& event, const layout::Node& node, Cursor cursor,
                  bool& clicked) const;
  MouseInteraction mouse_interaction(const layout::Node& node, Cursor cursor) const;
};

// ---- Containers ----------------------------------------------------------------------

template <class Message> class Flex : public Widget<Message> {
public:
  // child(i) does not check i; callers keep it below child_count().
  std::size_t child_count() const override { return children_.size(); }
  const WidgetCore& child(std::size_t i) const override { return *children_[i]; }
  WidgetCore& child(std::size_t i) override { return *children_[i]; }
  // These report the Length settings; the actual size comes from layout.
  Length width() const override { return core_.settings.width; }
  Length height() const override { return core_.settings.height; }

  layout::Node layout(Tree& tree, LayoutContext& context, const Limits& limits) override {
    return core_.layout(*this, tree, context, limits);
  }
  void draw(const Tree& tree, gfx::Renderer& renderer, const DrawContext& context,
            const layout::Node& node, Cursor cursor) const override {
    core_.draw(*this, tree, renderer, context, node, cursor);
  }
  MouseInteraction mouse_interaction(const Tree& tree, const layout::Node& node,
                                     Cursor cursor) const override {
    return core_.mouse_interaction(*this, tree, node, cursor);
  }
  // Every child sees every event; the event is captured when any child captured it.
  Status on_event(Tree& tree, const Event& event, const layout::Node& node, Cursor cursor,
                  EventContext& context, Shell<Message>& shell) override {
    Status status = Status::Ignored;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      // Child i gets its own subtree and layout node. There is no break after a capture, so a
      // later child still sees the event.
      if (children_[i]->on_event(tree.children[i], event, node.children[i], cursor, context,
                                 shell) == Status::Captured)
        status = Status::Captured;
    }
    return status;
  }

  const std::vector<Element<Message>>& children() const { return children_; }
  const FlexSettings& settings() const { return core_.settings; }

protected:
  // Protected, so only Column and Row choose the axis.
  explicit Flex(Axis axis) { core_.settings.axis = axis; }
  FlexCore core_;
  // The order of children is their order in layout, drawing, hit-testing and event delivery; push
  // only appends.
  std::vector<Element<Message>> children_;
};

template <class Message> class Column final : public Flex<Message> {
public:
  Column() : Flex<Message>(Axis::Vertical) {}
  // Tagged with the void instantiation, so a Column has the same tag whatever its Message type.
  Tag tag() const override { return Tag::of<Column<void>>(); }

  // The column takes ownership of the child and returns itself, so further setters can be chained
  // after the push.
  Column& push(Element<Message> child) {
    this->children_.push_back(std::move(child));
    return *this;
  }
  // This setter hides Flex's width() getter; the using declarations below bring the getters back.
  Column& width(Length v) {
    this->core_.settings.width = v;
    return *this;
  }
  Column& height(Length v) {
    this->core_.settings.height = v;
    return *this;
  }
  Column& padding(Padding v) {
    this->core_.settings.padding = v;
    return *this;
  }
  // The spacing is stored in the flex settings and handed to the flex routine at layout.
  Column& spacing(float v) {
    this->core_.settings.spacing = v;
    return *this;
  }
  // Only Column exposes max_width; it is stored in the shared flex settings.
  Column& max_width(float v) {
    this->core_.settings.max_width = v;
    return *this;
  }
  // In a column this sets the children's horizontal alignment; Row sets the vertical one instead.
  Column& align_items(Horizontal v) {
    this->core_.settings.horizontal = v;
    return *this;
  }
  using Flex<Message>::width;
  using Flex<Message>::height;
};

template <class Message> class Row final : public Flex<Message> {
public:
  Row() : Flex<Message>(Axis::Horizontal) {}
  Tag tag() const override { return Tag::of<Row<void>>(); }

  Row& push(Element<Message> child) {
    this->children_.push_back(std::move(child));
    return *this;
  }
  Row& width(Length v) {
    this->core_.settings.width = v;
    return *this;
  }
  Row& height(Length v) {
    this->core_.settings.height = v;
    return *this;
  }
  Row& padding(Padding v) {
    this->core_.settings.padding = v;
    return *this;
  }
  Row& spacing(float v) {
    this->core_.settings.spacing = v;
    return *this;
  }
  // The cross-axis alignment of a row, stored in the shared settings field `vertical`.
  Row& align_items(Vertical v) {
    this->core_.settings.vertical = v;
    return *this;
  }
  using Flex<Message>::width;
  using Flex<Message>::height;
};

// ---- Text ----------------------------------------------------------------------------

template <class Message> class Text final : public Widget<Message> {
public:
  // Everything except the content keeps the TextCore defaults until a setter changes it.
  explicit Text(std::string content) { core_.content = std::move(content); }
  Tag tag() const override { return Tag::of<Text<void>>(); }
  Length width() const override { return core_.width; }
  Length height() const override { return core_.height; }

  // Overrides the context's base size for this text only.
  Text& size(float v) {
    core_.size = v;
    return *this;
  }
  Text& line_height(text::LineHeight v) {
    core_.line_height = v;
    return *this;
  }
  Text& font(text::FontSpec v) {
    core_.font = std::move(v);
    return *this;
  }
  // An explicit colour outranks both the context default and the colour a Button gives its label.
  Text& color(gfx::Color v) {
    core_.color = v;
    return *this;
  }
  Text& width(Length v) {
    core_.width = v;
    return *this;
  }
  Text& height(Length v) {
    core_.height = v;
    return *this;
  }

  // The tree is ignored: text has no children and no per-widget state.
  layout::Node layout(Tree&, LayoutContext& context, const Limits& limits) override {
    return core_.layout(context, limits);
  }
  void draw(const Tree&, gfx::Renderer& renderer, const DrawContext& context,
            const layout::Node& node, Cursor) const override {
    core_.draw(renderer, context, node);
  }

  const TextCore& core() const { return core_; }
  const std::string& content() const { return core_.content; }

private:
  TextCore core_;
};

// ---- Button --------------------------------------------------------------------------

template <class Message> class Button final : public Widget<Message> {
public:
  // A button always has exactly one content widget; a null one trips the assert.
  explicit Button(Element<Message> content) : content_(std::move(content)) { assert(content_); }
  Tag tag() const override { return Tag::of<Button<void>>(); }
  // The tree keeps this ButtonState, which the core retrieves on each event.
  std::unique_ptr<WidgetState> state() const override { return std::make_unique<ButtonState>(); }
  // The only child is the content, so any index returns it.
  std::size_t child_count() const override { return 1; }
  const WidgetCore& child(std::size_t) const override { return *content_; }
  WidgetCore& child(std::size_t) override { return *content_; }
  Length width() const override { return core_.width; }
  Length height() const override { return core_.height; }

  // Published (a copy) on every press and release inside the button.
  Button& on_press(Message message) {
    // Storing a message is what turns on event handling, through has_message.
    message_ = std::move(message);
    core_.has_message = true;
    return *this;
  }
  Button& width(Length v) {
    core_.width = v;
    return *this;
  }
  Button& height(Length v) {
    core_.height = v;
    return *this;
  }
  Button& padding(Padding v) {
    core_.padding = v;
    return *this;
  }

  layout::Node layout(Tree& tree, LayoutContext& context, const Limits& limits) override {
    return core_.layout(*this, tree, context, limits);
  }
  void draw(const Tree& tree, gfx::Renderer& renderer, const DrawContext& context,
            const layout::Node& node, Cursor cursor) const override {
    core_.draw(*this, tree, renderer, context, node, cursor);
  }
  MouseInteraction mouse_interaction(const Tree&, const layout::Node& node,
                                     Cursor cursor) const override {
    return core_.mouse_interaction(node, cursor);
  }
  Status on_event(Tree& tree, const Event& event, const layout::Node& node, Cursor cursor,
                  EventContext&, Shell<Message>& shell) override {
    // The core sets this only when a release inside ends a press that began inside.
    bool clicked = false;
    const Status status = core_.on_event(tree, event, node, cursor, clicked);
    // The message is published once per completed click. The status is returned as it is, so a
    // release outside still captures the event without publishing.
    if (clicked && message_) shell.publish(*message_);
    return status;
  }

  const Widget<Message>& content() const { return *content_; }
  const std::optional<Message>& message() const { return message_; }
  const ButtonCore& core() const { return core_; }

private:
  Element<Message> content_;
  ButtonCore core_;
  std::optional<Message> message_;
};

// ---- Text input ----------------------------------------------------------------------

template <class Message> class TextInput final : public Widget<Message> {
public:
  TextInput(std::string placeholder, std::string value) {
    core_.placeholder = std::move(placeholder);
    core_.value = std::move(value);
  }
  Tag tag() const override { return Tag::of<TextInput<void>>(); }
  // The tree holds a TextInputState for this input, which the core works on.
  std::unique_ptr<WidgetState> state() const override { return std::make_unique<TextInputState>(); }
  // Forwarded to the core with the widget's tree.
  void diff(Tree& tree) const override { core_.diff(tree); }
  Length width() const override { return core_.width; }
  // There is no height setter; the height always shrinks to the content.
  Length height() const override { return Length::shrink(); }

  // Called with the complete new text after every edit; without it the input is read-only.
  template <class F> TextInput& on_input(F callback) {
    // Setting a callback also makes the input editable; without one no edit is reported.
    on_input_ = std::move(callback);
    core_.editable = true;
    return *this;
  }
  TextInput& width(Length v) {
    core_.width = v;
    return *this;
  }
  TextInput& padding(Padding v) {
    core_.padding = v;
    return *this;
  }
  TextInput& size(float v) {
    core_.size = v;
    return *this;
  }
  TextInput& line_height(text::LineHeight v) {
    core_.line_height = v;
    return *this;
  }
  TextInput& font(text::FontSpec v) {
    core_.font = std::move(v);
    return *this;
  }

  layout::Node layout(Tree& tree, LayoutContext& context, const Limits& limits) override {
    return core_.layout(tree, context, limits);
  }
  void draw(const Tree& tree, gfx::Renderer& renderer, const DrawContext& context,
            const layout::Node& node, Cursor cursor) const override {
    core_.draw(tree, renderer, context, node, cursor);
  }
  MouseInteraction mouse_interaction(const Tree&, const layout::Node& node,
                                     Cursor cursor) const override {
    return core_.mouse_interaction(node, cursor);
  }
  Status on_event(Tree& tree, const Event& event, const layout::Node& node, Cursor cursor,
                  EventContext& context, Shell<Message>& shell) override {
    // The core fills this with the whole new text when the event changed it.
    std::optional<std::string> edited;
    const Status status = core_.on_event(tree, event, node, cursor, context, shell, edited);
    // The callback turns the new text into a Message, which is then published.
    if (edited && on_input_) shell.publish(on_input_(std::move(*edited)));
    return status;
  }

  const TextInputCore& core() const { return core_; }
  const std::string& value() const { return core_.value; }
  const std::string& placeholder() const { return core_.placeholder; }

private:
  TextInputCore core_;
  std::function<Message(std::string)> on_input_;
};

// ---- Generic widget ------------------------------------------------------------------

// A leaf of a fixed size whose event handler is a function; it may publish, ask for
// redraws, or invalidate the widgets through the shell. Draws nothing.
template <class Message> class Generic final : public Widget<Message> {
public:
  using Handler = std::function<Status(const Event&, Cursor, Shell<Message>&)>;
  // An empty handler is allowed; every event is then ignored.
  Generic(gfx::Size size, Handler handler) : size_(size), handler_(std::move(handler)) {}
  Tag tag() const override { return Tag::of<Generic<void>>(); }
  // Both lengths are fixed to the size given at construction.
  Length width() const override { return Length::fixed(size_.width); }
  Length height() const override { return Length::fixed(size_.height); }
  layout::Node layout(Tree&, LayoutContext&, const Limits& limits) override {
    // The fixed size is the intrinsic size too, but the limits can still clamp it.
    return layout::Node::leaf(limits.resolve(width(), height(), size_));
  }
  void draw(const Tree&, gfx::Renderer&, const DrawContext&, const layout::Node&,
            Cursor) const override {}
  Status on_event(Tree&, const Event& event, const layout::Node&, Cursor cursor, EventContext&,
                  Shell<Message>& shell) override {
    // Whatever the handler returns decides whether the event counts as captured.
    return handler_ ? handler_(event, cursor, shell) : Status::Ignored;
  }

private:
  gfx::Size size_;
  Handler handler_;
};

// ---- Helpers -------------------------------------------------------------------------

template <class Message> std::unique_ptr<Column<Message>> column() {
  return std::make_unique<Column<Message>>();
}
template <class Message> std::unique_ptr<Row<Message>> row() {
  return std::make_unique<Row<Message>>();
}
template <class Message> std::unique_ptr<Text<Message>> text(std::string content) {
  return std::make_unique<Text<Message>>(std::move(content));
}
template <class Message> std::unique_ptr<Button<Message>> button(Element<Message> content) {
  return std::make_unique<Button<Message>>(std::move(content));
}
template <class Message>
std::unique_ptr<TextInput<Message>> text_input(std::string placeholder, std::string value) {
  return std::make_unique<TextInput<Message>>(std::move(placeholder), std::move(value));
}

} // namespace quarnel::ui
