/*
 * Implements the software compositor. At creation it picks an X11 or Wayland presentation context
 * from the window's native handles. Each surface gets a presenter for that display plus a
 * rasteriser. present acquires a buffer, rasterises the renderer's commands into it and hands only
 * the changed rectangles to the presenter. Surfaces and renderers are checked with dynamic_cast to
 * belong to this back end. A mismatch or a zero size ends the program through stop instead of
 * returning an error.
 */
#include "platform/gfx/software/presentation/compositor.hpp"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "platform/gfx/software/presentation/presenter.hpp"
#include "platform/gfx/software/presentation/wayland_presenter.hpp"
#include "platform/gfx/software/presentation/x11_presenter.hpp"
#include "platform/gfx/software/rasterizer.hpp"

namespace quarnel::gfx {
namespace {

// The platform's consistency failures: no input can cause them, so they stop the program.
[[noreturn]] void stop(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// The Software variant's drawing machinery: text comes from the FontSystem's glyph cache,
// which the rasteriser reads, so the renderer needs no state of its own beyond this mark.
class SoftwareRendererState final : public BackendRenderer {};

class SurfaceImpl final : public SoftwareSurface {
public:
  SurfaceImpl(std::shared_ptr<winsys::Window> window, std::unique_ptr<software::Presenter> presenter,
              std::uint32_t width, std::uint32_t height)
      : window_(std::move(window)), rasterizer_(width, height), presenter_(std::move(presenter)) {}

  const PresentStats& stats() const override { return presenter_->stats(); }
  software::PixelBuffer last_frame() const override { return presenter_->last_frame(); }
  bool uses_shared_memory() const override { return presenter_->uses_shared_memory(); }

  // Resizes the rasteriser and the presenter together, so that the buffer acquired in present has
  // the size the rasteriser draws for.
  void configure(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) stop("A software surface needs a non-zero width and height.");
    rasterizer_.resize(width, height);
    presenter_->configure(width, height);
  }

  std::expected<void, PresentError> present(Renderer& renderer, const Viewport& viewport,
                                            Color background) {
    // An acquire failure is passed back as the present's error before anything is drawn.
    auto acquired = presenter_->acquire();
    if (!acquired) return std::unexpected(acquired.error());
    // A buffer that does not hold the previous frame makes the rasteriser drop its record of what
    // it last drew, so the next draw does not rely on earlier pixels.
    if (!acquired->holds_last_frame) rasterizer_.forget();
    // draw returns the rectangles it changed in the acquired buffer. Only these reach the
    // presenter.
    const std::vector<software::PixelRect> damage = rasterizer_.draw(
        renderer.fonts(), renderer.commands(), background, viewport.scale, acquired->buffer);
    return presenter_->present(damage);
  }

private:
  // The presenter's buffers belong to the window's display connection, which must outlive them.
  std::shared_ptr<winsys::Window> window_;
  software::Rasterizer rasterizer_; // clip mask, record of what was last drawn, last clear colour
  std::unique_ptr<software::Presenter> presenter_;
};

SurfaceImpl& software_surface(Surface& surface) {
  // A surface from another back end makes the cast yield null, and the program stops.
  auto* ours = dynamic_cast<SurfaceImpl*>(&surface);
  if (ours == nullptr) stop("The provided surface is not compatible with the compositor.");
  return *ours;
}

class SoftwareCompositor final : public Compositor {
public:
  using Context = std::variant<software::X11Context, std::shared_ptr<software::WaylandContext>>;

  SoftwareCompositor(std::shared_ptr<winsys::Window> window, Context context)
      : window_(std::move(window)), context_(std::move(context)) {}

  BackendKind kind() const override { return BackendKind::Software; }

  // Installs the marker type that present checks for before drawing.
  void prepare_renderer(Renderer& renderer) override {
    renderer.set_backend(std::make_unique<SoftwareRendererState>());
  }

  std::unique_ptr<Surface> create_surface(std::shared_ptr<winsys::Window> window, std::uint32_t width,
                                          std::uint32_t height) override {
    // Checked before any presenter is made, as well as in configure.
    if (width == 0 || height == 0) stop("A software surface needs a non-zero width and height.");
    std::unique_ptr<software::Presenter> presenter;
    const winsys::NativeHandles handles = window->native_handles();
    // The context chosen at creation decides which presenter is made. The window given here must
    // have handles of the same kind, or the program stops.
    if (auto* x11 = std::get_if<software::X11Context>(&context_)) {
      const auto* h = std::get_if<winsys::X11Handles>(&handles);
      if (h == nullptr) stop("The provided window is not compatible with the compositor.");
      presenter = software::make_x11_presenter(*x11, static_cast<xcb_window_t>(h->window));
    } else {
      const auto* h = std::get_if<winsys::WaylandHandles>(&handles);
      if (h == nullptr) stop("The provided window is not compatible with the compositor.");
      presenter = software::make_wayland_presenter(
          std::get<std::shared_ptr<software::WaylandContext>>(context_), h->surface);
    }
    auto surface = std::make_unique<SurfaceImpl>(std::move(window), std::move(presenter), width, height);
    // Configuring right after construction gives the presenter its size before the first present.
    surface->configure(width, height);
    return surface;
  }

  void configure_surface(Surface& surface, std::uint32_t width, std::uint32_t height) override {
    software_surface(surface).configure(width, height);
  }

  std::expected<void, PresentError> present(Renderer& renderer, Surface& surface,
                                            const Viewport& viewport, Color background) override {
    SurfaceImpl& target = software_surface(surface);
    // A renderer not prepared by this compositor has a null or foreign backend, and either one
    // makes the cast fail.
    if (dynamic_cast<SoftwareRendererState*>(renderer.backend()) == nullptr)
      stop("The provided renderer is not compatible with the compositor.");
    return target.present(renderer, viewport, background);
  }

private:
  std::shared_ptr<winsys::Window> window_; // the presentation context's own reference
  Context context_;
};

} // namespace

std::expected<std::unique_ptr<Compositor>, std::string>
create_software_compositor(std::shared_ptr<winsys::Window> window, SoftwareOptions options) {
  // A null window is an ordinary error, unlike the consistency failures that call stop.
  if (!window) return std::unexpected(std::string{"there is no window"});
  const winsys::NativeHandles handles = window->native_handles();
  SoftwareCompositor::Context context;
  if (const auto* x11 = std::get_if<winsys::X11Handles>(&handles)) {
    auto made = software::make_x11_context(*x11, options);
    if (!made) return std::unexpected(made.error());
    context = *made;
  } else {
    auto made = software::WaylandContext::create(std::get<winsys::WaylandHandles>(handles));
    if (!made) return std::unexpected(made.error());
    context = std::move(*made);
  }
  return std::make_unique<SoftwareCompositor>(std::move(window), std::move(context));
}

} // namespace quarnel::gfx
