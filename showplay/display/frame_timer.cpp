#include "showplay/display/frame_timer.h"

namespace showplay {

FrameTimer& frameTimer() {
  static FrameTimer timer;
  return timer;
}

// Until the frame timer lands nothing uses the measurement: the 70 Hz values stand.
void calibrateTimer() {}

}  // namespace showplay
