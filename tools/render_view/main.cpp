// render_view: draws the application's view of a state into a PNG with the software
// rasteriser, the "Mirevale" theme and the desktop's fonts, as the real window would show it.
//
//   render_view --out shot.png [--size 800x600] [--scale 1] [--input TEXT]
//               [--tab content|settings] [action ...] [--pointer X,Y] [--caret visible|hidden]
//
// Actions run in order, through the widgets and the application's update as in the running
// program (a published message updates the state, and the view is rebuilt):
//   --click X,Y       press and release the left button at a logical point
//   --type TEXT       a key press that types TEXT
//   --key NAME        a named key (below)
// --pointer leaves the pointer at X,Y for the picture (hover styles; without it the pointer
// has left the window); --caret picks the phase of the blinking caret of a focused search
// box (visible by default). Key names: Home End Left Right BackSpace Delete Escape, each
// optionally after "shift+", and "ctrl+" with one letter (ctrl+a).
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/render_view/render.hpp"

namespace {

using namespace quarnel;

int usage(const char* why) {
  std::fprintf(stderr, "render_view: %s\n", why);
  std::fprintf(stderr, "usage: render_view --out FILE.png [--size WxH] [--scale S] [--input TEXT]\n"
                       "       [--tab content|settings] [--click X,Y] [--type TEXT] [--key NAME]\n"
                       "       [--pointer X,Y] [--caret visible|hidden]\n");
  return 2;
}

bool parse_float(std::string_view s, float& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool parse_pair(std::string_view s, char separator, float& a, float& b) {
  const auto at = s.find(separator);
  return at != std::string_view::npos && parse_float(s.substr(0, at), a) &&
         parse_float(s.substr(at + 1), b);
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  tools::RenderRequest request;
  std::string out;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (i + 1 >= args.size()) return usage("every option takes a value");
    const std::string_view value = args[++i];
    if (flag == "--out") {
      out = value;
    } else if (flag == "--size") {
      if (!parse_pair(value, 'x', request.size.width, request.size.height) ||
          !(request.size.width >= 1.0f) || !(request.size.height >= 1.0f))
        return usage("--size wants WxH, both at least 1");
    } else if (flag == "--scale") {
      float f = 0;
      if (!parse_float(value, f) || !(f > 0)) return usage("--scale wants a number above 0");
      request.scale = f;
    } else if (flag == "--input") {
      request.input = value;
    } else if (flag == "--tab") {
      if (value == "content")
        request.tab = app::Tab::Content;
      else if (value == "settings")
        request.tab = app::Tab::Settings;
      else
        return usage("--tab wants content or settings");
    } else if (flag == "--pointer") {
      gfx::Point p;
      if (!parse_pair(value, ',', p.x, p.y)) return usage("--pointer wants X,Y");
      request.pointer = p;
    } else if (flag == "--caret") {
      if (value != "visible" && value != "hidden") return usage("--caret wants visible or hidden");
      request.caret_hidden = value == "hidden";
    } else if (flag == "--click") {
      gfx::Point p;
      if (!parse_pair(value, ',', p.x, p.y)) return usage("--click wants X,Y");
      request.actions.push_back({tools::Action::Kind::Click, p, {}});
    } else if (flag == "--type") {
      request.actions.push_back({tools::Action::Kind::Type, {}, std::string(value)});
    } else if (flag == "--key") {
      request.actions.push_back({tools::Action::Kind::Key, {}, std::string(value)});
    } else {
      return usage("unknown option");
    }
  }
  if (out.empty()) return usage("--out is required");

  const auto image = tools::render_view_image(request, text::FontSystem::create());
  if (!image) return usage(image.error().c_str());
  if (const auto written = gfx::software::write_png(*image, out); !written) {
    std::fprintf(stderr, "render_view: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
