#include "host/pacer.h"

#include <algorithm>

namespace host {

namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
}

// Whole seconds and the remainder apart, so that the products stay far below 2^63 for any run
// (a plain clocks x 10^9 overflows after about two hours).
std::chrono::nanoseconds wallDurationOf(pc::Clocks clocks) {
  clocks = std::max<pc::Clocks>(clocks, 0);
  std::int64_t seconds = clocks / pc::kClocksPerSecond;
  std::int64_t rest = clocks % pc::kClocksPerSecond;
  std::int64_t restNs =
      (rest * kNanosecondsPerSecond + pc::kClocksPerSecond - 1) / pc::kClocksPerSecond;
  return std::chrono::nanoseconds(seconds * kNanosecondsPerSecond + restNs);
}

pc::Clocks clocksWithin(std::chrono::nanoseconds elapsed) {
  std::int64_t ns = std::max<std::int64_t>(elapsed.count(), 0);
  std::int64_t seconds = ns / kNanosecondsPerSecond;
  std::int64_t rest = ns % kNanosecondsPerSecond;
  return seconds * pc::kClocksPerSecond + rest * pc::kClocksPerSecond / kNanosecondsPerSecond;
}

WallClock::time_point Pacer::deadlineFor(pc::Clocks t) const {
  return wallStart_ +
         std::chrono::duration_cast<WallClock::duration>(wallDurationOf(t - virtualStart_));
}

pc::Clocks Pacer::virtualTimeAt(WallClock::time_point wall) const {
  return virtualStart_ +
         clocksWithin(std::chrono::duration_cast<std::chrono::nanoseconds>(wall - wallStart_));
}

}  // namespace host
