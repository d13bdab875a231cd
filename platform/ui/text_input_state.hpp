#pragma once
// The single-line text input's retained state and its Message-independent core: editing,
// selection, clipboard, caret blink, horizontal scrolling, layout and drawing.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/text/chunked_line.hpp"
#include "platform/ui/widget.hpp"

namespace quarnel::ui {

struct TextInputState final : WidgetState {
  using Clock = std::chrono::steady_clock;

  bool focused = false;
  // Byte offsets into the shown value, always on grapheme boundaries; equal when nothing is
  // selected. The selection runs between them.
  std::size_t caret = 0;
  std::size_t anchor = 0;
  // Text published during the current batch and not yet handed back by a new view; later
  // edits of the same batch build on it so that no keystroke is lost.
  std::optional<std::string> pending;

  bool dragging = false;
  int click_count = 0;
  Clock::time_point last_click{};
  gfx::Point last_click_position;

  // Blink: the caret shows during the first half of each second since `blink_origin`.
  bool blink_restart = true; // set by edits and focus; the next frame restarts the blink
  Clock::time_point blink_origin{};
  Clock::time_point frame_time{}; // of the last frame event

  Modifiers modifiers; // last reported; a shift-click extends the selection

  // How far the text is shifted left to keep the caret visible; drawing adjusts it.
  mutable float scroll = 0.0f;
  // The shown text shaped in chunks; an edit reshapes only the chunks near it.
  mutable text::ChunkedLine line;

  bool has_selection() const { return caret != anchor; }
  std::size_t selection_start() const { return caret < anchor ? caret : anchor; }
  std::size_t selection_end() const { return caret < anchor ? anchor : caret; }
  // Whether the caret is drawn at the last frame's time.
  bool caret_visible() const;
};

struct TextInputCore {
  static constexpr std::chrono::milliseconds blink_interval{500};
  static constexpr std::chrono::milliseconds double_click_interval{500};

  std::string placeholder;
  std::string value;
  bool editable = false;
  Length width = Length::fill();
  Padding padding = Padding::all(5.0f);
  std::optional<float> size;
  text::LineHeight line_height;
  std::optional<text::FontSpec> font;

  // Clamps the carried-over state to this value and drops what the last batch published.
  void diff(Tree& tree) const;
  layout::Node layout(Tree& tree, LayoutContext& context, const Limits& limits) const;
  void draw(const Tree& tree, gfx::Renderer& renderer, const DrawContext& context,
            const layout::Node& node, Cursor cursor) const;
  MouseInteraction mouse_interaction(const layout::Node& node, Cursor cursor) const;
  // `edited` receives the complete new text when the event changed it.
  Status on_event(Tree& tree, const Event& event, const layout::Node& node, Cursor cursor,
                  EventContext& context, ShellBase& shell,
                  std::optional<std::string>& edited) const;

  // The text the widget currently shows: the pending edit, else the value.
  const std::string& shown(const TextInputState& state) const {
    return state.pending ? *state.pending : value;
  }
};

} // namespace quarnel::ui
