#pragma once
// The software rasteriser: draws a frame of commands into a caller-owned XRGB pixel buffer
// with cairo, repainting only what changed since the frame it drew last.
#include <cstdint>
#include <vector>

#include "platform/gfx/color.hpp"
#include "platform/gfx/primitives.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::gfx::software {

// cairo's CAIRO_FORMAT_RGB24: one 32-bit XRGB8888 word per pixel, little-endian, so the
// bytes of a pixel are b, g, r, x. `stride` is in bytes, a multiple of 4, >= 4 * width.
struct PixelBuffer {
  std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
};

// A rectangle of physical pixels.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// One per surface. It keeps the record of what it drew last (the frame's commands with
// their clips, the clear colour, the scale, the size), so that the next draw repaints
// only the pixels that can differ. The clip mask is cairo's clip, set per draw from the
// damaged rectangles and the commands' clips, all whole pixels.
class Rasterizer {
public:
  Rasterizer(std::uint32_t width, std::uint32_t height);
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // The next draw damages everything.
  void resize(std::uint32_t width, std::uint32_t height);

  // Draws `commands` (logical pixels, scaled by `scale`) over `clear` into `buffer`,
  // repainting only what changed since the last draw, and returns the damaged rectangles
  // (none when nothing changed; then no pixel is touched). The window is opaque: the
  // clear colour's alpha is taken as 1. `buffer` (at any address) must hold what the last
  // draw left in it, or forget() must have been called. Everything is repainted on the
  // first frame, after forget() or resize(), and when the clear colour, the scale or the
  // buffer's size changed.
  std::vector<PixelRect> draw(text::FontSystem& fonts, const std::vector<Command>& commands,
                              Color clear, double scale, PixelBuffer buffer);

  // The buffer's contents are unknown: the next draw damages everything.
  void forget();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // The most damaged rectangles a draw returns; more are merged into their bounding box.
  static constexpr std::size_t max_damage_rects = 8;

  struct Item; // a drawing command with its clip and the pixels it can touch

private:
  std::uint32_t width_;
  std::uint32_t height_;
  bool valid_ = false;     // the buffer last drawn into holds last_commands_ as drawn
  Color last_clear_ = black;
  double last_scale_ = 1.0;
  std::vector<Command> last_commands_;
  std::vector<Item> last_items_; // flattened last_commands_, same scale and size
};

// Draws the whole frame, no damage tracking (offline rendering, references for tests).
void draw_full(text::FontSystem& fonts, const std::vector<Command>& commands, Color clear,
               double scale, PixelBuffer buffer);

} // namespace quarnel::gfx::software
