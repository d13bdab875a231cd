#pragma once
// How a software surface hands its pixels to the display server. One presenter per surface;
// X11 and Wayland each have their own. Kept apart from the rasteriser so that presentation
// can be driven and tested with buffers filled by hand.
#include <cstdint>
#include <expected>
#include <span>

#include "platform/gfx/compositor.hpp"
#include "platform/gfx/software/presentation/compositor.hpp"

namespace quarnel::gfx::software {

// The buffer handed out for the next frame, and whether it holds the last frame drawn.
// When it does not (fresh buffers after a resize), whoever draws must repaint it whole.
struct AcquiredBuffer {
  PixelBuffer buffer;
  bool holds_last_frame = false;
};

class Presenter {
public:
  virtual ~Presenter() = default;
  // Sizes the buffers; width and height are non-zero. A failure to get the buffers is not
  // reported here: acquire() tries again and reports it.
  virtual void configure(std::uint32_t width, std::uint32_t height) = 0;
  // The buffer to draw the next frame into. It is safe to write: the display server has
  // finished reading it.
  virtual std::expected<AcquiredBuffer, PresentError> acquire() = 0;
  // Shows the acquired buffer, sending only `rects` (inside the buffer). Empty rects: nothing
  // changed and nothing is sent.
  virtual std::expected<void, PresentError> present(std::span<const PixelRect> rects) = 0;
  // The buffer whose pixels the window shows (or last tried to show).
  virtual PixelBuffer last_frame() const = 0;
  virtual bool uses_shared_memory() const = 0;
  const PresentStats& stats() const { return stats_; }

protected:
  void count(std::span<const PixelRect> rects);
  PresentStats stats_;
};

// Clamps to a w×h buffer, dropping empty rects.
std::vector<PixelRect> clamp_rects(std::span<const PixelRect> rects, std::uint32_t width,
                                     std::uint32_t height);

// Copies the rects' pixels between two buffers of the same size.
void copy_rects(const PixelBuffer& from, const PixelBuffer& to, std::span<const PixelRect> rects);

} // namespace quarnel::gfx::software
