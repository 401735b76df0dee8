#include "showplay/anim/playback.h"

#include "showplay/control/input.h"

namespace showplay {

PlaybackState& playbackState() {
  static PlaybackState state;
  return state;
}

void setFrameRate(std::uint16_t rate) {
  if (rate == 0) rate = 70;
  PlaybackState& state = playbackState();
  state.rate = rate;
  state.animFramePeriod = static_cast<std::uint16_t>((rate / 2 + 25000) / rate);
}

// Until playback lands there are no frames to draw and no timer handler to install: a finite
// number of passes is over at once, and endless passes last as long as the foreground loop's
// input check finds nothing.
void playAnimation(std::int16_t passes) {
  if (passes >= 0) return;
  while (pollInput(false) == 0) {
  }
}

// Until playback lands no frame timer is ever installed, so there is none to start or stop.
void startFrameTimer() {}
void stopFrameTimer() {}

}  // namespace showplay
