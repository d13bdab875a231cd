/*
 * Holds the default widget behaviour and the reconciliation of the state tree. ShellBase merges
 * redraw requests into a single earliest one. reconcile keeps a node when its tag matches and
 * otherwise rebuilds it; the default diff then matches children by position.
 */
#include "platform/ui/widget.hpp"

#include <cassert>

namespace quarnel::ui {

void ShellBase::request_redraw() {
  redraw_ = Redraw::NextFrame;
}

void ShellBase::request_redraw(std::chrono::steady_clock::time_point at) {
  // Example: a request for t=5 and then one for t=3 leave t=3; a later request for t=7 changes
  // nothing.
  if (redraw_ == Redraw::NextFrame) return;
  if (redraw_ == Redraw::None || at < redraw_at_) {
    redraw_ = Redraw::At;
    redraw_at_ = at;
  }
}

// Only widgets that report children may be asked for one; the default child_count is 0.
const WidgetCore& WidgetCore::child(std::size_t) const {
  assert(false && "widget has no children");
  __builtin_unreachable();
}

WidgetCore& WidgetCore::child(std::size_t) {
  assert(false && "widget has no children");
  __builtin_unreachable();
}

void WidgetCore::diff(Tree& tree) const {
  const std::size_t n = child_count();
  // Example: a tree with 3 children and a widget with 2 is cut to 2; a tree with 1 and a widget
  // with 3 keeps 1 and gains 2 fresh children.
  const std::size_t kept = std::min(n, tree.children.size());
  tree.children.resize(kept);
  for (std::size_t i = 0; i < kept; ++i)
    reconcile(tree.children[i], child(i));
  for (std::size_t i = kept; i < n; ++i)
    tree.children.push_back(fresh_tree(child(i)));
}

MouseInteraction WidgetCore::mouse_interaction(const Tree&, const layout::Node&, Cursor) const {
  return MouseInteraction::Idle;
}

Tree fresh_tree(const WidgetCore& widget) {
  Tree tree{widget.tag(), widget.state(), {}};
  const std::size_t n = widget.child_count();
  tree.children.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    tree.children.push_back(fresh_tree(widget.child(i)));
  return tree;
}

void reconcile(Tree& tree, const WidgetCore& widget) {
  // A different kind at this place loses its whole subtree of state.
  if (tree.tag != widget.tag()) {
    tree = fresh_tree(widget);
    return;
  }
  widget.diff(tree);
}

} // namespace quarnel::ui
