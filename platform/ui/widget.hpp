#pragma once
// The widget interface: a widget gives its lengths, lays itself out under Limits into a
// layout::Node, draws into a gfx::Renderer, handles events (publishing messages through a
// Shell), reports a mouse interaction, and declares its retained state (tag, state,
// children, diff). Everything but event handling is independent of the Message type.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gfx/renderer.hpp"
#include "platform/ui/event.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/theme.hpp"

namespace quarnel::base {
class Clipboard;
}

namespace quarnel::ui {

// A widget kind. Retained state carries over only between widgets of the same kind.
class Tag {
public:
  constexpr Tag() = default;
  // The tag of kind K: one address per type.
  template <class K> static Tag of() {
    static const char id = 0;
    return Tag(&id);
  }
  friend constexpr bool operator==(const Tag&, const Tag&) = default;

private:
  constexpr explicit Tag(const void* id) : id_(id) {}
  const void* id_ = nullptr; // null: the empty node
};

// What a widget remembers from one tree to the next; each kind derives its own.
struct WidgetState {
  virtual ~WidgetState() = default;
};

// The retained state tree; it mirrors the widget tree.
struct Tree {
  Tag tag;
  std::unique_ptr<WidgetState> state; // null for stateless kinds
  std::vector<Tree> children;

  // One node with no state and no children.
  static Tree empty() { return {}; }
  template <class S> S& get() { return static_cast<S&>(*state); }
  template <class S> const S& get() const { return static_cast<const S&>(*state); }
};

enum class Redraw : std::uint8_t { None, NextFrame, At };

// The side effects a widget may ask for while it handles an event.
class ShellBase {
public:
  // Redraw at the next frame.
  void request_redraw();
  // Redraw no later than `at`; the earliest request wins, the next frame beats any time.
  void request_redraw(std::chrono::steady_clock::time_point at);
  // The widgets must be built again (the interface reports itself outdated).
  void invalidate_widgets() { widgets_invalid_ = true; }
  // The interface must be laid out again before the next event.
  void invalidate_layout() { layout_invalid_ = true; }

  Redraw redraw() const { return redraw_; }
  std::chrono::steady_clock::time_point redraw_at() const { return redraw_at_; }
  bool widgets_invalid() const { return widgets_invalid_; }
  bool layout_invalid() const { return layout_invalid_; }
  void clear_layout_invalid() { layout_invalid_ = false; }

private:
  Redraw redraw_ = Redraw::None;
  std::chrono::steady_clock::time_point redraw_at_{};
  bool widgets_invalid_ = false;
  bool layout_invalid_ = false;
};

template <class Message> class Shell : public ShellBase {
public:
  explicit Shell(std::vector<Message>& messages) : messages_(messages) {}
  // Appends behind everything published before.
  void publish(Message message) { messages_.push_back(std::move(message)); }

private:
  std::vector<Message>& messages_;
};

// The clock widgets read while they handle events (to tell a double click from two
// clicks): the runner's own, so that tests can set the time.
using TimeSource = std::function<std::chrono::steady_clock::time_point()>;

// What a widget may use while it handles an event.
struct EventContext {
  TextMeasure& measure;
  base::Clipboard& clipboard;
  text::FontSpec base_font;
  float base_text_size = 16.0f;
  const TimeSource& now;
};

// What a widget may use while it draws.
struct DrawContext {
  const Theme& theme;
  gfx::Color default_text_color;
  TextMeasure& measure;
  text::FontSpec base_font;
  float base_text_size = 16.0f;
  gfx::Rectangle viewport; // the whole interface; text is clipped to it
};

// The Message-independent part of every widget.
class WidgetCore {
public:
  virtual ~WidgetCore() = default;

  virtual Length width() const = 0;
  virtual Length height() const = 0;

  // Retained state: the kind, a fresh state (null when stateless) and the children.
  virtual Tag tag() const = 0;
  virtual std::unique_ptr<WidgetState> state() const { return nullptr; }
  virtual std::size_t child_count() const { return 0; }
  virtual const WidgetCore& child(std::size_t index) const;
  virtual WidgetCore& child(std::size_t index);
  // Adjusts a tree of this kind to this widget; the default reconciles the children.
  virtual void diff(Tree& tree) const;

  // Node bounds are relative to the parent's node.
  virtual layout::Node layout(Tree& tree, LayoutContext& context, const Limits& limits) = 0;
  // Node bounds are absolute here and below.
  virtual void draw(const Tree& tree, gfx::Renderer& renderer, const DrawContext& context,
                    const layout::Node& node, Cursor cursor) const = 0;
  virtual MouseInteraction mouse_interaction(const Tree& tree, const layout::Node& node,
                                             Cursor cursor) const;
};

// Makes `tree` fit `widget`: state carries over where the kind matches, else it is fresh.
void reconcile(Tree& tree, const WidgetCore& widget);
// A fresh state tree for `widget` and its children.
Tree fresh_tree(const WidgetCore& widget);

template <class Message> class Widget : public WidgetCore {
public:
  virtual Status on_event(Tree& tree, const Event& event, const layout::Node& node, Cursor cursor,
                          EventContext& context, Shell<Message>& shell) {
    (void)tree, (void)event, (void)node, (void)cursor, (void)context, (void)shell;
    return Status::Ignored;
  }
};

template <class Message> using Element = std::unique_ptr<Widget<Message>>;

} // namespace quarnel::ui
