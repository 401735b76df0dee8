#pragma once
// Virtual time against the wall clock, for the real-time host. Every deadline is reckoned from
// one fixed start instant, never by adding up sleeps, so rounding and oversleeping cannot build
// up into drift: a run that falls behind (a long stretch of work with no poll point) catches up,
// and one that wakes late is on time again at the next deadline.
#include <chrono>

#include "pc/clock.h"

namespace host {

using WallClock = std::chrono::steady_clock;

// The wall time that `clocks` of virtual time take: the first whole nanosecond at or after it
// (clocks >= 0).
std::chrono::nanoseconds wallDurationOf(pc::Clocks clocks);
// The virtual clocks that have fully passed in `elapsed` of wall time (rounded down; 0 for a
// negative duration).
pc::Clocks clocksWithin(std::chrono::nanoseconds elapsed);

class Pacer {
 public:
  // Virtual time `virtualStart` is wall time `wallStart`.
  Pacer(WallClock::time_point wallStart, pc::Clocks virtualStart)
      : wallStart_(wallStart), virtualStart_(virtualStart) {}

  // When the wall clock reaches virtual time `t` (t at or after the start).
  WallClock::time_point deadlineFor(pc::Clocks t) const;
  // The virtual time the wall clock stands at at `wall` (the start, before the start).
  pc::Clocks virtualTimeAt(WallClock::time_point wall) const;

 private:
  WallClock::time_point wallStart_;
  pc::Clocks virtualStart_;
};

}  // namespace host
