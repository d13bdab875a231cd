/*
 * Renders the application's view offline, the way the window would show it. It builds a Session
 * holding the renderer, app state, size and interface, and applies the request's input and tab. It
 * replays each action as widget events, then sends the final pointer and frame events, draws, and
 * rasterises the recorded commands at the requested scale. Each feed runs the interface update,
 * applies the returned messages to the state, and rebuilds the interface when messages arrived or
 * it reports itself outdated. Because feed dereferences the interface, rebuild must run once
 * before any feed.
 */
#include "tools/render_view/render.hpp"

#include <chrono>
#include <cmath>
#include <string_view>

#include "app/view.hpp"
#include "platform/base/clipboard.hpp"
#include "platform/ui/user_interface.hpp"

namespace quarnel::tools {

namespace {

using UI = ui::UserInterface<app::Message>;

// Maps a key name to a key-press event, or nullopt for an unknown name. "ctrl+" followed by
// exactly one character gives that Character with control held, e.g. "ctrl+a". A longer rest such
// as "ctrl+shift+Left" keeps control set and falls through to the optional "shift+" prefix and the
// named-key table.
std::optional<ui::Event> key_event(std::string_view name) {
  ui::Modifiers m;
  if (name.starts_with("ctrl+")) {
    m.control = true;
    name.remove_prefix(5);
    if (name.size() == 1)
      return ui::KeyboardEvent{ui::keyboard_ev::KeyPressed{
          ui::Character{std::string(name)}, ui::KeyLocation::Standard, m, std::nullopt}};
  }
  if (name.starts_with("shift+")) {
    m.shift = true;
    name.remove_prefix(6);
  }
  const struct {
    const char* name;
    ui::NamedKey key;
  } keys[] = {{"Home", ui::NamedKey::Home},           {"End", ui::NamedKey::End},
              {"Left", ui::NamedKey::ArrowLeft},      {"Right", ui::NamedKey::ArrowRight},
              {"BackSpace", ui::NamedKey::Backspace}, {"Delete", ui::NamedKey::Delete},
              {"Escape", ui::NamedKey::Escape}};
  for (const auto& k : keys)
    if (name == k.name)
      return ui::KeyboardEvent{
          ui::keyboard_ev::KeyPressed{k.key, ui::KeyLocation::Standard, m, std::nullopt}};
  return std::nullopt;
}

// Drives an interface the way the runner does: feed, update, rebuild.
struct Session {
  gfx::Renderer renderer;
  base::UnavailableClipboard clipboard;
  app::AppState state = app::new_().state;
  gfx::Size size;
  std::optional<UI> ui;
  ui::Cursor pointer;

  void rebuild() {
    // into_cache moves the old interface out, so widget state survives the rebuild; the first call
    // starts from an empty cache.
    ui::InterfaceCache cache = ui ? std::move(*ui).into_cache() : ui::InterfaceCache::empty();
    ui.reset();
    ui.emplace(UI::build(app::view(state), std::move(cache), renderer, size));
  }
  void feed(std::vector<ui::Event> events) {
    std::vector<app::Message> messages;
    // Messages are collected during the update and applied only afterwards, so the widgets see the
    // state as it was when the events arrived.
    const UI::Update update = ui->update(events, pointer, renderer, clipboard, messages);
    for (app::Message& m : messages)
      app::update(state, std::move(m));
    // Rebuilds only when the state may have changed or the interface asks for it; otherwise the
    // current tree stays, with its caches.
    if (!messages.empty() || update.state.kind == ui::InterfaceState::Kind::Outdated) rebuild();
  }
};

} // namespace

std::expected<gfx::software::Image, std::string>
render_view_image(const RenderRequest& request, const std::shared_ptr<text::FontSystem>& fonts) {
  // The renderer's defaults of the program: sans-serif at 16.
  Session s{
      gfx::Renderer{fonts, text::FontSpec{}, 16.0f}, {}, app::new_().state, request.size, {}, {}};
  // Set before the first rebuild so the initial view already reflects the request.
  s.state.input = request.input;
  s.state.active_tab = request.tab;
  s.rebuild();
  for (const Action& action : request.actions) {
    switch (action.kind) {
    case Action::Kind::Click:
      // The pointer is stored first because update receives it as the cursor position for the
      // press and release.
      s.pointer = action.point;
      s.feed({ui::MouseEvent{ui::mouse_ev::CursorMoved{action.point}},
              ui::MouseEvent{ui::mouse_ev::ButtonPressed{}},
              ui::MouseEvent{ui::mouse_ev::ButtonReleased{}}});
      break;
    case Action::Kind::Type:
      s.feed({ui::KeyboardEvent{ui::keyboard_ev::KeyPressed{
          ui::Character{action.text}, ui::KeyLocation::Standard, {}, action.text}}});
      break;
    case Action::Kind::Key: {
      const std::optional<ui::Event> key = key_event(action.text);
      // An unknown name aborts the whole render; the effect of earlier actions is discarded with
      // the session.
      if (!key) return std::unexpected("unknown key name \"" + action.text + "\"");
      s.feed({*key});
      break;
    }
    }
  }
  // A requested pointer leaves hover styles in the picture; without one, a pointer left over from
  // a click is withdrawn with CursorLeft so no hover remains.
  if (request.pointer) {
    s.pointer = *request.pointer;
    s.feed({ui::MouseEvent{ui::mouse_ev::CursorMoved{*request.pointer}}});
  } else if (s.pointer) {
    s.pointer.reset();
    s.feed({ui::MouseEvent{ui::mouse_ev::CursorLeft{}}});
  }
  // The frame event, as the runner sends it before drawing; a later one picks the blink phase.
  const auto now = std::chrono::steady_clock::now();
  s.feed({ui::WindowEvent{ui::window_ev::RedrawRequested{now}}});
  if (request.caret_hidden)
    s.feed({ui::WindowEvent{ui::window_ev::RedrawRequested{now + std::chrono::milliseconds(600)}}});

  const ui::Appearance look = ui::appearance(*s.state.theme);
  s.ui->draw(s.renderer, *s.state.theme, look.text_color, s.pointer);
  // Logical size times scale, rounded, gives physical pixels, e.g. 800 × 1.5 = 1200.
  const auto width = static_cast<std::uint32_t>(std::lround(request.size.width * request.scale));
  const auto height = static_cast<std::uint32_t>(std::lround(request.size.height * request.scale));
  return gfx::software::render_image(*fonts, s.renderer.commands(), width, height, request.scale,
                                     look.background_color);
}

} // namespace quarnel::tools
