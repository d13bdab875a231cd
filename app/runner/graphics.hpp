#pragma once
// Graphics set-up: the back-end candidates (GPU, then software, unless QUARNEL_RENDERER
// says otherwise), the compositor made from the first that succeeds, and the renderer.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runner/environment.hpp"
#include "app/runner/settings.hpp"
#include "platform/gfx/compositor.hpp"
#include "platform/gfx/renderer.hpp"
#include "platform/text/font_system.hpp"
#include "platform/winsys/window.hpp"

namespace quarnel::runner {

// Comma-separated list of "gpu" and "software", tried in order.
inline constexpr char renderer_choice_variable[] = "QUARNEL_RENDERER";

enum class BackendCandidate : std::uint8_t { Gpu, Software };

// The candidates in the order to try, or the first item that is neither token (as given,
// after trimming). Unset or not valid UTF-8: Gpu, Software.
std::expected<std::vector<BackendCandidate>, std::string> parse_renderer_choice(const EnvValue& value);

// Removes Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

enum class GraphicsError : std::uint8_t { GraphicsAdapterNotFound };
std::string describe(GraphicsError error);

// The graphics back ends the platform offers. A candidate with no factory fails.
struct GraphicsBackends {
  // A GPU compositor for the window, or none when no adapter, surface, format or device.
  std::function<std::unique_ptr<gfx::Compositor>(std::shared_ptr<winsys::Window>, const RendererSettings&)> gpu;
  // The software presentation context; an error text when it cannot be made.
  std::function<std::expected<std::unique_ptr<gfx::Compositor>, std::string>(std::shared_ptr<winsys::Window>)> software;
};

// The chosen back end with the renderer defaults it hands to its renderer.
struct GraphicsCompositor {
  std::unique_ptr<gfx::Compositor> backend;
  text::FontSpec base_font;
  float base_text_size = 16.0f;
  std::optional<Multisampling> multisampling; // the GPU back end's only

  gfx::BackendKind kind() const { return backend->kind(); }
};

// Tries each candidate in order, each with its own reference to the window. Stops the
// program on an unknown candidate item (before trying any) and when the software
// presentation context cannot be made.
std::expected<GraphicsCompositor, GraphicsError> create_compositor(
    RendererSettings settings, std::shared_ptr<winsys::Window> window, const GraphicsBackends& backends,
    const EnvLookup& env);

// A renderer with the compositor's base font and size and its back end's drawing machinery.
std::unique_ptr<gfx::Renderer> create_renderer(GraphicsCompositor& compositor,
                                               std::shared_ptr<text::FontSystem> fonts);

} // namespace quarnel::runner
