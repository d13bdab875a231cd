#pragma once
// Renders the application's view of a state, after an optional script of input, into an
// image with the software rasteriser and the "Mirevale" theme, as the window would show it.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "platform/gfx/geometry.hpp"
#include "platform/gfx/software/offline.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::tools {

// One input step, fed through the widgets and the application's update in order.
struct Action {
  enum class Kind { Click, Type, Key };
  Kind kind = Kind::Click;
  gfx::Point point; // Click: where the left button is pressed and released
  std::string text; // Type: the text typed; Key: a key name (see render_view --help)
};

struct RenderRequest {
  gfx::Size size{800.0f, 600.0f}; // logical
  double scale = 1.0;             // physical pixels per logical pixel
  std::string input = "0";
  app::Tab tab = app::Tab::Content;
  std::vector<Action> actions;
  std::optional<gfx::Point> pointer; // left over the window for the picture (hover styles)
  bool caret_hidden = false;         // the blink phase of a focused search box
};

// Fails on an unknown key name.
std::expected<gfx::software::Image, std::string>
render_view_image(const RenderRequest& request, const std::shared_ptr<text::FontSystem>& fonts);

} // namespace quarnel::tools
