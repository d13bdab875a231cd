#pragma once
// The widget library's chief header. A UserInterface is a widget tree laid out for a size
// together with the widgets' retained state: it is fed toolkit events, drawn into a
// gfx::Renderer, laid out again for a new size, and dissolved into an InterfaceCache from
// which the next tree starts (state carries over where a widget of the same kind stands
// at the same place).
//
//   auto ui = UserInterface<M>::build(view(state), std::move(cache), renderer, size);
//   auto [state, statuses] = ui.update(events, cursor, renderer, clipboard, messages);
//   MouseInteraction m = ui.draw(renderer, theme, default_text_color, cursor);
//   cache = std::move(ui).into_cache();
//
// The template is a thin shell; reconciliation, layout and drawing are compiled once.
#include <cassert>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/gfx/renderer.hpp"
#include "platform/ui/event.hpp"
#include "platform/ui/layout.hpp"
#include "platform/ui/theme.hpp"
#include "platform/ui/widget.hpp"
#include "platform/ui/widgets.hpp"

namespace quarnel::base {
class Clipboard;
}

namespace quarnel::ui {

namespace detail {
class InterfaceCore;
} // namespace detail

// The widgets' retained state, taken out of a UserInterface, and the clock they read.
class InterfaceCache {
public:
  // A single state node with no state and no children; the widgets read `now`.
  static InterfaceCache empty(TimeSource now) {
    assert(now);
    InterfaceCache cache;
    cache.now_ = std::move(now);
    return cache;
  }
  // The same, on the steady clock.
  static InterfaceCache empty() {
    return empty([] { return std::chrono::steady_clock::now(); });
  }
  const Tree& tree() const { return tree_; }

private:
  friend class detail::InterfaceCore;
  InterfaceCache() = default;
  Tree tree_;
  TimeSource now_;                    // never empty
  std::optional<Cursor> last_cursor_; // the pointer after the last batch, once known
};

// The interface's state after a batch of events.
struct InterfaceState {
  enum class Kind : std::uint8_t { Outdated, UpToDate };
  using Redraw = ui::Redraw;
  Kind kind = Kind::UpToDate;
  // When up to date: whether and when the widgets want to be drawn again.
  Redraw redraw = Redraw::None;
  std::chrono::steady_clock::time_point at{};
  friend bool operator==(const InterfaceState&, const InterfaceState&) = default;
};

namespace detail {

// The Message-independent machinery of a UserInterface.
class InterfaceCore {
public:
  InterfaceCore(InterfaceCache cache, WidgetCore& root, gfx::Renderer& renderer, gfx::Size bounds);
  InterfaceCore(InterfaceCore&&) noexcept;
  InterfaceCore& operator=(InterfaceCore&&) noexcept;
  ~InterfaceCore();

  void relayout(WidgetCore& root, gfx::Renderer& renderer, gfx::Size bounds);
  MouseInteraction draw(const WidgetCore& root, gfx::Renderer& renderer, const Theme& theme,
                        gfx::Color default_text_color, Cursor cursor);

  // Event feeding: the context, then the pointer as it stands at each event.
  EventContext begin_update(std::span<const Event> events, Cursor cursor, gfx::Renderer& renderer,
                            base::Clipboard& clipboard);
  Cursor cursor_at(const Event& event);
  void after_event(WidgetCore& root, ShellBase& shell);
  InterfaceState end_update(const ShellBase& shell, Cursor cursor);

  Tree& tree() { return cache_.tree_; }
  const Tree& tree() const { return cache_.tree_; }
  const layout::Node& layout() const { return layout_; }
  gfx::Size bounds() const { return bounds_; }
  InterfaceCache into_cache() && { return std::move(cache_); }

private:
  // Text shaped through the renderer's FontSystem, whose cache keeps the lines in use.
  class FontMeasure final : public TextMeasure {
  public:
    void bind(text::FontSystem* fonts) { fonts_ = fonts; }
    std::shared_ptr<const text::ShapedLine> shape(std::string_view utf8, const text::FontSpec& font,
                                                  float size) override;
    void reshape(text::ChunkedLine& line, std::string_view utf8, const text::FontSpec& font,
                 float size) override;

  private:
    text::FontSystem* fonts_ = nullptr;
  };

  void lay_out(WidgetCore& root, gfx::Renderer& renderer);

  InterfaceCache cache_;
  FontMeasure measure_; // bound to the renderer's fonts at each use
  layout::Node layout_;
  gfx::Size bounds_;
  gfx::Renderer* renderer_ = nullptr; // valid during update() only
  Cursor cursor_;                     // the pointer while a batch is fed
};

} // namespace detail

template <class Message> class UserInterface {
public:
  // Reconciles the cache with the tree and lays the root out with a minimum of 0x0 and a
  // maximum of `bounds`.
  static UserInterface build(Element<Message> root, InterfaceCache cache, gfx::Renderer& renderer,
                             gfx::Size bounds) {
    assert(root);
    WidgetCore& core = *root;
    return UserInterface(std::move(root),
                         detail::InterfaceCore(std::move(cache), core, renderer, bounds));
  }

  struct Update {
    InterfaceState state;
    std::vector<Status> statuses; // one per event, in order
  };

  // Feeds the events in order. `cursor` is the pointer after the batch. Messages that
  // widgets publish are appended to `messages` in publication order.
  Update update(std::span<const Event> events, Cursor cursor, gfx::Renderer& renderer,
                base::Clipboard& clipboard, std::vector<Message>& messages) {
    Update result;
    result.statuses.reserve(events.size());
    Shell<Message> shell(messages);
    EventContext context = core_.begin_update(events, cursor, renderer, clipboard);
    for (const Event& event : events) {
      const Cursor at = core_.cursor_at(event);
      result.statuses.push_back(
          root_->on_event(core_.tree(), event, core_.layout(), at, context, shell));
      core_.after_event(*root_, shell);
    }
    result.state = core_.end_update(shell, cursor);
    return result;
  }

  // Clears the renderer's recording and records the frame; gives the pointer's icon.
  MouseInteraction draw(gfx::Renderer& renderer, const Theme& theme, gfx::Color default_text_color,
                        Cursor cursor) {
    return core_.draw(*root_, renderer, theme, default_text_color, cursor);
  }

  // Lays the same widgets and state out again for a new size.
  void relayout(gfx::Renderer& renderer, gfx::Size bounds) {
    core_.relayout(*root_, renderer, bounds);
  }

  // Drops the widgets and the layout; keeps the retained state.
  InterfaceCache into_cache() && {
    root_.reset();
    return std::move(core_).into_cache();
  }

  gfx::Size bounds() const { return core_.bounds(); }
  const Widget<Message>& root() const { return *root_; }
  const layout::Node& layout() const { return core_.layout(); }
  const Tree& tree() const { return core_.tree(); }

private:
  UserInterface(Element<Message> root, detail::InterfaceCore core)
      : root_(std::move(root)), core_(std::move(core)) {}

  Element<Message> root_;
  detail::InterfaceCore core_;
};

} // namespace quarnel::ui
