#pragma once
// Animation playback: the foreground loop and the frame timer that draws from the interrupt.
#include <cstdint>

namespace showplay {

struct PlaybackState {
  bool frameTimerRunning = false;
  std::uint16_t rate = 70;
  std::uint16_t animFramePeriod = 357;  // 1/25000 s
};
PlaybackState& playbackState();

// A rate of 0 means 70 frames per second; the period is 25000 / rate, rounded.
void setFrameRate(std::uint16_t rate);
// Plays the open animation for a number of passes (negative: without end) until they are done
// or the input check reports a key, a click or the end of the display time.
void playAnimation(std::int16_t passes);
// Each does nothing when the frame timer already is as asked.
void startFrameTimer();
void stopFrameTimer();

}  // namespace showplay
