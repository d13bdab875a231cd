/*
 * Implements a single-line text input widget. layout sizes it to one line height plus padding,
 * draw paints the border, the placeholder or the visible slice of the shaped text, the selection
 * and a blinking caret, and on_event routes frame, pointer and key events to handlers. Every edit
 * goes through Editor, which builds the new value, collapses caret and anchor onto it, and hands
 * the result out through `edited` and state.pending; diff later clears pending and clamps caret
 * and anchor onto the grapheme boundaries of `value`. TextInputState carries focus, selection,
 * scroll, click history, modifiers and blink timing between calls, and its cached shaped line is
 * shared by drawing and hit testing. Frame events keep the blink running by requesting a redraw at
 * the next interval boundary.
 */
#include <algorithm>
#include <cmath>

#include "platform/base/clipboard.hpp"
#include "platform/text/font_system.hpp"
#include "platform/text/utf8.hpp"
#include "platform/ui/text_editing.hpp"
#include "platform/ui/text_input_state.hpp"

namespace quarnel::ui {

namespace {

// The rectangle inside the padding; width and height are clamped at zero, so a widget narrower
// than its padding gives an empty area rather than a negative one.
gfx::Rectangle text_area(const gfx::Rectangle& b, const Padding& p) {
  return {b.x + p.left, b.y + p.top, std::max(b.width - p.horizontal(), 0.0f),
          std::max(b.height - p.vertical(), 0.0f)};
}

// The grapheme boundary at or after `offset`. For example, with one grapheme spanning bytes 3 to 9
// and offset 5, the floor is 3, which differs from 5, so next_grapheme returns 9.
std::size_t ceil_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  const std::size_t floor = editing::floor_boundary(text, offset);
  return floor == offset ? offset : editing::next_grapheme(text, offset);
}

// Only A to Z are folded, so a shortcut letter matches in either case; every other byte, UTF-8
// included, passes through unchanged.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// One editing session over the shown text.
struct Editor {
  // These are references, so an Editor lives only as long as the event it handles; `text` is the
  // shown text that the caret and anchor offsets refer to.
  const TextInputCore& core;
  TextInputState& state;
  const std::string& text;
  std::optional<std::string>& edited;

  // Replaces the selection (or the range) with `insert`; sanitises what it keeps.
  void replace(std::size_t start, std::size_t end, std::string_view insert) {
    // A non-editable input ignores every edit, so the value, caret and selection stay as they are.
    if (!core.editable) return;
    const std::string_view before = std::string_view(text).substr(0, start);
    // substr throws std::out_of_range when `end` exceeds the text size, so callers pass offsets
    // inside the shown text.
    const std::string_view after = std::string_view(text).substr(end);
    std::string next;
    std::size_t caret = 0;
    // Both kept sides are copied as they are when they are valid. Otherwise each side is sanitised
    // on its own, which can change its length, so the caret is read from the rebuilt string rather
    // than computed from `start`.
    if (text::is_valid_utf8(before) && text::is_valid_utf8(after)) {
      // The usual case, with one copy of a long value.
      next.reserve(before.size() + insert.size() + after.size());
      next.append(before).append(insert);
      caret = next.size();
      next.append(after);
    } else {
      next = text::sanitize_utf8(before);
      next.append(insert);
      caret = next.size();
      next += text::sanitize_utf8(after);
    }
    // After a deletion the caret snaps back to the boundary at or before the join. After an
    // insertion it moves forward to the boundary at or after the join, so it still lands after the
    // inserted text when that text merges with the following character into one grapheme.
    caret = insert.empty() ? editing::floor_boundary(next, caret) : ceil_boundary(next, caret);
    state.caret = state.anchor = caret;
    // pending holds its own copy of the new value, because `next` is moved into `edited`
    // afterwards.
    state.pending = next;
    state.blink_restart = true;
    edited = std::move(next);
  }
  void replace_selection(std::string_view insert) {
    replace(state.selection_start(), state.selection_end(), insert);
  }
  // With `extend` the anchor stays where it is, so the selection runs from the anchor to the new
  // caret; without it the selection collapses.
  void move(std::size_t to, bool extend) {
    state.caret = to;
    if (!extend) state.anchor = to;
    state.blink_restart = true;
  }
  void copy(base::Clipboard& clipboard) const {
    // The selected bytes are sanitised before writing, since the shown text may hold ill-formed
    // sequences; with no selection the clipboard is left untouched.
    if (state.has_selection())
      clipboard.write(text::sanitize_utf8(std::string_view(text).substr(
          state.selection_start(), state.selection_end() - state.selection_start())));
  }
  void paste(base::Clipboard& clipboard) {
    if (!core.editable) return;
    const std::optional<std::string> content = clipboard.read();
    if (!content) return;
    // Line breaks become spaces and control characters are dropped, so pasted multi-line text
    // stays on one line.
    const std::string line = editing::single_line(*content);
    // An empty cleaned paste with no selection would change nothing and is skipped; with a
    // selection it still deletes the selected text.
    if (line.empty() && !state.has_selection()) return;
    replace_selection(line);
  }
};

} // namespace

bool TextInputState::caret_visible() const {
  if (!focused) return false;
  // The caret stays on while a restart is pending or before the blink origin, then shows during
  // even intervals. For example, with a 500 ms interval, 1.2 s after the origin gives interval 2,
  // so the caret is on.
  if (blink_restart || frame_time <= blink_origin) return true;
  return ((frame_time - blink_origin) / TextInputCore::blink_interval) % 2 == 0;
}

void TextInputCore::diff(Tree& tree) const {
  auto& state = tree.get<TextInputState>();
  // floor_boundary returns value.size() for offsets past the end, so a shorter value pulls the
  // caret and anchor to its end.
  state.pending.reset();
  const std::size_t hi = std::max(state.caret, state.anchor);
  // When both offsets are 0 they already sit on a boundary of any value, so the boundary walk is
  // skipped.
  if (hi == 0) return;
  // Clamp onto the new value's grapheme boundaries.
  state.caret = editing::floor_boundary(value, state.caret);
  state.anchor = editing::floor_boundary(value, state.anchor);
}

layout::Node TextInputCore::layout(Tree&, LayoutContext& context, const Limits& limits) const {
  const float px = size.value_or(context.base_text_size);
  const Limits own = limits.width(width);
  // The intrinsic width is only the horizontal padding, so a shrink width yields just the padding;
  // the height is one resolved line plus the vertical padding.
  const gfx::Size intrinsic{padding.horizontal(), line_height.resolve(px) + padding.vertical()};
  return layout::Node::leaf(own.resolve(width, Length::shrink(), intrinsic));
}

namespace {

const text::ChunkedLine& shaped_text(const TextInputState& state, TextMeasure& measure,
                                     const std::string& shown, const text::FontSpec& font, float px) {
  // The line is cached in the state and reshaped only when the text, font or size differ
  // (incrementally if the measure supports it), so repeated draws and hits reuse it.
  measure.reshape(state.line, shown, font, px);
  return state.line;
}

// Shifts the text so that the caret stays inside the area, without empty space on the right.
void keep_caret_visible(const TextInputState& state, const text::ChunkedLine& line, float width) {
  // The caret's position in line coordinates; scroll is how far the line is shifted left.
  const float caret = line.caret_x(state.caret);
  // One pixel is kept for the caret itself, so a caret at the end of the text is still drawn
  // inside the area.
  const float room = std::max(width - 1.0f, 0.0f);
  if (caret - state.scroll > room) state.scroll = caret - room;
  if (caret - state.scroll < 0.0f) state.scroll = caret;
  state.scroll = std::clamp(state.scroll, 0.0f, std::max(line.width() - room, 0.0f));
}

} // namespace

void TextInputCore::draw(const Tree& tree, gfx::Renderer& renderer, const DrawContext& context,
                         const layout::Node& node, Cursor cursor) const {
  const auto& state = tree.get<TextInputState>();
  const Extended& shades = context.theme.extended;
  const bool hovered = cursor && node.bounds.contains(*cursor);
  // The border is the primary colour when focused, the text colour when hovered, and the strong
  // background colour otherwise.
  const gfx::Color border = state.focused ? shades.primary.strong.color
                            : hovered     ? shades.background.base.text
                                          : shades.background.strong.color;
  renderer.fill_quad(
      gfx::Quad{node.bounds, gfx::Border{border, 1.0f, {2.0f, 2.0f, 2.0f, 2.0f}}, {}},
      shades.background.base.color);

  const gfx::Rectangle area = text_area(node.bounds, padding);
  const float px = size.value_or(context.base_text_size);
  const float lh = line_height.resolve(px);
  const text::FontSpec& spec = font ? *font : context.base_font;
  const std::string& shown_text = shown(state);
  const gfx::Color ink = shades.background.base.text;

  float caret_x = area.x;
  // Empty text resets the scroll and shows the placeholder in the muted colour; the caret then
  // stays at the area's left edge.
  if (shown_text.empty()) {
    state.scroll = 0.0f;
    if (!placeholder.empty())
      renderer.fill_text(gfx::TextCommand{context.measure.shape(placeholder, spec, px),
                                          {area.x, area.y},
                                          lh,
                                          shades.background.strong.color,
                                          area});
  } else {
    const text::ChunkedLine& line = shaped_text(state, context.measure, shown_text, spec, px);
    keep_caret_visible(state, line, area.width);
    const float origin = area.x - state.scroll;
    if (state.has_selection()) {
      const float x0 = origin + line.caret_x(state.selection_start());
      const float x1 = origin + line.caret_x(state.selection_end());
      // The highlight is clipped to the area, so the parts scrolled out of view do not spill over
      // the padding.
      const gfx::Rectangle mark = gfx::Rectangle{x0, area.y, x1 - x0, lh}.intersection(area);
      renderer.fill_quad(gfx::Quad{mark, {}, {}}, shades.primary.weak.color);
    }
    // Only the chunks that can reach the area are drawn; glyph ink may overhang its
    // advance, hence the margin.
    const float margin = 2.0f * px;
    const text::ChunkedLine::Slice visible =
        line.slice(state.scroll - margin, state.scroll + area.width + margin);
    // In double, so that the glyphs land where they would in the whole line.
    const auto at = static_cast<float>(static_cast<double>(origin) + visible.x);
    renderer.fill_text(gfx::TextCommand{visible.line, {at, area.y}, lh, ink, area});
    caret_x = origin + line.caret_x(state.caret);
  }
  // The caret is hidden while a selection is shown.
  if (state.focused && !state.has_selection() && state.caret_visible()) {
    // Flooring puts the caret on a whole pixel. The clip is one pixel wider than the area so that
    // a caret at the right edge stays visible.
    const gfx::Rectangle caret = gfx::Rectangle{std::floor(caret_x), area.y, 1.0f, lh}.intersection(
        {area.x, area.y, area.width + 1.0f, area.height});
    renderer.fill_quad(gfx::Quad{caret, {}, {}}, ink);
  }
}

MouseInteraction TextInputCore::mouse_interaction(const layout::Node& node, Cursor cursor) const {
  return cursor && node.bounds.contains(*cursor) ? MouseInteraction::Text : MouseInteraction::Idle;
}

namespace {

// One event's work on the input: the editor and what the handlers below need besides.
struct Handling {
  Editor& editor;
  EventContext& context;
  const gfx::Rectangle& bounds; // the widget's
  gfx::Rectangle area;          // the text's
  float px;
  const text::FontSpec& spec;

  TextInputState& state() const { return editor.state; }
  const std::string& text() const { return editor.text; }
  // The grapheme boundary under the pointer.
  std::size_t hit(gfx::Point p) const {
    // Empty text has only boundary 0. Otherwise the pointer's x is turned into line coordinates by
    // removing the area offset and adding back the scroll.
    if (text().empty()) return 0;
    const text::ChunkedLine& line = shaped_text(state(), context.measure, text(), spec, px);
    const std::size_t at = line.offset_at_x(p.x - area.x + state().scroll);
    return editing::floor_boundary(text(), at);
  }
};

void unfocus(TextInputState& state) {
  state.focused = false;
  state.dragging = false;
  // Unfocusing also ends any drag and collapses the selection to the caret.
  state.anchor = state.caret;
}

// A frame: the blink runs on its time while focused.
void on_frame(TextInputState& state, std::chrono::steady_clock::time_point now, ShellBase& shell) {
  // The frame time is recorded even when the input is unfocused, because caret_visible reads it.
  state.frame_time = now;
  if (!state.focused) return;
  // A pending restart, or a clock reading earlier than the origin, starts the blink period again
  // from now.
  if (state.blink_restart || now < state.blink_origin) {
    state.blink_origin = now;
    state.blink_restart = false;
  }
  // The redraw is requested at the next interval boundary. For example, with origin 0, a 500 ms
  // interval and now at 1.2 s, periods is 2, so the redraw comes at 1.5 s.
  const auto periods = (now - state.blink_origin) / TextInputCore::blink_interval;
  shell.request_redraw(state.blink_origin + (periods + 1) * TextInputCore::blink_interval);
}

// ---- the pointer ----

enum class Pointer : std::uint8_t { None, Press, Move, Release };

// What a mouse or touch event does to the input: the left button and a finger press,
// move and release.
Pointer pointer_of(const Event& event) {
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    if (const auto* p = std::get_if<mouse_ev::ButtonPressed>(mouse))
      return p->button.kind == MouseButton::Kind::Left ? Pointer::Press : Pointer::None;
    if (const auto* r = std::get_if<mouse_ev::ButtonReleased>(mouse))
      return r->button.kind == MouseButton::Kind::Left ? Pointer::Release : Pointer::None;
    return std::holds_alternative<mouse_ev::CursorMoved>(*mouse) ? Pointer::Move : Pointer::None;
  }
  if (const auto* touch = std::get_if<TouchEvent>(&event)) {
    if (std::holds_alternative<touch_ev::FingerPressed>(*touch)) return Pointer::Press;
    if (std::holds_alternative<touch_ev::FingerMoved>(*touch)) return Pointer::Move;
    // Every touch event that is neither a press nor a move counts as a release.
    return Pointer::Release;
  }
  return Pointer::None;
}

// A press: focus and place the caret; a second and third press at the same place in quick
// succession select the word and everything.
Status on_press(const Handling& h, Cursor cursor) {
  TextInputState& state = h.state();
  if (!(cursor && h.bounds.contains(*cursor))) {
    // A press elsewhere takes the focus away; the press itself is left to others.
    if (state.focused) unfocus(state);
    // The press is not captured, so other widgets still receive it.
    return Status::Ignored;
  }
  const auto now = h.context.now();
  // A press is a repeat only after an earlier click, within the double-click interval, and less
  // than 4 px away on both axes.
  const bool repeat = state.click_count > 0 && now - state.last_click < TextInputCore::double_click_interval &&
                      std::abs(cursor->x - state.last_click_position.x) < 4.0f &&
                      std::abs(cursor->y - state.last_click_position.y) < 4.0f;
  // Quick presses cycle the count 1, 2, 3, 1, so a fourth quick press places the caret again.
  state.click_count = repeat ? state.click_count % 3 + 1 : 1;
  state.last_click = now;
  state.last_click_position = *cursor;
  const bool was_focused = state.focused;
  state.focused = true;
  state.blink_restart = true;
  const std::size_t at = h.hit(*cursor);
  if (state.click_count == 1) {
    // Shift extends the selection only when the input was already focused; a shift-press that
    // gives it focus just places the caret.
    h.editor.move(at, state.modifiers.shift && was_focused);
    state.dragging = true;
  } else if (state.click_count == 2) {
    // A double press selects the word, run of blanks or single grapheme under the pointer, with
    // the caret at its end.
    const auto [start, end] = editing::word_at(h.text(), at);
    state.anchor = start;
    state.caret = end;
    state.dragging = false;
  } else {
    state.anchor = 0;
    state.caret = h.text().size();
    state.dragging = false;
  }
  return Status::Captured;
}

Status on_pointer(const Handling& h, Pointer pointer, Cursor cursor) {
  TextInputState& state = h.state();
  switch (pointer) {
  case Pointer::Press:
    return on_press(h, cursor);
  case Pointer::Move:
    // Moves extend the selection only during a drag that started with a single press.
    if (state.dragging && state.focused && cursor) {
      h.editor.move(h.hit(*cursor), true);
      return Status::Captured;
    }
    return Status::Ignored;
  case Pointer::Release: {
    // A release is captured only when it ends a drag.
    const bool was = state.dragging;
    state.dragging = false;
    return was ? Status::Captured : Status::Ignored;
  }
  case Pointer::None:
    break;
  }
  return Status::Ignored;
}

// ---- keys ----

// What a key does to a focused input, given its modifiers: Control moves and deletes by
// words, Shift extends the selection.
using KeyAction = void (*)(const Handling& h, Modifiers m);

void select_all(const Handling& h, Modifiers) {
  h.state().anchor = 0;
  h.state().caret = h.text().size();
}
void copy(const Handling& h, Modifiers) {
  h.editor.copy(h.context.clipboard);
}
void cut(const Handling& h, Modifiers) {
  h.editor.copy(h.context.clipboard);
  // Cut deletes only when there is a selection, and copy writes nothing otherwise, so cut with no
  // selection does nothing.
  if (h.state().has_selection()) h.editor.replace_selection("");
}
void paste(const Handling& h, Modifiers) {
  h.editor.paste(h.context.clipboard);
}
void delete_backward(const Handling& h, Modifiers m) {
  const std::size_t caret = h.state().caret;
  // An existing selection is deleted whatever the modifiers; otherwise Control deletes back to the
  // start of the previous word.
  if (h.state().has_selection())
    h.editor.replace_selection("");
  else if (caret > 0)
    h.editor.replace(m.control ? editing::previous_word(h.text(), caret) : editing::previous_grapheme(h.text(), caret),
                     caret, "");
}
void delete_forward(const Handling& h, Modifiers m) {
  const std::size_t caret = h.state().caret;
  if (h.state().has_selection())
    h.editor.replace_selection("");
  else if (caret < h.text().size())
    h.editor.replace(caret, m.control ? editing::next_word(h.text(), caret) : editing::next_grapheme(h.text(), caret),
                     "");
}
void move_left(const Handling& h, Modifiers m) {
  const TextInputState& state = h.state();
  // A plain arrow with a selection collapses it to the selection's start instead of stepping one
  // grapheme from the caret.
  if (state.has_selection() && !m.shift && !m.control)
    h.editor.move(state.selection_start(), false); // collapses the selection to its start
  else
    h.editor.move(m.control ? editing::previous_word(h.text(), state.caret)
                            : editing::previous_grapheme(h.text(), state.caret),
                  m.shift);
}
void move_right(const Handling& h, Modifiers m) {
  const TextInputState& state = h.state();
  if (state.has_selection() && !m.shift && !m.control)
    h.editor.move(state.selection_end(), false);
  else
    h.editor.move(m.control ? editing::next_word(h.text(), state.caret) : editing::next_grapheme(h.text(), state.caret),
                  m.shift);
}
void move_home(const Handling& h, Modifiers m) {
  h.editor.move(0, m.shift);
}
void move_end(const Handling& h, Modifiers m) {
  h.editor.move(h.text().size(), m.shift);
}
void escape(const Handling& h, Modifiers) {
  unfocus(h.state());
}

// Control plus a letter (either case), without Alt or the logo key.
struct Shortcut {
  char letter;
  KeyAction action;
};
// Letters are lower case, to match the output of lower_ascii.
constexpr Shortcut shortcuts[] = {{'a', select_all}, {'c', copy}, {'x', cut}, {'v', paste}};

struct NamedBinding {
  NamedKey key;
  KeyAction action;
};
constexpr NamedBinding named_keys[] = {
    {NamedKey::Backspace, delete_backward}, {NamedKey::Delete, delete_forward},
    {NamedKey::ArrowLeft, move_left},       {NamedKey::ArrowRight, move_right},
    {NamedKey::Home, move_home},            {NamedKey::End, move_end},
    {NamedKey::Escape, escape},             {NamedKey::Copy, copy},
    {NamedKey::Cut, cut},                   {NamedKey::Paste, paste},
};

KeyAction shortcut_for(const Character& character) {
  // The text must fold to exactly one ASCII letter; multi-byte text never matches a shortcut.
  const std::string letter = lower_ascii(character.text);
  for (const Shortcut& s : shortcuts)
    if (letter.size() == 1 && letter[0] == s.letter) return s.action;
  return nullptr;
}

KeyAction binding_for(NamedKey key) {
  for (const NamedBinding& b : named_keys)
    if (b.key == key) return b.action;
  return nullptr;
}

// A key press in the focused input: a shortcut, a bound named key, or typed text.
Status on_key(const Handling& h, const keyboard_ev::KeyPressed& key) {
  const Modifiers m = key.modifiers;
  // Control must be held without Alt or the logo key; Shift is allowed, so Ctrl+Shift+V still
  // pastes.
  const bool command = m.control && !m.alt && !m.logo;
  KeyAction action = nullptr;
  // Named keys are looked up whatever the modifiers are; each action reads Control and Shift
  // itself.
  if (const auto* character = std::get_if<Character>(&key.key); character && command)
    action = shortcut_for(*character);
  else if (const auto* named = std::get_if<NamedKey>(&key.key))
    action = binding_for(*named);
  if (action) {
    action(h, m);
    return Status::Captured;
  }
  // Text is inserted only when Control, Alt and the logo key are all up, so an unmatched Control
  // combination inserts nothing.
  if (key.text && !m.control && !m.alt && !m.logo) {
    const std::string typed = editing::strip_controls(*key.text);
    if (!typed.empty()) {
      h.editor.replace_selection(typed);
      return Status::Captured;
    }
  }
  return Status::Ignored;
}

} // namespace

Status TextInputCore::on_event(Tree& tree, const Event& event, const layout::Node& node,
                               Cursor cursor, EventContext& context, ShellBase& shell,
                               std::optional<std::string>& edited) const {
  auto& state = tree.get<TextInputState>();
  if (const auto* window = std::get_if<WindowEvent>(&event)) {
    // Window events only drive the blink and are never captured.
    if (const auto* frame = std::get_if<window_ev::RedrawRequested>(window)) on_frame(state, frame->now, shell);
    return Status::Ignored;
  }
  // The editor works on the shown text, so its offsets match what draw lays out.
  Editor editor{*this, state, shown(state), edited};
  const Handling handling{editor,
                          context,
                          node.bounds,
                          text_area(node.bounds, padding),
                          size.value_or(context.base_text_size),
                          font ? *font : context.base_font};
  if (const Pointer pointer = pointer_of(event); pointer != Pointer::None)
    return on_pointer(handling, pointer, cursor);

  const auto* keyboard = std::get_if<KeyboardEvent>(&event);
  if (!keyboard) return Status::Ignored;
  if (const auto* changed = std::get_if<keyboard_ev::ModifiersChanged>(keyboard)) {
    // Modifiers are tracked even while the input is unfocused, because a shift-press reads them.
    state.modifiers = changed->modifiers;
    return Status::Ignored;
  }
  const auto* key = std::get_if<keyboard_ev::KeyPressed>(keyboard);
  // Key presses reach the handlers only while the input is focused.
  if (!key || !state.focused) return Status::Ignored;
  return on_key(handling, *key);
}

} // namespace quarnel::ui
