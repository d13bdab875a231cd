/*
 * Tests the app's pure layer: how tabs and messages are formatted as text, the state that new_
 * builds, how update changes that state, and the Application table that forwards to the free
 * functions. Each test builds its own state with new_(), so no test depends on another. Messages
 * are variants passed to update by value, and every update shown returns Command::none().
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.hpp"

namespace quarnel::app {
namespace {

TEST(Fmt, Tabs) {
  EXPECT_EQ(fmt_tab(Tab::Content), "Content");
  EXPECT_EQ(fmt_tab(Tab::Settings), "Settings");
  EXPECT_EQ(fmt_message(SwitchTab{Tab::Settings}), "SwitchTab(Settings)");
  EXPECT_EQ(fmt_message(SwitchTab{Tab::Content}), "SwitchTab(Content)");
}

TEST(Fmt, InputChangedQuotesAndEscapes) {
  struct Case {
    std::string text;
    std::string expected; // what goes between "InputChanged(" and ")"
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"0", R"("0")"},
      {"plain text, with space", R"("plain text, with space")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\t\n\r", R"("\t\n\r")"},
      {"say \"hi\"\n", R"("say \"hi\"\n")"},
      {"back\\slash", R"("back\\slash")"},
      {"it's", R"("it's")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"a\u00a0b", R"("a\u{a0}b")"},             // no-break space: Zs other than U+0020
      {"\u3000", R"("\u{3000}")"},               // ideographic space
      {"x\u200by", R"("x\u{200b}y")"},           // zero-width space: Cf
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"}, // Zl, Zp
      {"\u0378", R"("\u{378}")"},                // unassigned
      {"\ue000", R"("\u{e000}")"},               // private use
      {"\U0010ffff", R"("\u{10ffff}")"},         // noncharacter, unassigned
      {"e\u0301", R"("e\u{301}")"},              // combining acute accent
      {"\u200c", R"("\u{200c}")"},               // ZWNJ: Cf and Grapheme_Extend
      {"\u09be", R"("\u{9be}")"},                // Bengali vowel sign AA: Mc but Grapheme_Extend
      {"\u0903", "\"\u0903\""},                  // Devanagari visarga: Mc, not Grapheme_Extend
      {"\U0001F600", "\"\U0001F600\""},          // emoji as itself
      {"\U0001F44D\U0001F3FD", "\"\U0001F44D\U0001F3FD\""}, // skin tone: not Grapheme_Extend
      {"\u00e9\u4e2d\u0416", "\"\u00e9\u4e2d\u0416\""},     // letters of other scripts
      {"a\xff"
       "b",
       R"("a\x{ff}b")"},       // invalid byte
      {"\xc3", R"("\x{c3}")"}, // truncated sequence at the end
      {"\xe4\xb8"
       "z",
       R"("\x{e4}\x{b8}z")"},                                // truncated before an ASCII byte
      {"\xc0\xaf", R"("\x{c0}\x{af}")"},                     // overlong '/'
      {"\xed\xa0\x80", R"("\x{ed}\x{a0}\x{80}")"},           // encoded surrogate U+D800
      {"\xf4\x90\x80\x80", R"("\x{f4}\x{90}\x{80}\x{80}")"}, // past U+10FFFF
  };
  for (const auto& c : cases) {
    // The byte count is streamed because the failing text may hold NUL or invalid bytes that print
    // badly.
    EXPECT_EQ(fmt_message(InputChanged{c.text}), "InputChanged(" + c.expected + ")")
        << "text bytes: " << c.text.size();
  }
}

// The starting state has input "0", the Content tab and a theme that only this state holds (use
// count 1), with no command and no subscription.
TEST(NewAndUpdate, InitialState) {
  Init init = new_();
  EXPECT_EQ(init.command, Command::none());
  EXPECT_EQ(init.state.input, "0");
  EXPECT_EQ(init.state.active_tab, Tab::Content);
  ASSERT_NE(init.state.theme, nullptr);
  EXPECT_EQ(init.state.theme->name, "Mirevale");
  EXPECT_EQ(init.state.theme.use_count(), 1);
  EXPECT_EQ(subscription(init.state), Subscription::none());
  // These asserts pin Tab to one byte, with Content as 0 and Settings as 1.
  static_assert(sizeof(Tab) == 1);
  static_assert(static_cast<int>(Tab::Content) == 0 && static_cast<int>(Tab::Settings) == 1);
}

TEST(NewAndUpdate, InputChangedReplacesTextOnly) {
  AppState state = new_().state;
  const auto* theme = state.theme.get();
  // 1 << 20 is 1048576 bytes, which checks that a large input is stored whole.
  const std::string long_text(1 << 20, 'x');
  // Each row is applied after the previous one, as in one batch.
  for (const std::string& text :
       {std::string("1"), std::string("12"), std::string(), std::string("not a number"), long_text,
        std::string("a\0b\xff", 4), std::string("last")}) {
    // The explicit length 4 keeps the embedded NUL and the 0xff byte, and the stored input must
    // match those bytes exactly.
    EXPECT_EQ(update(state, InputChanged{text}), Command::none());
    EXPECT_EQ(state.input, text);
    EXPECT_EQ(state.active_tab, Tab::Content);
    EXPECT_EQ(state.theme.get(), theme);
  }
  EXPECT_EQ(state.input, "last");
}

// Each case starts from a fresh state. "kept" is set first to show that switching tabs never
// clears the input. Repeating the current tab is accepted and leaves the tab where it is.
TEST(NewAndUpdate, SwitchTabSequences) {
  struct Case {
    std::vector<Tab> switches;
    Tab expected;
  };
  const std::vector<Case> cases = {
      {{Tab::Content}, Tab::Content},
      {{Tab::Settings}, Tab::Settings},
      {{Tab::Settings, Tab::Content}, Tab::Content},
      {{Tab::Settings, Tab::Settings}, Tab::Settings},
      {{Tab::Content, Tab::Settings, Tab::Content, Tab::Settings}, Tab::Settings},
  };
  for (const auto& c : cases) {
    AppState state = new_().state;
    update(state, InputChanged{"kept"});
    const auto* theme = state.theme.get();
    for (Tab tab : c.switches) {
      EXPECT_EQ(update(state, SwitchTab{tab}), Command::none());
      EXPECT_EQ(state.active_tab, tab);
    }
    EXPECT_EQ(state.active_tab, c.expected);
    EXPECT_EQ(state.input, "kept");
    EXPECT_EQ(state.theme.get(), theme);
    // A use count of 1 shows that update keeps no extra reference to the theme.
    EXPECT_EQ(state.theme.use_count(), 1);
  }
}

// The copy is moved into update while the original Message still holds "abc", so update owns its
// payload.
TEST(NewAndUpdate, MessagesCopyTheirPayload) {
  const Message original = InputChanged{"abc"};
  Message copy = original;
  AppState state = new_().state;
  update(state, std::move(copy));
  EXPECT_EQ(state.input, "abc");
  EXPECT_EQ(std::get<InputChanged>(original).text, "abc");
}

// Every entry of Application must give the same result as the matching free function. style
// returns a callable that maps a theme to ui::appearance of that theme.
TEST(ApplicationTable, ForwardsToTheCallbacks) {
  using App = Application;
  auto [state, command] = App::new_();
  EXPECT_EQ(command, Command::none());
  EXPECT_EQ(App::update(state, App::Message{SwitchTab{Tab::Settings}}), Command::none());
  EXPECT_EQ(state.active_tab, Tab::Settings);
  EXPECT_EQ(App::title(state), title(state));
  EXPECT_EQ(App::theme(state), state.theme);
  EXPECT_EQ(App::scale_factor(state), 1.0);
  EXPECT_EQ(App::subscription(state), Subscription::none());
  EXPECT_EQ(App::style(state)(*state.theme), ui::appearance(*state.theme));
}

} // namespace
} // namespace quarnel::app
