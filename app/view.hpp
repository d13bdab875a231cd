#pragma once
// The view: the application state turned into the window's content, a centred column of
// the heading "Quarnel", a row of two tab buttons and the active tab's content (the search
// box, or the text "Settings").
#include <string>

#include "app/state.hpp"
#include "platform/ui/user_interface.hpp"

namespace quarnel::app {

// The root widget; always a column.
using WidgetTree = ui::Element<Message>;

// Builds a fresh tree from `state`; reads only `active_tab` and `input`.
WidgetTree view(const AppState& state);

// A tab button: `label` (a text that lives as long as the program) that publishes
// SwitchTab carrying `tab` on every press.
ui::Element<Message> tab_button(const char* label, Tab tab);

// The search box's input callback: wraps the new text, moving its storage into the message.
// Stateless: calling it by value, through a mutable or a shared reference is the same.
struct OnSearchInput {
  Message operator()(std::string text) const { return InputChanged{std::move(text)}; }
};
inline constexpr OnSearchInput on_search_input{};

} // namespace quarnel::app
