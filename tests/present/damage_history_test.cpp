// Bringing an old back buffer up to the newest frame: what must be copied, and that the
// copy leaves the buffer equal to the front one.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/gfx/software/presentation/damage_history.hpp"
#include "platform/gfx/software/presentation/presenter.hpp"

namespace quarnel::gfx::software {
namespace {

using Rects = std::vector<PixelRect>;

TEST(DamageHistory, TellsWhatABufferOfAnOlderFrameMissed) {
  DamageHistory history;
  EXPECT_EQ(history.since(3), std::nullopt) << "nothing recorded";
  for (std::uint64_t frame = 1; frame <= 10; ++frame)
    history.record(frame, Rects{{static_cast<std::int32_t>(frame), 0, 1, 1}});

  struct Case {
    std::uint64_t from;
    std::optional<Rects> missed;
  };
  const Case cases[] = {
      {10, Rects{}},                               // the newest frame: nothing
      {9, Rects{{10, 0, 1, 1}}},                   // one frame behind
      {7, Rects{{8, 0, 1, 1}, {9, 0, 1, 1}, {10, 0, 1, 1}}},
      {2, Rects{{3, 0, 1, 1}, {4, 0, 1, 1}, {5, 0, 1, 1}, {6, 0, 1, 1}, {7, 0, 1, 1},
                {8, 0, 1, 1}, {9, 0, 1, 1}, {10, 0, 1, 1}}}, // frames 3..10 are the last 8
      {1, std::nullopt},                           // frame 2 forgotten
      {0, std::nullopt},                           // a buffer that holds nothing
      {11, std::nullopt},                          // not a frame we know
  };
  for (const Case& c : cases) EXPECT_EQ(history.since(c.from), c.missed) << "from " << c.from;
}

TEST(DamageHistory, ResetAndGapsForgetEverythingBefore) {
  DamageHistory history;
  history.record(1, Rects{{0, 0, 4, 4}});
  history.record(2, Rects{{1, 1, 1, 1}});
  history.reset();
  EXPECT_EQ(history.since(2), std::nullopt);
  history.record(3, Rects{{0, 0, 9, 9}});
  history.record(5, Rects{{2, 2, 1, 1}}); // frame 4 never recorded
  EXPECT_EQ(history.since(3), std::nullopt);
  EXPECT_EQ(history.since(4), (std::optional<Rects>{Rects{{2, 2, 1, 1}}}));
}

TEST(PresentRects, ClampedToTheBuffer) {
  const Rects in{{-5, -5, 10, 10}, {90, 40, 20, 20}, {100, 0, 5, 5}, {0, 0, 0, 3}, {3, 4, 5, 6}};
  EXPECT_EQ(clamp_rects(in, 100, 50), (Rects{{0, 0, 5, 5}, {90, 40, 10, 10}, {3, 4, 5, 6}}));
}

// Three buffers in turn, each written only with its own frame's damage after catching up:
// after every frame the buffer just drawn equals a buffer that was repainted whole.
TEST(PresentRects, CatchingUpFromTheFrontBufferGivesTheWholeFrame) {
  constexpr std::uint32_t w = 16, h = 8;
  struct Buffer {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(w * h * 4, 0);
    std::uint64_t frame = 0;
    PixelBuffer view() { return {bytes.data(), w, h, w * 4}; }
  };
  Buffer buffers[3];
  Buffer truth;
  DamageHistory history;
  Buffer* front = nullptr;
  for (std::uint64_t frame = 1; frame <= 20; ++frame) {
    Buffer& back = buffers[frame % 3];
    if (front != nullptr) {
      const auto missed = history.since(back.frame);
      copy_rects(front->view(), back.view(), missed ? *missed : Rects{{0, 0, w, h}});
    }
    // This frame's change: a rect whose place and colour depend on the frame.
    const Rects changed = frame == 1 ? Rects{{0, 0, w, h}}
                                     : Rects{{static_cast<std::int32_t>(frame % w), static_cast<std::int32_t>(frame % h), 3, 2}};
    for (Buffer* b : {&back, &truth})
      for (const PixelRect& r : clamp_rects(changed, w, h))
        for (std::uint32_t y = 0; y < r.height; ++y)
          std::memset(b->bytes.data() + (r.y + y) * w * 4 + r.x * 4, static_cast<int>(frame * 7), r.width * 4);
    history.record(frame, changed);
    back.frame = frame;
    front = &back;
    ASSERT_EQ(back.bytes, truth.bytes) << "frame " << frame;
  }
}

} // namespace
} // namespace quarnel::gfx::software
