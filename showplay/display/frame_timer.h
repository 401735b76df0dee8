#pragma once
// The retrace-locked frame timer on INT 8.
//
// While an animation plays, channel 0 of the timer is reprogrammed so that the interrupt comes
// twice per video frame: just before the vertical retrace (the retrace phase, which waits for
// the retrace itself) and 11/16 of a frame later (the mid-frame phase, which starts a frame step
// when one is due). The BIOS's own handler is still called once per 65536 timer clocks on
// average, so the time of day keeps running; colour cycling steps at those calls.
#include <cstdint>
#include <functional>

#include "pc/cpu.h"

namespace showplay {

// One video frame in 1/25000 s (25000 / 70, rounded): the unit the animation's frames are timed
// in.
inline constexpr std::int16_t kVideoFrame25000ths = 357;

struct FrameTimer {
  std::uint16_t framePeriodClocks = 17045;  // timer clocks per video frame, 70 Hz until measured
  std::uint16_t firstPartClocks = 11718;    // framePeriodClocks x 11 / 16
  std::int16_t frameCountdown25000ths = 0;  // until the next animation frame
  // The animation's frame period, as installTimer was given it.
  std::uint16_t animFramePeriod25000ths = kVideoFrame25000ths;
  std::uint16_t tickAccumulator = 0;  // timer clocks counted towards the next BIOS tick
  std::uint16_t owedFrames = 2;       // video frames not yet added to tickAccumulator
  std::uint8_t phaseToggle = 0;       // chooses the phase of the next interrupt
  bool running = false;               // the animation's handler is installed
  bool stepBusy = false;              // a frame step is running
  bool freeRunSet = false;  // the free-running count is programmed since the last retrace phase
  // The pause: no frame step and no cycling step runs and the countdown stands still, while the
  // interrupts stay locked to the retrace. Cleared by installTimer.
  bool framesHeld = false;
  pc::InterruptVector savedVector;  // the INT 8 handler found at install time
  // What the mid-frame phase runs when a frame is due: the animation's frame step, as the show
  // sets it.
  std::function<void()> frameStep;
};
FrameTimer& frameTimer();
inline bool frameTimerRunning() {
  return frameTimer().running;
}

// Channel 0 in mode 3 with this count (0 = 65536); the next interrupt comes one count later.
void programTimer(std::uint16_t count);

// Measures the video frame against the retrace, once, after the graphics mode is set.
void calibrateTimer();

// Hooks INT 8 with one of the two handlers below, the animation's frames `animFramePeriod25000ths`
// apart; removeTimer puts the saved vector back and runs channel 0 with count 0FFFFh.
void installTimer(void (*handler)(), std::uint16_t animFramePeriod25000ths = kVideoFrame25000ths);
void removeTimer();

// After a frame step and until the retrace phase that follows it has begun (it returns in the
// retrace, or just after it when the BIOS tick's work outlasts it).
inline bool retracePhaseNext() {
  return frameTimer().phaseToggle == 1;
}

void animTimerHandler();
void cycleTimerHandler();

}  // namespace showplay
