// How the sound device's queue takes the chip's samples.
#include <gtest/gtest.h>

#include "host/audio_out.h"

namespace host {
namespace {

TEST(AudioQueue, KeptNearItsCushion) {
  // A cushion of 100 samples and a limit of 300.
  const QueueLimits limits{100, 300};
  struct Case {
    const char* what;
    std::size_t queued, incoming;
    bool nudge;
    // In order: empty the queue first, samples of silence to put in, incoming samples to skip, and
    // whether to repeat the last sample.
    QueuePlan plan;
  };
  // Silence fills up what the incoming samples lack of the cushion: 100 - 40 = 60 after running
  // dry. 250 + 50 is just the limit and is appended, but 251 + 50 or 250 + 51 is over it, so the
  // queue is emptied and 100 - 51 = 49 of silence added. Of a burst of 1000, the oldest 900 are
  // skipped. Between 75 and 150 queued nothing is corrected.
  const Case cases[] = {
      {"first samples: silence first, so that the next ones come in time",
       0,
       20,
       false,
       {false, 80, 0, false}},
      {"ran dry: the cushion is built again", 0, 40, true, {false, 60, 0, false}},
      {"ran dry with a cushion's worth coming", 0, 150, true, {false, 0, 0, false}},
      {"steady playback appends", 100, 50, true, {false, 0, 0, false}},
      {"up to the limit appends", 250, 50, false, {false, 0, 0, false}},
      {"past the limit: emptied, the cushion built again", 250, 51, true, {true, 49, 0, false}},
      {"a burst of catching up keeps its newest cushion", 10, 1000, true, {true, 0, 900, false}},
      {"an overfull queue with little coming", 301, 10, true, {true, 90, 0, false}},
      {"drifted low: one sample more", 74, 10, true, {false, 0, 0, true}},
      {"drifted low, but not yet time to nudge", 74, 10, false, {false, 0, 0, false}},
      {"at the band's low edge", 75, 10, true, {false, 0, 0, false}},
      {"at the band's high edge", 150, 10, true, {false, 0, 0, false}},
      {"drifted high: one sample less", 151, 10, true, {false, 0, 1, false}},
      {"drifted high, but nothing coming", 151, 0, true, {false, 0, 0, false}},
  };
  for (const Case& c : cases) {
    QueuePlan p = planQueue(c.queued, c.incoming, limits, c.nudge);
    EXPECT_EQ(p, c.plan) << c.what;
    // Whatever the plan, the queue ends within its limit.
    std::size_t after =
        (p.clear ? 0 : c.queued) + p.silence + (c.incoming - p.skip) + (p.repeatLast ? 1 : 0);
    // The append of 50 to 250 ends at exactly 300, so the limit itself has to pass.
    EXPECT_LE(after, limits.maxSamples) << c.what;
  }
}

}  // namespace
}  // namespace host
