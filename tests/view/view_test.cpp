/*
 * Tests the application's view through a fixture that runs the same loop as the running program.
 * The fixture builds the widget tree from AppState and feeds input events. It applies every
 * published message with update, then rebuilds, carrying widget state across rebuilds through the
 * interface cache. Tests reach widgets through dynamic_cast helpers, and reach layout nodes and
 * tree entries by child-index paths, such as {1, 0, 1} for the second tab button. They cover the
 * tree's shape and layout at 800x600, tab switching by clicks, hover and focus styles, cursor
 * kinds, focus and caret across rebuilds, and how search text moves into messages.
 */
#include <gtest/gtest.h>

#include "app/view.hpp"
#include "platform/ui/text_editing.hpp"
#include "tests/ui/fixture.hpp"

namespace quarnel::app {
namespace {

using ui::testing::move_to;
using ui::testing::press;
using ui::testing::release;
using UI = ui::UserInterface<Message>;

// Field order matters: members initialise in declaration order, so fonts must exist before
// renderer uses them, and ui is only filled by rebuild once state and renderer are ready.
struct ViewFixture {
  std::shared_ptr<text::FontSystem> fonts = ui::testing::test_fonts();
  gfx::Renderer renderer{fonts, text::FontSpec{}, 16.0f};
  ui::testing::FakeClipboard clipboard;
  // Starts from the state part of new_()'s result.
  AppState state = new_().state;
  std::optional<UI> ui;
  std::vector<Message> published;

  ViewFixture() { rebuild(); }
  void rebuild() {
    // Turning the old interface into a cache lets build keep widget state such as focus and caret;
    // the first build, with no interface yet, starts from an empty cache.
    ui::InterfaceCache cache = ui ? std::move(*ui).into_cache() : ui::InterfaceCache::empty();
    // The old interface was moved from into the cache, so it is reset before the new one is
    // emplaced.
    ui.reset();
    ui.emplace(UI::build(view(state), std::move(cache), renderer, {800.0f, 600.0f}));
  }
  // Like the runner: feed, apply what was published, rebuild.
  void feed(std::vector<ui::Event> events, ui::Cursor cursor) {
    std::vector<Message> messages;
    // update collects messages instead of applying them, so the state only changes after the whole
    // event batch has been processed.
    ui->update(events, cursor, renderer, clipboard, messages);
    for (Message& m : messages) {
      published.push_back(m);
      // A copy goes into published before the message is moved into update, so tests can check
      // exactly what was sent.
      update(state, std::move(m));
    }
    // Rebuilds only when something was published; events that publish nothing keep the current
    // tree and its state untouched.
    if (!messages.empty()) rebuild();
  }
  // A click is a move, a press and a release at one point, with the cursor left at that point.
  void click(gfx::Point p) { feed({move_to(p), press(), release()}, p); }
  // Follows child indices from the layout root; an empty path gives the root, and an index out of
  // range throws from at().
  const ui::layout::Node& node(std::initializer_list<std::size_t> path) const {
    const ui::layout::Node* n = &ui->layout();
    for (std::size_t i : path)
      n = &n->children.at(i);
    return *n;
  }
  // For bounds with x 260 and width 130, the centre's x is 260 + 65 = 325.
  gfx::Point centre(std::initializer_list<std::size_t> path) const {
    const gfx::Rectangle& b = node(path).bounds;
    return {b.x + b.width / 2.0f, b.y + b.height / 2.0f};
  }
  const ui::Tree& tree_at(std::initializer_list<std::size_t> path) const {
    const ui::Tree* t = &ui->tree();
    for (std::size_t i : path)
      t = &t->children.at(i);
    return *t;
  }
  // The search box's widget state sits at tree path {2, 0}, the first entry of the third root
  // child, and is only there while the Content tab is shown.
  const ui::TextInputState& search_state() const {
    return tree_at({2, 0}).get<ui::TextInputState>();
  }
};

// Each helper uses dynamic_cast on a reference, which throws std::bad_cast when the widget is of
// another type, so a wrong tree shape fails the test.
const auto& as_column(const ui::Widget<Message>& w) {
  return dynamic_cast<const ui::Column<Message>&>(w);
}
const auto& as_row(const ui::Widget<Message>& w) {
  return dynamic_cast<const ui::Row<Message>&>(w);
}
const auto& as_text(const ui::Widget<Message>& w) {
  return dynamic_cast<const ui::Text<Message>&>(w);
}
const auto& as_button(const ui::Widget<Message>& w) {
  return dynamic_cast<const ui::Button<Message>&>(w);
}

TEST(View, InitialTreeAndItsLayoutAt800Wide) {
  ViewFixture f;
  const auto& root = as_column(f.ui->root());
  ASSERT_EQ(root.children().size(), 3u);
  EXPECT_EQ(root.settings().width, ui::Length::fill());
  const auto& heading = as_text(*as_row(*root.children()[0]).children().at(0));
  EXPECT_EQ(heading.content(), "Quarnel");
  EXPECT_EQ(heading.core().size, 50.0f);
  const auto& tab_row = as_row(*as_row(*root.children()[1]).children().at(0));
  ASSERT_EQ(tab_row.children().size(), 2u);
  const char* labels[] = {"Content", "Settings"};
  const Tab tabs[] = {Tab::Content, Tab::Settings};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& b = as_button(*tab_row.children()[i]);
    EXPECT_EQ(as_text(b.content()).content(), labels[i]);
    EXPECT_EQ(b.message(), std::optional<Message>(SwitchTab{tabs[i]}));
  }
  const auto& search =
      dynamic_cast<const ui::TextInput<Message>&>(*as_row(*root.children()[2]).children().at(0));
  // The initial state's input is the text "0", which the box shows as its value.
  EXPECT_EQ(search.value(), "0");
  EXPECT_EQ(search.placeholder(), "Search");

  // Layout: column as wide as the window, rows centred.
  EXPECT_EQ(f.node({}).bounds.x, 0.0f);
  EXPECT_EQ(f.node({}).bounds.width, 800.0f);
  const gfx::Rectangle heading_line = f.node({0, 0}).bounds;
  EXPECT_EQ(heading_line.y, 55.0f);
  EXPECT_FLOAT_EQ(heading_line.height, 65.0f);
  EXPECT_FLOAT_EQ(heading_line.x + heading_line.width / 2.0f, 400.0f);
  const gfx::Rectangle row = f.node({1, 0}).bounds;
  // The tab row is 300 wide and centred in 800, so it starts at (800 - 300) / 2 = 250.
  EXPECT_EQ(row.x, 250.0f);
  EXPECT_EQ(row.x + row.width, 550.0f);
  const gfx::Rectangle b0 = f.node({1, 0, 0}).bounds, b1 = f.node({1, 0, 1}).bounds;
  // Buttons are 130 wide with a gap of 20, at 260 to 390 and 410 to 540, leaving 10 at each end of
  // the row.
  EXPECT_EQ(b0.x, 260.0f);
  EXPECT_EQ(b0.x + b0.width, 390.0f);
  EXPECT_EQ(b1.x, 410.0f);
  EXPECT_EQ(b1.x + b1.width, 540.0f);
  // The label sits at the padding's inner corner.
  EXPECT_EQ(f.node({1, 0, 0, 0}).bounds.x, 280.0f);
  EXPECT_EQ(f.node({1, 0, 0, 0}).bounds.y, b0.y + 10.0f);
  const gfx::Rectangle box = f.node({2, 0}).bounds;
  EXPECT_EQ(box.x, 250.0f);
  EXPECT_EQ(box.x + box.width, 550.0f);
  // The box is one 20.8-high line of text plus 10 of padding; 20.8 is also the height of the bare
  // Settings text at size 16.
  EXPECT_FLOAT_EQ(box.height, 20.8f + 10.0f);
}

TEST(View, SettingsShowsTheBareTextAtTheDefaultSize) {
  ViewFixture f;
  // Changing state alone does nothing to the interface until rebuild builds a new tree from it.
  f.state.active_tab = Tab::Settings;
  f.rebuild();
  const auto& root = as_column(f.ui->root());
  ASSERT_EQ(root.children().size(), 3u);
  const auto& settings = as_text(*root.children()[2]);
  EXPECT_EQ(settings.content(), "Settings");
  // The text has no size of its own, so it is shaped at the renderer's default of 16.
  EXPECT_FALSE(settings.core().size.has_value());
  ASSERT_TRUE(settings.core().shaped);
  EXPECT_EQ(settings.core().shaped->size, 16.0f);
  EXPECT_FLOAT_EQ(f.node({2}).bounds.height, 20.8f);
  EXPECT_FLOAT_EQ(f.node({2}).bounds.x + f.node({2}).bounds.width / 2.0f, 400.0f);
  EXPECT_EQ(as_text(*as_row(*root.children()[0]).children().at(0)).content(), "Quarnel");
  EXPECT_EQ(as_row(*as_row(*root.children()[1]).children().at(0)).children().size(), 2u);
}

TEST(View, EmptyInputBuildsAnEmptySearchBox) {
  ViewFixture f;
  f.state.input.clear();
  f.rebuild();
  const auto& row = as_row(*as_column(f.ui->root()).children()[2]);
  EXPECT_EQ(dynamic_cast<const ui::TextInput<Message>&>(*row.children()[0]).value(), "");
}

TEST(View, TabButtonsPublishTheirTabOnAClickInside) {
  ViewFixture f;
  f.click(f.centre({1, 0, 1}));
  f.click(f.centre({1, 0, 1})); // the tab already shown
  f.click(f.centre({1, 0, 0}));
  f.click(f.centre({1, 0, 0}));
  // Clicking the tab already shown still publishes SwitchTab; repeats are not filtered.
  const std::vector<Message> expected{SwitchTab{Tab::Settings}, SwitchTab{Tab::Settings},
                                      SwitchTab{Tab::Content}, SwitchTab{Tab::Content}};
  EXPECT_EQ(f.published, expected);
  EXPECT_EQ(f.state.active_tab, Tab::Content);
  // Released outside: nothing.
  const gfx::Point in = f.centre({1, 0, 1}), out{20.0f, 580.0f};
  // Pressing inside the button and releasing outside it publishes nothing, so the count stays at
  // four.
  f.feed({move_to(in), press(), move_to(out), release()}, out);
  EXPECT_EQ(f.published.size(), 4u);
}

TEST(View, ButtonsLookTheSameWhateverTheActiveTab) {
  auto button_look = [](Tab tab) {
    ViewFixture f;
    f.state.active_tab = tab;
    f.rebuild();
    f.ui->draw(f.renderer, *f.state.theme, gfx::white, std::nullopt);
    std::vector<gfx::QuadCommand> quads;
    std::vector<gfx::TextCommand> labels;
    for (const gfx::Command& c : f.renderer.commands()) {
      // The test takes the first two quads drawn as the two tab buttons' backgrounds.
      if (const auto* q = std::get_if<gfx::QuadCommand>(&c); q && quads.size() < 2)
        quads.push_back(*q);
      // Labels are picked by their text, because other text, such as the heading, is drawn too.
      if (const auto* t = std::get_if<gfx::TextCommand>(&c);
          t && labels.size() < 2 && (t->line->text == "Content" || t->line->text == "Settings"))
        labels.push_back(*t);
    }
    return std::pair{quads, labels};
  };
  const auto [quads, labels] = button_look(Tab::Content);
  ASSERT_EQ(quads.size(), 2u);
  ASSERT_EQ(labels.size(), 2u);
  // Comparing whole commands shows that the active tab changes neither the fill, the radius, the
  // border nor the label colour.
  EXPECT_EQ(button_look(Tab::Settings), std::pair(quads, labels));
  // Both buttons alike: same fill, border and label colour.
  const auto theme = make_theme();
  const ui::Family& primary = theme->extended.primary;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(quads[i].background, gfx::Background(primary.strong.color));
    EXPECT_EQ(quads[i].quad.border.radius, (std::array<float, 4>{2, 2, 2, 2}));
    EXPECT_EQ(quads[i].quad.border.width, 0.0f);
    EXPECT_EQ(labels[i].color, primary.strong.text);
  }
}

TEST(View, HoverAndFocusStyles) {
  ViewFixture f;
  const ui::Extended& shades = f.state.theme->extended;
  // Draws with the given cursor and returns the first quad whose bounds contain p, which is the
  // button fill or the box under that point.
  auto quad_under = [&](gfx::Point p, ui::Cursor cursor) {
    f.ui->draw(f.renderer, *f.state.theme, gfx::white, cursor);
    for (const gfx::Command& c : f.renderer.commands())
      if (const auto* q = std::get_if<gfx::QuadCommand>(&c); q && q->quad.bounds.contains(p))
        return *q;
    ADD_FAILURE() << "no quad";
    return gfx::QuadCommand{};
  };
  const gfx::Point button = f.centre({1, 0, 0}), box = f.centre({2, 0}), away{5.0f, 590.0f};
  // Hovering a tab button shows primary.base instead of the primary.strong fill it has at rest.
  EXPECT_EQ(quad_under(button, button).background, gfx::Background(shades.primary.base.color));
  EXPECT_EQ(quad_under(box, away).quad.border.color, shades.background.strong.color);
  // Hovering the box changes its border from background.strong.color to background.base.text.
  EXPECT_EQ(quad_under(box, box).quad.border.color, shades.background.base.text);
  EXPECT_EQ(quad_under(box, box).background, gfx::Background(shades.background.base.color));
  // A click on the box focuses it; the border then uses primary.strong even while the pointer is
  // over the box.
  f.click(box);
  EXPECT_EQ(quad_under(box, box).quad.border.color, shades.primary.strong.color); // focus wins
}

TEST(View, MouseInteraction) {
  ViewFixture f;
  // In the case between the buttons, x 400 lies in the gap from 390 to 410, so nothing interactive
  // is under the pointer.
  const struct {
    const char* name;
    ui::Cursor cursor;
    ui::MouseInteraction expected;
  } cases[] = {
      {"over a button", f.centre({1, 0, 0}), ui::MouseInteraction::Pointer},
      {"over the other button", f.centre({1, 0, 1}), ui::MouseInteraction::Pointer},
      {"over the search box", f.centre({2, 0}), ui::MouseInteraction::Text},
      {"over the heading", f.centre({0, 0}), ui::MouseInteraction::Idle},
      {"between the buttons", gfx::Point{400.0f, f.centre({1, 0, 0}).y},
       ui::MouseInteraction::Idle},
      {"no pointer", std::nullopt, ui::MouseInteraction::Idle},
  };
  // draw returns the kind of cursor the pointer should show for what lies under it.
  for (const auto& c : cases)
    EXPECT_EQ(f.ui->draw(f.renderer, *f.state.theme, gfx::white, c.cursor), c.expected) << c.name;
}

TEST(View, RebuildKeepsFocusAndCaret) {
  ViewFixture f;
  f.state.input = "hello";
  f.rebuild();
  f.click(f.centre({2, 0}));
  // End puts the caret after the five letters, at 5, and ArrowLeft moves it to 4, between the
  // second l and the o.
  f.feed({ui::testing::key(ui::NamedKey::End), ui::testing::key(ui::NamedKey::ArrowLeft)},
         std::nullopt);
  ASSERT_TRUE(f.search_state().focused);
  ASSERT_EQ(f.search_state().caret, 4u);
  // A rebuild with no change has to keep focus and caret through the interface cache.
  f.rebuild();
  EXPECT_TRUE(f.search_state().focused);
  EXPECT_EQ(f.search_state().caret, 4u);
  // Typing goes through the application and back into the new tree.
  f.feed({ui::testing::type("X")}, std::nullopt);
  // Typing X at caret 4 gives hellXo: the box publishes the new text, update stores it, the
  // rebuild shows it, and the caret moves past X to 5.
  EXPECT_EQ(f.state.input, "hellXo");
  EXPECT_EQ(f.search_state().caret, 5u);
  EXPECT_TRUE(f.search_state().focused);
}

TEST(View, SettingsThenContentGivesTheSearchBoxFreshState) {
  ViewFixture f;
  f.state.input = "kept text";
  f.rebuild();
  f.click(f.centre({2, 0}));
  // ctrl+a selects all of the text, so there is a selection to lose.
  f.feed({ui::testing::ctrl("a")}, std::nullopt);
  ASSERT_TRUE(f.search_state().has_selection());
  f.click(f.centre({1, 0, 1}));
  // On the Settings tab the third root child is bare text, so the search box's tree entry is
  // replaced.
  EXPECT_EQ(f.tree_at({2}).tag, ui::Tag::of<ui::Text<void>>());
  // Back on Content the box starts fresh, with no focus, no selection and the caret at 0, while
  // its text comes from state and is kept.
  f.click(f.centre({1, 0, 0}));
  const ui::TextInputState& s = f.search_state();
  EXPECT_FALSE(s.focused);
  EXPECT_FALSE(s.has_selection());
  EXPECT_EQ(s.caret, 0u);
  const auto& row = as_row(*as_column(f.ui->root()).children()[2]);
  EXPECT_EQ(dynamic_cast<const ui::TextInput<Message>&>(*row.children()[0]).value(), "kept text");
}

TEST(View, CombiningAndEmojiTextTravelsWhole) {
  ViewFixture f;
  // The text holds multi-byte sequences that must stay whole when a character is appended at End.
  const std::string text = "e\xCC\x81 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
  f.state.input = text;
  f.rebuild();
  f.click(f.centre({2, 0}));
  f.feed({ui::testing::key(ui::NamedKey::End), ui::testing::type("!")}, std::nullopt);
  // Exactly one message is published: the whole text with the character appended.
  EXPECT_EQ(f.published, (std::vector<Message>{InputChanged{text + "!"}}));
  const auto& row = as_row(*as_column(f.ui->root()).children()[2]);
  EXPECT_EQ(dynamic_cast<const ui::TextInput<Message>&>(*row.children()[0]).value(), text + "!");
}

TEST(View, OnSearchInputMovesTheTextInAllThreeForms) {
  const std::string long_text(100, 'x');
  // Three handles to on_search_input: a copy called as an rvalue, a mutable reference and a const
  // reference.
  OnSearchInput by_value = on_search_input;
  OnSearchInput mutable_callable = on_search_input;
  OnSearchInput& by_mutable = mutable_callable;
  const OnSearchInput& by_shared = on_search_input;
  const auto check = [&](auto&& call) {
    std::string s = long_text;
    // Remembers the buffer address; a 100-character string is too long for the small-string buffer
    // of common implementations, so a move keeps its storage while a copy would not.
    const char* storage = s.data();
    Message m = call(std::move(s));
    ASSERT_TRUE(std::holds_alternative<InputChanged>(m));
    EXPECT_EQ(std::get<InputChanged>(m).text, long_text);
    EXPECT_EQ(std::get<InputChanged>(m).text.data(), storage); // moved, not copied
  };
  check([&](std::string s) { return std::move(by_value)(std::move(s)); });
  check([&](std::string s) { return by_mutable(std::move(s)); });
  check([&](std::string s) { return by_shared(std::move(s)); });
  EXPECT_EQ(on_search_input(""), Message(InputChanged{""}));
  // OnSearchInput holds no data, so its copies carry no state.
  static_assert(std::is_empty_v<OnSearchInput>);
}

} // namespace
} // namespace quarnel::app
