/*
 * Builds a fresh widget tree from the state on every call. A centred column holds a heading row, a
 * fixed-width row of two tab buttons, and the active tab's content. Buttons publish SwitchTab. The
 * search box shows state.input and maps each edit through on_search_input to InputChanged, so its
 * text changes only through update.
 */
#include "app/view.hpp"

namespace quarnel::app {

using ui::Length;
using ui::Padding;

ui::Element<Message> tab_button(const char* label, Tab tab) {
  auto button = ui::button<Message>(ui::text<Message>(label));
  // fill_portion(1) on both buttons splits the row equally. With the row's 10 padding per side and
  // 20 spacing, 300 leaves 130 per button.
  button->width(Length::fill_portion(1))
      .height(Length::shrink())
      .padding(Padding{10.0f, 20.0f, 10.0f, 20.0f})
      .on_press(SwitchTab{tab});
  return button;
}

WidgetTree view(const AppState& state) {
  auto heading_row = ui::row<Message>();
  auto heading = ui::text<Message>("Quarnel");
  heading->size(50.0f);
  heading_row->push(std::move(heading));

  auto tab_row = ui::row<Message>();
  tab_row->width(Length::fixed(300.0f))
      .height(Length::shrink())
      .padding(Padding::all(10.0f))
      .spacing(20.0f)
      .push(tab_button("Content", Tab::Content))
      .push(tab_button("Settings", Tab::Settings));
  auto outer_tab_row = ui::row<Message>();
  outer_tab_row->push(std::move(tab_row));

  ui::Element<Message> content;
  // Any tab other than Content shows the plain text "Settings".
  if (state.active_tab == Tab::Content) {
    auto search = ui::text_input<Message>("Search", state.input);
    search->on_input(on_search_input).width(Length::fixed(300.0f));
    auto search_row = ui::row<Message>();
    search_row->push(std::move(search));
    content = std::move(search_row);
  } else {
    content = ui::text<Message>("Settings");
  }

  auto root = ui::column<Message>();
  root->width(Length::fill())
      .height(Length::shrink())
      .padding(Padding{55.0f, 0.0f, 55.0f, 0.0f})
      .align_items(ui::Horizontal::Center)
      .push(std::move(heading_row))
      .push(std::move(outer_tab_row))
      .push(std::move(content));
  return root;
}

} // namespace quarnel::app
