#pragma once
// The application as the runner sees it: its state, the tab selector, the messages the
// widgets publish, the constructor, the update rule and the callback table (Application).
// Title, theme, style and scale factor live in app/theme.hpp; the view in app/view.hpp.
//
// All callbacks run on the event-loop thread, one at a time. None fails.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "app/theme.hpp"
#include "platform/ui/theme.hpp"

namespace quarnel::app {

// Which tab is shown.
enum class Tab : std::uint8_t { Content = 0, Settings = 1 };

// Published by a tab button when pressed.
struct SwitchTab {
  Tab tab = Tab::Content;
  friend bool operator==(const SwitchTab&, const SwitchTab&) = default;
};

// Published by the search box on every edit: its complete new text (UTF-8).
struct InputChanged {
  std::string text;
  friend bool operator==(const InputChanged&, const InputChanged&) = default;
};

// What the widgets publish. Copyable: a button hands out a copy on every press.
using Message = std::variant<SwitchTab, InputChanged>;

// Work the runner should carry out after the constructor or an update. This application
// never asks for any, so a Command holds nothing; the runner still hands it to its command
// runner, which then has nothing to run.
struct Command {
  static constexpr Command none() { return Command{}; }
  friend constexpr bool operator==(const Command&, const Command&) = default;
};

// The subscriptions the runner should keep running. This application has none: the set is
// always empty.
struct Subscription {
  static constexpr Subscription none() { return Subscription{}; }
  friend constexpr bool operator==(const Subscription&, const Subscription&) = default;
};

// The whole state. Owned by the runner for the run; only update() changes it.
struct AppState {
  std::shared_ptr<const ui::Theme> theme; // the one "Mirevale" record; never replaced
  std::string input;                      // the search box text, any UTF-8, may be empty
  Tab active_tab = Tab::Content;          // the tab whose content the view shows
};

// What the constructor gives: the initial state and the start-up work (none).
struct Init {
  AppState state;
  Command command;
};

// The initial state: theme "Mirevale", input "0", tab Content; no start-up work.
Init new_();

// Applies one message, consuming it. Never fails; returns no follow-up work.
Command update(AppState& state, Message message);

// Always the empty set.
Subscription subscription(const AppState& state);

// Diagnostic texts: "Content"/"Settings"; "SwitchTab(Settings)"; "InputChanged(\"a\\n\")".
// Text is quoted with escapes: \0 \t \n \r \" \\, \u{hex} for code points that are not
// printable or that extend a grapheme, \x{hex} for each byte that is not valid UTF-8.
std::string fmt_tab(Tab tab);
std::string fmt_message(const Message& message);

// The callback table the runner is written against. `view` is added by app/view.hpp's
// owner alongside (it needs the widget types); everything else is here.
struct Application {
  using State = AppState;
  using Message = app::Message;

  static Init new_() { return app::new_(); }
  static std::string title(const State& state) { return app::title(state); }
  static std::shared_ptr<const ui::Theme> theme(const State& state) { return app::theme(state); }
  static ui::Style style(const State& state) { return app::style(state); }
  static double scale_factor(const State& state) { return app::scale_factor(state); }
  static Subscription subscription(const State& state) { return app::subscription(state); }
  // Out of line: inlined, the variant's move trips g++ 12's false maybe-uninitialized
  // warning in callers of sanitizer builds.
  static Command update(State& state, Message message);
};

} // namespace quarnel::app
