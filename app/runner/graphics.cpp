/*
 * Parses the renderer choice, makes a compositor from the first candidate back end that yields
 * one, and builds the renderer on it. The local UTF-8 helpers assume text that is already valid
 * and serve only trim_unicode_space, which cleans each list item. create_compositor stops the
 * program on a bad list or a failed software context. It returns GraphicsAdapterNotFound when no
 * candidate yields a compositor.
 */
#include "app/runner/graphics.hpp"

#include <cstdint>

#include "app/runner/fatal.hpp"

namespace quarnel::runner {
namespace {

// The Unicode White_Space set: tab through carriage return, space, next line, no-break space,
// ogham space, the spaces from U+2000 to U+200A, the line and paragraph separators, and the
// narrow, medium mathematical and ideographic spaces.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length of the UTF-8 sequence starting with `lead` (text is known valid).
std::size_t seq_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::uint32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return cp;
}

} // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = seq_len(static_cast<unsigned char>(text[begin]));
    // A sequence that would run past the end stops the trim instead of being read out of range.
    if (begin + len > text.size() || !is_white_space(decode(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead of the last sequence. For "a" followed by C2
    // A0: end=3, start moves from 2 to 1, len 2 matches seq_len, decode gives (0x02<<6)|0x20 =
    // 0xA0, so end=1 and "a" is returned.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t len = end - start;
    if (seq_len(static_cast<unsigned char>(text[start])) != len || !is_white_space(decode(text, start, len)))
      break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::expected<std::vector<BackendCandidate>, std::string> parse_renderer_choice(const EnvValue& value) {
  // An unset or non-UTF-8 value never stops the program; the default order is used.
  if (value.kind != EnvValue::Kind::Text) return std::vector{BackendCandidate::Gpu, BackendCandidate::Software};
  std::vector<BackendCandidate> list;
  std::string_view rest = value.text;
  for (;;) {
    const std::size_t comma = rest.find(',');
    // substr with npos takes the rest, so the last item needs no comma. "gpu, software" gives Gpu,
    // Software. "gpu,gpu" keeps the duplicate. An empty value or "gpu,,software" fails with the
    // empty item.
    const std::string_view item = trim_unicode_space(rest.substr(0, comma));
    if (item == "gpu") list.push_back(BackendCandidate::Gpu);
    else if (item == "software") list.push_back(BackendCandidate::Software);
    else return std::unexpected(std::string(item));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return list;
}

std::string describe(GraphicsError error) {
  switch (error) {
    case GraphicsError::GraphicsAdapterNotFound: return "GraphicsAdapterNotFound";
  }
  return "GraphicsAdapterNotFound";
}

std::expected<GraphicsCompositor, GraphicsError> create_compositor(
    RendererSettings settings, std::shared_ptr<winsys::Window> window, const GraphicsBackends& backends,
    const EnvLookup& env) {
  // The whole list is read first: a bad item stops the program before any back end exists.
  auto list = parse_renderer_choice(read_env(env, renderer_choice_variable));
  if (!list) fatal_stop("unknown backend value: \"" + list.error() + "\"");

  for (const BackendCandidate candidate : *list) {
    std::unique_ptr<gfx::Compositor> made;
    switch (candidate) {
      case BackendCandidate::Gpu:
        // A missing factory or a null result leaves made empty, and the next candidate is tried.
        if (backends.gpu) made = backends.gpu(window, settings);
        break;
      case BackendCandidate::Software: {
        if (!backends.software) break;
        auto context = backends.software(window);
        // Unlike a GPU failure, this does not fall through to a later candidate.
        if (!context) fatal_stop("Create software presentation context failed: " + context.error());
        made = std::move(*context);
        break;
      }
    }
    if (made) {
      GraphicsCompositor result{std::move(made), std::move(settings.base_font), settings.base_text_size, {}};
      // Only a GPU back end keeps the multisampling setting; any other kind gets none.
      if (result.kind() == gfx::BackendKind::Gpu) result.multisampling = settings.multisampling;
      return result;
    }
  }
  return std::unexpected(GraphicsError::GraphicsAdapterNotFound);
}

std::unique_ptr<gfx::Renderer> create_renderer(GraphicsCompositor& compositor,
                                               std::shared_ptr<text::FontSystem> fonts) {
  auto renderer = std::make_unique<gfx::Renderer>(std::move(fonts), compositor.base_font,
                                                  compositor.base_text_size);
  compositor.backend->prepare_renderer(*renderer);
  return renderer;
}

} // namespace quarnel::runner
