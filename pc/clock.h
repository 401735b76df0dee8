#pragma once
// Virtual time of the PC, counted in timer-chip input clocks.
#include <cstdint>
#include <limits>

namespace pc {

// One timer input clock is 1/1,193,182 s (the 14.31818 MHz crystal divided by 12).
using Clocks = std::int64_t;

inline constexpr Clocks kClocksPerSecond = 1193182;
inline constexpr Clocks kNever = std::numeric_limits<Clocks>::max();

// Whole seconds and milliseconds to clocks, rounded down; for settings and tests, never for
// device logic, which counts clocks.
constexpr Clocks secondsToClocks(double seconds) {
  return static_cast<Clocks>(seconds * static_cast<double>(kClocksPerSecond));
}

class Clock {
 public:
  Clocks now() const { return now_; }
  // Only the machine moves time, and only forward.
  void set(Clocks t) {
    if (t > now_) now_ = t;
  }

 private:
  Clocks now_ = 0;
};

}  // namespace pc
