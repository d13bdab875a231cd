/*
 * Keeps the damage rectangles of up to `depth` consecutive frames. It joins the rectangles of
 * every frame after a given one to give the catch-up list for a stale buffer.
 */
#include "platform/gfx/software/presentation/damage_history.hpp"

namespace quarnel::gfx::software {

void DamageHistory::reset() { entries_.clear(); }

void DamageHistory::record(std::uint64_t frame, std::span<const PixelRect> rects) {
  // A gap or repeat in frame numbers clears the history. With 3, 4, 5 recorded, recording 7 leaves
  // only 7.
  if (!entries_.empty() && entries_.back().frame + 1 != frame) entries_.clear();
  entries_.push_back({frame, {rects.begin(), rects.end()}});
  while (entries_.size() > depth) entries_.pop_front();
}

std::optional<std::vector<PixelRect>> DamageHistory::since(std::uint64_t from) const {
  // Frame 0 is "nothing drawn"; otherwise every frame after `from` must be recorded.
  if (from == 0 || entries_.empty()) return std::nullopt;
  // With entries 4..9, `from` 3 yields the rects of 4..9, but `from` 2 yields nothing because
  // frame 3 is unknown.
  if (from + 1 < entries_.front().frame || from > entries_.back().frame) return std::nullopt;
  std::vector<PixelRect> out;
  for (const Entry& e : entries_)
    if (e.frame > from) out.insert(out.end(), e.rects.begin(), e.rects.end());
  return out;
}

} // namespace quarnel::gfx::software
