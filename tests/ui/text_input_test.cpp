/*
 * Drives the text input widget through InputHarness, which owns the value, a clipboard, a clock, a
 * renderer and the list of published texts. Scripts click at x positions, type and press keys.
 * Each edit case then checks the value, how many texts were published, that caret and anchor sit
 * on grapheme boundaries, and that everything published is valid UTF-8. Further tests cover
 * clamping state to a value the application replaces, caret blink scheduling, counting repeated
 * clicks on the harness clock, horizontal scrolling, drawing only chunks of a long value, and the
 * placeholder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/text/utf8.hpp"
#include "platform/ui/text_editing.hpp"
#include "tests/ui/fixture.hpp"

namespace quarnel::ui::testing {
namespace {

const std::string e_acute = "e\xCC\x81";
const std::string technologist = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
// The case name "CJK moves by character" relies on each of these being one grapheme.
const std::string ni = "\xE4\xBD\xA0", hao = "\xE5\xA5\xBD", men = "\xE4\xBB\xAC";

using Script = std::function<void(InputHarness&)>;

// Focuses the input and puts the caret at the end.
void focus_end(InputHarness& h) {
  h.click_at(InputHarness::box.x + 295.0f);
  h.feed({key(NamedKey::End)});
}

// publications counts the texts published during the script; inputs that change nothing add none.
struct EditCase {
  const char* name;
  std::string initial;
  std::optional<std::string> clipboard;
  Script script;
  std::string expected;     // the value after the script
  std::size_t publications; // how many texts were published
};

TEST(TextInput, EditScripts) {
  const std::vector<EditCase> cases = {
      {"typing inserts at the caret",
       "0",
       {},
       [](auto& h) {
         focus_end(h);
         // Each typed character is its own edit, so two publications.
         h.feed({type("1"), type("2")});
       },
       "012",
       2},
      {"a click places the caret",
       "abcd",
       {},
       [](auto& h) {
         // x_of(2) is the x of offset 2, so the click puts the caret between b and c.
         h.click_at(h.x_of(2));
         h.feed({type("X")});
       },
       "abXcd",
       1},
      {"backspace and delete take one character",
       "abcd",
       {},
       [](auto& h) {
         h.click_at(h.x_of(2));
         // Backspace removes b before the caret and Delete removes c after it, one publication
         // each.
         h.feed({key(NamedKey::Backspace), key(NamedKey::Delete)});
       },
       "ad",
       2},
      {"backspace takes e and its combining accent",
       "x" + e_acute,
       {},
       [](auto& h) {
         focus_end(h);
         // One Backspace removes all three bytes of the accented e.
         h.feed({key(NamedKey::Backspace)});
       },
       "x",
       1},
      {"left steps over a combining accent",
       e_acute + "x",
       {},
       [](auto& h) {
         focus_end(h);
         // The first Left passes x and the second passes the whole accented e, reaching 0.
         h.feed({key(NamedKey::ArrowLeft), key(NamedKey::ArrowLeft), type("y")});
       },
       "y" + e_acute + "x",
       1},
      {"a ZWJ emoji goes whole",
       "a" + technologist + "b",
       {},
       [](auto& h) {
         focus_end(h);
         // Left moves before b, and Backspace then removes the eleven-byte emoji in one step.
         h.feed({key(NamedKey::ArrowLeft), key(NamedKey::Backspace)});
       },
       "ab",
       1},
      {"delete takes a ZWJ emoji whole",
       "a" + technologist + "b",
       {},
       [](auto& h) {
         focus_end(h);
         // Right from 0 passes a, then Delete removes the emoji as a unit.
         h.feed({key(NamedKey::Home), key(NamedKey::ArrowRight), key(NamedKey::Delete)});
       },
       "ab",
       1},
      {"CJK moves by character",
       ni + hao,
       {},
       [](auto& h) {
         focus_end(h);
         // Right from Home moves three bytes, past the first character, so the insert lands
         // between them.
         h.feed({key(NamedKey::Home), key(NamedKey::ArrowRight), type(men)});
       },
       ni + men + hao,
       1},
      {"typing an emoji and a combining mark",
       "",
       {},
       [](auto& h) {
         focus_end(h);
         // The combining mark typed after e joins it into one grapheme, leaving the caret on a
         // boundary; three inputs make three publications.
         h.feed({type(technologist), type("e"), type("\xCC\x81")});
       },
       technologist + e_acute,
       3},
      {"ctrl+backspace removes a word",
       "hello big world",
       {},
       [](auto& h) {
         focus_end(h);
         // From the end the word before is removed back to its start at 10, keeping the space.
         h.feed({key(NamedKey::Backspace, control)});
       },
       "hello big ",
       1},
      {"ctrl+delete removes a word",
       "hello big world",
       {},
       [](auto& h) {
         focus_end(h);
         // From 0 the deletion runs to the end of the first word at 5.
         h.feed({key(NamedKey::Home), key(NamedKey::Delete, control)});
       },
       " big world",
       1},
      {"ctrl+left moves by word",
       "hello world",
       {},
       [](auto& h) {
         focus_end(h);
         // The caret moves from 11 to the start of world at 6.
         h.feed({key(NamedKey::ArrowLeft, control), type("big ")});
       },
       "hello big world",
       1},
      {"shift extends the selection",
       "abcdef",
       {},
       [](auto& h) {
         focus_end(h);
         // Home then two shifted Rights select ab, and the typed X replaces the selection.
         h.feed({key(NamedKey::Home), key(NamedKey::ArrowRight, shift),
                 key(NamedKey::ArrowRight, shift), type("X")});
       },
       "Xcdef",
       1},
      {"shift+home selects to the start",
       "abc" + e_acute,
       {},
       [](auto& h) {
         focus_end(h);
         // The selection reaches back over the accent too, so Delete empties the value.
         h.feed({key(NamedKey::Home, shift), key(NamedKey::Delete)});
       },
       "",
       1},
      {"ctrl+shift+left selects a word",
       "one two",
       {},
       [](auto& h) {
         focus_end(h);
         // Ctrl+shift+Left selects two, and Backspace removes the selection rather than one
         // character.
         h.feed({key(NamedKey::ArrowLeft, control_shift), key(NamedKey::Backspace)});
       },
       "one ",
       1},
      {"ctrl+a selects all",
       "abc",
       {},
       [](auto& h) {
         focus_end(h);
         h.feed({ctrl("a"), type("z")});
       },
       "z",
       1},
      {"ctrl+x cuts into the clipboard",
       "abc",
       {},
       [](auto& h) {
         focus_end(h);
         // The cut publishes the empty value once and leaves the selected text in the clipboard.
         h.feed({ctrl("a"), ctrl("x")});
         EXPECT_EQ(h.clipboard.content, "abc");
       },
       "",
       1},
      {"ctrl+c then ctrl+v duplicates",
       "ab",
       {},
       [](auto& h) {
         focus_end(h);
         // Copy publishes nothing, End collapses the selection at the end, and the paste is the
         // only edit.
         h.feed({ctrl("a"), ctrl("c"), key(NamedKey::End), ctrl("v")});
       },
       "abab",
       1},
      {"a paste replaces the selection", "abc", "Z",
       [](auto& h) {
         focus_end(h);
         // The shifted Left selects c, which the pasted Z replaces.
         h.feed({key(NamedKey::ArrowLeft, shift), ctrl("v")});
       },
       "abZ", 1},
      {"a paste stays on one line", "", "one\r\ntwo\nthree\rfour\tfive",
       [](auto& h) {
         focus_end(h);
         // CR LF, LF and CR each become one space and the tab is dropped, as single_line and
         // strip_controls do.
         h.feed({ctrl("v")});
       },
       "one two three fourfive", 1},
      {"invalid UTF-8 from the clipboard becomes U+FFFD", "", "x\xFFy",
       [](auto& h) {
         focus_end(h);
         h.feed({ctrl("v")});
       },
       "x\xEF\xBF\xBDy", 1},
      {"control characters are not typed",
       "a",
       {},
       [](auto& h) {
         focus_end(h);
         // Control characters produce no edit, so nothing is published.
         h.feed({type("\x01"), type("\x7F"), type("\t")});
       },
       "a",
       0},
      {"ctrl and alt chords type nothing",
       "a",
       {},
       [](auto& h) {
         focus_end(h);
         // A typed character with control, alt or logo held is not inserted.
         h.feed({type("b", control), type("c", Modifiers{.alt = true}),
                 type("d", Modifiers{.logo = true})});
       },
       "a",
       0},
      {"nothing is typed before a click", "a", {}, [](auto& h) { h.feed({type("b")}); }, "a", 0},
      {"escape unfocuses",
       "a",
       {},
       [](auto& h) {
         focus_end(h);
         // After Escape the input no longer takes typed text.
         h.feed({key(NamedKey::Escape), type("b")});
       },
       "a",
       0},
      {"a click elsewhere unfocuses",
       "a",
       {},
       [](auto& h) {
         focus_end(h);
         // The cursor is passed as well, so the release happens outside the box and focus is lost.
         h.feed({move_to({10, 10}), press(), release(), type("b")}, gfx::Point{10, 10});
       },
       "a",
       0},
      {"double click selects a word",
       "foo bar baz",
       {},
       [](auto& h) {
         // A click count of 2 at offset 5, inside bar, selects [4, 7).
         h.click_at(h.x_of(5), 2);
         h.feed({type("X")});
       },
       "foo X baz",
       1},
      {"triple click selects all",
       "foo bar",
       {},
       [](auto& h) {
         // A click count of 3 selects the whole value.
         h.click_at(h.x_of(1), 3);
         h.feed({type("X")});
       },
       "X",
       1},
      {"dragging selects",
       "abcdef",
       {},
       [](auto& h) {
         const gfx::Point from{h.x_of(1), 115}, to{h.x_of(4), 115};
         // Dragging from offset 1 to 4 selects bcd, which the X replaces.
         h.feed({move_to(from), press(), move_to(to), release(), type("X")}, to);
       },
       "aXef",
       1},
      {"shift+click extends the selection",
       "abcdef",
       {},
       [](auto& h) {
         h.click_at(h.x_of(1));
         // Shift is held through a ModifiersChanged event, not through the click. Clicking at 5
         // extends from the caret at 1, and releasing shift before typing makes - replace bcde.
         h.feed({KeyboardEvent{keyboard_ev::ModifiersChanged{shift}}});
         h.click_at(h.x_of(5));
         h.feed({KeyboardEvent{keyboard_ev::ModifiersChanged{}}, type("-")});
       },
       "a-f",
       1},
      {"invalid UTF-8 in the value is repaired by an edit",
       "a\xFF",
       {},
       [](auto& h) {
         // The value starts with an invalid byte; the edit publishes it with that byte replaced.
         focus_end(h);
         h.feed({type("b")});
       },
       "a\xEF\xBF\xBD"
       "b",
       1},
  };
  // Each case starts a fresh harness, and its clipboard is set before the script runs.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputHarness h(c.initial);
    h.clipboard.content = c.clipboard;
    c.script(h);
    EXPECT_EQ(h.value, c.expected);
    EXPECT_EQ(h.published.size(), c.publications);
    const TextInputState& s = h.state();
    const auto b = editing::grapheme_boundaries(h.value);
    // The boundary list is sorted, so binary_search checks that caret and anchor fall on grapheme
    // boundaries.
    EXPECT_TRUE(std::binary_search(b.begin(), b.end(), s.caret)) << "caret " << s.caret;
    EXPECT_TRUE(std::binary_search(b.begin(), b.end(), s.anchor)) << "anchor " << s.anchor;
    for (const std::string& p : h.published)
      EXPECT_TRUE(text::is_valid_utf8(p));
  }
}

// With no clipboard, copy and paste do nothing. Cut still removes the selection and publishes "",
// and typing then publishes c.
TEST(TextInput, UnavailableClipboardPastesNothingAndTypingWorks) {
  base::UnavailableClipboard none;
  InputHarness h("ab", &none);
  focus_end(h);
  h.feed({ctrl("a"), ctrl("c"), key(NamedKey::End), ctrl("v")});
  EXPECT_TRUE(h.published.empty());
  h.feed({ctrl("a"), ctrl("x")}); // the cut text is dropped, the selection still goes
  h.feed({type("c")});
  EXPECT_EQ(h.published, (std::vector<std::string>{"", "c"}));
}

TEST(TextInput, StateClampsToAValueHandedBack) {
  InputHarness h("abc" + e_acute);
  focus_end(h);
  // The caret is 3 + 3 = 6, the end of abc plus the three-byte accented e.
  EXPECT_EQ(h.state().caret, 6u);
  // The application replaces the text with a shorter one, then with one that puts the old
  // caret inside a grapheme.
  h.value = "ab";
  // After the value shrinks to ab, rebuilding keeps focus and clamps the caret from 6 to 2.
  h.rebuild();
  EXPECT_TRUE(h.state().focused);
  EXPECT_EQ(h.state().caret, 2u);
  h.value = "abc";
  h.rebuild();
  h.feed({key(NamedKey::End)});
  EXPECT_EQ(h.state().caret, 3u);
  h.value = "ab" + e_acute;
  h.rebuild();
  // The old caret 3 falls inside the accented e at 2 to 5, so it moves down to that grapheme's
  // start at 2.
  EXPECT_EQ(h.state().caret, 2u);
  h.feed({type("X")});
  EXPECT_EQ(h.value, "abX" + e_acute);
}

// With no focus a frame asks for no redraw. With focus, the caret switches at 500 ms steps from
// the blink's start: at t0 it is visible until t0 + 500ms, and at t0 + 600ms it is hidden until t0
// + 1000ms.
TEST(TextInput, CaretBlinksOnlyWhileFocused) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  InputHarness h("abc");
  auto update = h.feed({frame(t0)});
  EXPECT_EQ(update.state.redraw, Redraw::None);

  focus_end(h);
  update = h.feed({frame(t0)});
  EXPECT_EQ(update.state.redraw, Redraw::At);
  EXPECT_EQ(update.state.at, t0 + 500ms);
  EXPECT_TRUE(h.state().caret_visible());
  update = h.feed({frame(t0 + 600ms)});
  EXPECT_EQ(update.state.at, t0 + 1000ms);
  EXPECT_FALSE(h.state().caret_visible());
  // An edit shows the caret again and restarts the blink at the next frame.
  h.feed({type("d")});
  // The edit restarts the blink at this frame, 700 ms, so the next switch is at 700 + 500 = 1200
  // ms.
  update = h.feed({frame(t0 + 700ms)});
  EXPECT_EQ(update.state.at, t0 + 1200ms);
  EXPECT_TRUE(h.state().caret_visible());

  h.feed({key(NamedKey::Escape)});
  // After Escape the frames ask for no redraw.
  update = h.feed({frame(t0 + 800ms)});
  EXPECT_EQ(update.state.redraw, Redraw::None);
}

// Clicks in separate batches count together only when they come quickly, at one place;
// the time is the interface's clock, not the real one.
TEST(TextInput, RepeatedClicksSelectWithinTheDoubleClickInterval) {
  using namespace std::chrono_literals;
  // anchor and caret give the selection after the last click. A gap of 400 ms or less keeps
  // counting, while 600 and 700 ms start over.
  const struct {
    const char* name;
    std::vector<std::chrono::milliseconds> gaps; // before each click after the first
    float shift;                                 // of the later clicks, px
    std::size_t anchor, caret;
  } cases[] = {
      {"a quick second click selects the word", {400ms}, 0.0f, 4, 7},
      {"a slow second click only places the caret", {600ms}, 0.0f, 5, 5},
      {"a quick click elsewhere only places the caret", {400ms}, 10.0f, 6, 6},
      {"three quick clicks select everything", {300ms, 300ms}, 0.0f, 0, 11},
      {"a slow third click starts over", {300ms, 700ms}, 0.0f, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputHarness h("foo bar baz");
    // Offset 5 lies inside bar, which spans 4 to 7; a single click there leaves anchor and caret
    // at 5.
    const float x = h.x_of(5);
    h.click_at(x);
    for (const auto gap : c.gaps) {
      // Only the harness clock advances, so the gaps are exact.
      h.now += gap;
      // The click moved 10 px lands at offset 6, so it counts as a new single click.
      h.click_at(x + c.shift);
    }
    EXPECT_EQ(h.state().anchor, c.anchor);
    EXPECT_EQ(h.state().caret, c.caret);
  }
}

TEST(TextInput, LongTextScrollsToKeepTheCaretVisible) {
  InputHarness h(std::string(200, 'm'));
  focus_end(h);
  const Theme theme{"test", {}, {}};
  // The test draws before reading the scroll, and a caret at the end of 200 characters needs a
  // positive scroll.
  h.ui->draw(h.renderer, theme, gfx::white, std::nullopt);
  const float scroll = h.state().scroll;
  EXPECT_GT(scroll, 0.0f);
  // The caret quad (last command) lies inside the box.
  const auto& caret = std::get<gfx::QuadCommand>(h.renderer.commands().back()).quad.bounds;
  EXPECT_GE(caret.x, InputHarness::box.x);
  EXPECT_LE(caret.x + caret.width, InputHarness::box.x + InputHarness::box.width);
  h.feed({key(NamedKey::Home)});
  h.ui->draw(h.renderer, theme, gfx::white, std::nullopt);
  // After Home and another draw the scroll returns to 0.
  EXPECT_EQ(h.state().scroll, 0.0f);
}

// A long value draws only the chunks near the visible part, each glyph exactly where the
// whole line shaped at once puts it, and the caret where the whole line puts it, after
// edits at the end and deep inside.
TEST(TextInput, LongValueDrawsWhatTheWholeLineWouldShow) {
  std::string initial;
  while (initial.size() < 6000) initial += "Quarnel searches AVA To, Ty. office ";
  InputHarness h(initial);
  const Theme theme{"test", {}, {}};
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    h.renderer.clear();
    h.ui->draw(h.renderer, theme, gfx::white, std::nullopt);
    // The whole value shaped at once is the reference for glyphs and the caret.
    const auto whole = h.fonts->shape(h.value, text::FontSpec{}, 16.0f);
    const gfx::TextCommand* drawn = nullptr;
    // The last text command drawn is taken as the value's line.
    for (const gfx::Command& c : h.renderer.commands())
      if (const auto* t = std::get_if<gfx::TextCommand>(&c)) drawn = t;
    ASSERT_TRUE(drawn);
    // Under 1000 bytes drawn shows that only part of the value was shaped.
    EXPECT_LT(drawn->line->text.size(), 1000u);
    // origin is where the whole line would start: the box's left plus 5, moved left by the scroll.
    const float origin = InputHarness::box.x + 5.0f - h.state().scroll;
    const double shift = static_cast<double>(drawn->position.x) - static_cast<double>(origin);
    std::size_t begin = h.value.size();
    for (const auto& chunk : h.state().line.chunks())
      if (static_cast<double>(chunk.before) / 64.0 == shift) begin = chunk.begin;
    ASSERT_LT(begin, h.value.size()) << "the drawn line starts at a chunk";
    EXPECT_EQ(drawn->line->text, h.value.substr(begin, drawn->line->text.size()));
    for (const text::Glyph& g : drawn->line->glyphs) {
      // Glyphs of the whole line are searched by cluster, so each drawn glyph is matched with the
      // one at the same absolute byte offset. Its id and exact x must agree.
      const auto w = std::lower_bound(whole->glyphs.begin(), whole->glyphs.end(), begin + g.cluster,
                                      [](const text::Glyph& a, std::size_t c) { return a.cluster < c; });
      ASSERT_NE(w, whole->glyphs.end());
      ASSERT_EQ(w->id, g.id);
      ASSERT_EQ(static_cast<double>(drawn->position.x) + g.x, static_cast<double>(origin) + w->x);
    }
    const auto& caret = std::get<gfx::QuadCommand>(h.renderer.commands().back()).quad.bounds;
    // The caret must be within 1 px of where the whole line puts it.
    EXPECT_NEAR(caret.x, origin + text::FontSystem::caret_x(*whole, h.state().caret), 1.0f);
  };
  focus_end(h);
  check("at the end");
  h.feed({type("Z")});
  check("typed at the end");
  h.feed({key(NamedKey::Home)});
  // 400 word steps move the caret deep into the value, past 1000 bytes, as checked below.
  for (int i = 0; i < 400; ++i) h.feed({key(NamedKey::ArrowRight, control)});
  check("moved by words into the middle");
  // Typing f and i and then removing a word leaves V right before the caret.
  h.feed({type("f"), type("i"), key(NamedKey::Backspace, control), type("V")});
  check("edited in the middle");
  EXPECT_EQ(h.value.substr(h.state().caret - 1, 1), "V");
  EXPECT_GT(h.state().caret, 1000u);
}

TEST(TextInput, PlaceholderShowsWhenEmpty) {
  InputHarness h("");
  Theme theme{"test", {}, {}};
  // A distinct grey makes the colour check show that the placeholder uses this theme colour.
  theme.extended.background.strong.color = gfx::Color{0.5f, 0.5f, 0.5f, 1.0f};
  h.ui->draw(h.renderer, theme, gfx::white, std::nullopt);
  std::vector<std::string> texts;
  for (const gfx::Command& c : h.renderer.commands())
    if (const auto* t = std::get_if<gfx::TextCommand>(&c)) {
      texts.push_back(t->line->text);
      EXPECT_EQ(t->color, theme.extended.background.strong.color);
    }
  // An empty value draws only the placeholder Search, with no text of the value.
  EXPECT_EQ(texts, (std::vector<std::string>{"Search"}));
}

} // namespace
} // namespace quarnel::ui::testing
