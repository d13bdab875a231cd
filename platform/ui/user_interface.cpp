/*
 * Implements the machinery shared by every UserInterface. Construction reconciles the cache's
 * state tree with the root before laying it out, because layout reads that state. A batch of
 * events runs in a fixed order: begin_update stores the renderer and picks the starting pointer,
 * cursor_at tracks the pointer at each event, after_event lays out again when a widget asked for
 * it, and end_update forgets the renderer and reports the result. The font measure is bound to the
 * renderer's font system again at every entry point.
 */
#include "platform/ui/user_interface.hpp"

#include <algorithm>

namespace quarnel::ui::detail {

std::shared_ptr<const text::ShapedLine> InterfaceCore::FontMeasure::shape(std::string_view utf8,
                                                                         const text::FontSpec& font,
                                                                         float size) {
  // bind() must have run first; lay_out, draw and begin_update each bind before any widget can
  // measure text.
  assert(fonts_);
  return fonts_->shape(utf8, font, size);
}

void InterfaceCore::FontMeasure::reshape(text::ChunkedLine& line, std::string_view utf8,
                                         const text::FontSpec& font, float size) {
  assert(fonts_);
  fonts_->reshape(line, utf8, font, size);
}

InterfaceCore::InterfaceCore(InterfaceCache cache, WidgetCore& root, gfx::Renderer& renderer,
                             gfx::Size bounds)
    : cache_(std::move(cache)), bounds_(bounds) {
  // The state tree must match the root before layout, since widgets read their retained state
  // while laying out.
  reconcile(cache_.tree_, root);
  lay_out(root, renderer);
}

InterfaceCore::InterfaceCore(InterfaceCore&&) noexcept = default;
InterfaceCore& InterfaceCore::operator=(InterfaceCore&&) noexcept = default;
InterfaceCore::~InterfaceCore() = default;

void InterfaceCore::lay_out(WidgetCore& root, gfx::Renderer& renderer) {
  measure_.bind(renderer.font_system().get());
  LayoutContext context{measure_, renderer.base_font(), renderer.base_text_size()};
  layout_ = root.layout(cache_.tree_, context, Limits{{0.0f, 0.0f}, bounds_});
  // Layout produces bounds relative to each parent; drawing and events expect absolute ones.
  layout_.make_absolute();
}

void InterfaceCore::relayout(WidgetCore& root, gfx::Renderer& renderer, gfx::Size bounds) {
  bounds_ = bounds;
  lay_out(root, renderer);
}

MouseInteraction InterfaceCore::draw(const WidgetCore& root, gfx::Renderer& renderer,
                                     const Theme& theme, gfx::Color default_text_color,
                                     Cursor cursor) {
  renderer.clear();
  measure_.bind(renderer.font_system().get());
  const DrawContext context{theme,
                            default_text_color,
                            measure_,
                            renderer.base_font(),
                            renderer.base_text_size(),
                            {0.0f, 0.0f, bounds_.width, bounds_.height}};
  root.draw(cache_.tree_, renderer, context, layout_, cursor);
  // The pointer icon comes from the same layout and state that were just drawn.
  return root.mouse_interaction(cache_.tree_, layout_, cursor);
}

namespace {
// Only these events carry a pointer position: a cursor move, the cursor leaving, or any touch
// event.
bool moves_pointer(const Event& event) {
  if (const auto* mouse = std::get_if<MouseEvent>(&event))
    return std::holds_alternative<mouse_ev::CursorMoved>(*mouse) ||
           std::holds_alternative<mouse_ev::CursorLeft>(*mouse);
  return std::holds_alternative<TouchEvent>(event);
}
} // namespace

EventContext InterfaceCore::begin_update(std::span<const Event> events, Cursor cursor,
                                         gfx::Renderer& renderer, base::Clipboard& clipboard) {
  renderer_ = &renderer;
  measure_.bind(renderer.font_system().get());
  // `cursor` is where the pointer ended up. When the batch moves it, the events before the
  // first move happened where the last batch left it.
  const bool moves = std::any_of(events.begin(), events.end(), moves_pointer);
  // Example: the batch is [press, move to (10,10)], `cursor` is (10,10), and the last batch ended
  // at (2,2); the press is then handled at (2,2). In the first batch, with nothing remembered,
  // `cursor` is used as is.
  cursor_ = moves && cache_.last_cursor_ ? *cache_.last_cursor_ : cursor;
  return EventContext{measure_, clipboard, renderer.base_font(), renderer.base_text_size(), cache_.now_};
}

Cursor InterfaceCore::cursor_at(const Event& event) {
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    if (const auto* moved = std::get_if<mouse_ev::CursorMoved>(mouse))
      cursor_ = moved->position;
    else if (std::holds_alternative<mouse_ev::CursorLeft>(*mouse))
      cursor_.reset();
  } else if (const auto* touch = std::get_if<TouchEvent>(&event)) {
    cursor_ = std::visit([](const auto& t) { return t.position; }, *touch);
  }
  return cursor_;
}

void InterfaceCore::after_event(WidgetCore& root, ShellBase& shell) {
  // The flag is cleared so that the next event does not lay out again without a new request.
  if (!shell.layout_invalid()) return;
  shell.clear_layout_invalid();
  // `renderer_` is set only between begin_update and end_update.
  lay_out(root, *renderer_);
}

InterfaceState InterfaceCore::end_update(const ShellBase& shell, Cursor cursor) {
  renderer_ = nullptr;
  cache_.last_cursor_ = cursor;
  // An outdated interface asks for no redraw, since its widgets must be built again first.
  if (shell.widgets_invalid())
    return InterfaceState{InterfaceState::Kind::Outdated, Redraw::None, {}};
  return InterfaceState{InterfaceState::Kind::UpToDate, shell.redraw(), shell.redraw_at()};
}

} // namespace quarnel::ui::detail
