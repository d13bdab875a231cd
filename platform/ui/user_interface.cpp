#include "platform/ui/user_interface.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <unordered_map>

namespace quarnel::ui::detail {

// Shaped lines kept across rebuilds: what the last build and this one used. Everything
// older is dropped, so the cache holds at most two trees' worth of text.
class ShapeCache final : public TextMeasure {
public:
  void bind(const std::shared_ptr<text::FontSystem>& fonts) {
    if (fonts_ != fonts) {
      current_.clear();
      previous_.clear();
      fonts_ = fonts;
    }
  }
  void next_generation() {
    previous_ = std::move(current_);
    current_.clear();
  }
  std::shared_ptr<const text::ShapedLine> shape(std::string_view utf8, const text::FontSpec& font,
                                                float size) override {
    assert(fonts_);
    Key key{std::string(utf8), font, size};
    if (auto it = current_.find(key); it != current_.end()) return it->second;
    std::shared_ptr<const text::ShapedLine> line;
    if (auto it = previous_.find(key); it != previous_.end())
      line = it->second;
    else
      line = fonts_->shape(utf8, font, size);
    current_.emplace(std::move(key), line);
    return line;
  }
  void reshape(text::ChunkedLine& line, std::string_view utf8, const text::FontSpec& font,
               float size) override {
    assert(fonts_);
    fonts_->reshape(line, utf8, font, size);
  }

private:
  struct Key {
    std::string text;
    text::FontSpec font;
    float size;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<std::string>{}(k.text);
      h ^= std::bit_cast<std::uint32_t>(k.size) + 0x9e3779b9u + (h << 6) + (h >> 2);
      h ^= k.font.weight + (static_cast<std::size_t>(k.font.style) << 16) +
           (static_cast<std::size_t>(k.font.stretch) << 20) + (k.font.family.index() << 28);
      return h;
    }
  };
  std::shared_ptr<text::FontSystem> fonts_;
  std::unordered_map<Key, std::shared_ptr<const text::ShapedLine>, Hash> current_;
  std::unordered_map<Key, std::shared_ptr<const text::ShapedLine>, Hash> previous_;
};

InterfaceCore::InterfaceCore(InterfaceCache cache, WidgetCore& root, gfx::Renderer& renderer,
                             gfx::Size bounds)
    : cache_(std::move(cache)), bounds_(bounds) {
  if (!cache_.shapes_) cache_.shapes_ = std::make_shared<ShapeCache>();
  cache_.shapes_->next_generation();
  reconcile(cache_.tree_, root);
  lay_out(root, renderer);
}

InterfaceCore::InterfaceCore(InterfaceCore&&) noexcept = default;
InterfaceCore& InterfaceCore::operator=(InterfaceCore&&) noexcept = default;
InterfaceCore::~InterfaceCore() = default;

void InterfaceCore::lay_out(WidgetCore& root, gfx::Renderer& renderer) {
  cache_.shapes_->bind(renderer.font_system());
  LayoutContext context{*cache_.shapes_, renderer.base_font(), renderer.base_text_size()};
  layout_ = root.layout(cache_.tree_, context, Limits{{0.0f, 0.0f}, bounds_});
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
  cache_.shapes_->bind(renderer.font_system());
  const DrawContext context{theme,
                            default_text_color,
                            *cache_.shapes_,
                            renderer.base_font(),
                            renderer.base_text_size(),
                            {0.0f, 0.0f, bounds_.width, bounds_.height}};
  root.draw(cache_.tree_, renderer, context, layout_, cursor);
  return root.mouse_interaction(cache_.tree_, layout_, cursor);
}

namespace {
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
  cache_.shapes_->bind(renderer.font_system());
  // `cursor` is where the pointer ended up. When the batch moves it, the events before the
  // first move happened where the last batch left it.
  const bool moves = std::any_of(events.begin(), events.end(), moves_pointer);
  cursor_ = moves && cache_.last_cursor_ ? *cache_.last_cursor_ : cursor;
  return EventContext{*cache_.shapes_, clipboard, renderer.base_font(), renderer.base_text_size()};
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
  if (!shell.layout_invalid()) return;
  shell.clear_layout_invalid();
  lay_out(root, *renderer_);
}

InterfaceState InterfaceCore::end_update(const ShellBase& shell, Cursor cursor) {
  renderer_ = nullptr;
  cache_.last_cursor_ = cursor;
  if (shell.widgets_invalid())
    return InterfaceState{InterfaceState::Kind::Outdated, Redraw::None, {}};
  return InterfaceState{InterfaceState::Kind::UpToDate, shell.redraw(), shell.redraw_at()};
}

} // namespace quarnel::ui::detail
