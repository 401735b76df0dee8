#include "showplay/display/cycling.h"

#include "showplay/anim/little_endian.h"

namespace showplay {

CycleRanges& currentCycleRanges() {
  static CycleRanges ranges{};
  return ranges;
}

CycleRange parseCycleRange(std::span<const std::uint8_t, 8> b) {
  return {static_cast<std::int16_t>(le16(b, 0)), le16(b, 2), le16(b, 4), b[6], b[7]};
}

CyclingState& cyclingState() {
  static CyclingState state;
  return state;
}

// Until cycling lands nothing ever starts it, so there is nothing to stop.
void stopCycling() {}

}  // namespace showplay
