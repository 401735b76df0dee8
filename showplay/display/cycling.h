#pragma once
// Colour cycling of palette ranges.

namespace showplay {

struct CyclingState {
  bool cyclingRunning = false;
};
CyclingState& cyclingState();

// Stops cycling and removes its own timer handler if it has one; nothing when it is off.
void stopCycling();

}  // namespace showplay
