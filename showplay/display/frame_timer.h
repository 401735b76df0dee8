#pragma once
// The retrace-locked frame timer on INT 8.
#include <cstdint>

namespace showplay {

struct FrameTimer {
  std::uint16_t framePeriodTicks = 17045;  // PIT clocks per video frame, 70 Hz until measured
  std::uint16_t firstPartTicks = 11718;    // framePeriodTicks x 11 / 16
};
FrameTimer& frameTimer();

// Measures the video frame against the retrace, once, after the graphics mode is set.
void calibrateTimer();

}  // namespace showplay
