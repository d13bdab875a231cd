/*
 * Finds where a given text run is drawn in the app's initial interface at 800×600, so a test can
 * aim a pointer at it.
 */
#include "tests/runner/fakes/real_app.hpp"

#include "platform/base/clipboard.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::runner::testing {

// Builds the initial state and its interface with the desktop's fonts at 16-pixel text, draws it,
// and returns the centre of the first text command whose line matches `text` exactly, or nullopt
// if none matches. For example, position (100, 40) with width 60 and line height 20 gives (130,
// 50).
std::optional<gfx::Point> locate_text(std::string_view text) {
  gfx::Renderer renderer(text::FontSystem::create(), text::FontSpec{}, 16.0f);
  auto init = app::new_();
  auto interface = QuarnelApp::Interface::build(QuarnelApp::view(init.state), ui::InterfaceCache::empty(), renderer,
                                                gfx::Size{800.0f, 600.0f});
  interface.draw(renderer, *init.state.theme, ui::appearance(*init.state.theme).text_color, std::nullopt);
  for (const gfx::Command& c : renderer.commands()) {
    const auto* t = std::get_if<gfx::TextCommand>(&c);
    if (t && t->line && t->line->text == text)
      return gfx::Point{t->position.x + t->line->width / 2.0f, t->position.y + t->line_height / 2.0f};
  }
  return std::nullopt;
}

} // namespace quarnel::runner::testing
