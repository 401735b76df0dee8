#include "showplay/display/cycling.h"

namespace showplay {

CycleRanges& currentCycleRanges() {
  static CycleRanges ranges{};
  return ranges;
}

CycleRange parseCycleRange(std::span<const std::uint8_t, 8> b) {
  auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); };
  return {static_cast<std::int16_t>(word(0)), word(2), word(4), b[6], b[7]};
}

CyclingState& cyclingState() {
  static CyclingState state;
  return state;
}

// Until cycling lands nothing ever starts it, so there is nothing to stop.
void stopCycling() {}

}  // namespace showplay
