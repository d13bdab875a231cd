#pragma once
// Which pixels changed between an older frame and the newest one. A Wayland back buffer
// holds an older frame than the one on screen; before the rasteriser repaints only the new
// frame's damage into it, the rects repainted by every frame it missed are copied over from
// the front buffer.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/gfx/software/presentation/compositor.hpp"

namespace quarnel::gfx::software {

class DamageHistory {
public:
  // Frames further back than this are forgotten; a buffer that old is copied whole.
  static constexpr std::size_t depth = 8;

  // Nothing is known any more (new buffers).
  void reset();
  // Frame `frame` (numbered from 1; 0 means nothing drawn) repainted `rects`. A frame that
  // does not follow the newest recorded one starts the history afresh.
  void record(std::uint64_t frame, std::span<const PixelRect> rects);
  // The rects repainted after frame `from` up to the newest frame: what a buffer holding
  // `from` must catch up on. Empty when `from` is the newest; nothing when unknown.
  std::optional<std::vector<PixelRect>> since(std::uint64_t from) const;

private:
  struct Entry {
    std::uint64_t frame;
    std::vector<PixelRect> rects;
  };
  std::deque<Entry> entries_; // consecutive frames, oldest first
};

} // namespace quarnel::gfx::software
