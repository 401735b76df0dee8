// The pacer's arithmetic: virtual clocks against wall nanoseconds, from a fixed start.
#include "host/pacer.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using std::chrono::nanoseconds;

TEST(Pacer, ClocksAsWallTime) {
  struct Case {
    pc::Clocks clocks;
    std::int64_t ns;  // ceil(clocks x 10^9 / 1,193,182)
  };
  const Case cases[] = {
      {0, 0},
      {1, 839},           // 838.0965... ns
      {17025, 14268570},  // about one video frame
      {65536, 54925402},  // one BIOS tick, 54.925401... ms
      {pc::kClocksPerSecond, 1000000000},
      {pc::kClocksPerSecond * 3600 * 24, 86400LL * 1000000000},  // a day, exactly
      {pc::kClocksPerSecond * 3600 * 24 + 1, 86400LL * 1000000000 + 839},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wallDurationOf(c.clocks).count(), c.ns) << c.clocks;
    // The wall time a deadline names has the virtual time fully passed, and no more.
    EXPECT_EQ(clocksWithin(nanoseconds(c.ns)), c.clocks) << c.clocks;
    if (c.ns > 0) {
      EXPECT_EQ(clocksWithin(nanoseconds(c.ns - 1)), c.clocks - 1) << c.clocks;
    }
  }
  EXPECT_EQ(clocksWithin(nanoseconds(-5)), 0);
}

TEST(Pacer, DeadlinesCountFromTheStartSoNothingDrifts) {
  const WallClock::time_point start = WallClock::time_point{} + std::chrono::hours(1000);
  const pc::Clocks virtualStart = 123456;
  Pacer pacer(start, virtualStart);
  // Ten hours of retraces, one deadline each: every one equals the closed form from the start,
  // and the last is exactly ten hours on, where adding up per-frame sleeps rounded to the
  // nanosecond would be off by the rounding times the frame count.
  const pc::Clocks frame = 17025;
  const pc::Clocks frames = 10 * 3600 * 70;
  std::int64_t summedNs = 0;
  for (pc::Clocks i = 1; i <= frames; ++i) {
    summedNs += wallDurationOf(frame).count();
    if (i % 100000 == 0 || i == frames) {
      EXPECT_EQ(pacer.deadlineFor(virtualStart + i * frame) - start, wallDurationOf(i * frame))
          << i;
    }
  }
  const pc::Clocks tenHours = pc::kClocksPerSecond * 36000;
  EXPECT_EQ(pacer.deadlineFor(virtualStart + tenHours) - start, std::chrono::hours(10));
  EXPECT_GT(summedNs - wallDurationOf(frames * frame).count(), 100000)
      << "per-step rounding would drift";

  // The wall clock back to virtual time.
  EXPECT_EQ(pacer.virtualTimeAt(start), virtualStart);
  EXPECT_EQ(pacer.virtualTimeAt(start - std::chrono::seconds(1)), virtualStart);
  EXPECT_EQ(pacer.virtualTimeAt(start + std::chrono::hours(10)), virtualStart + tenHours);
  for (pc::Clocks t : {pc::Clocks{0}, pc::Clocks{1}, pc::Clocks{999}, tenHours + 7}) {
    EXPECT_EQ(pacer.virtualTimeAt(pacer.deadlineFor(virtualStart + t)), virtualStart + t) << t;
  }
}

}  // namespace
}  // namespace host
