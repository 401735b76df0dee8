#include "showplay/display/cycling.h"

namespace showplay {

CyclingState& cyclingState() {
  static CyclingState state;
  return state;
}

// Until cycling lands nothing ever starts it, so there is nothing to stop.
void stopCycling() {}

}  // namespace showplay
