#include "showplay/display/frame_timer.h"

#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/run_state.h"
#include "showplay/display/cycling.h"

namespace showplay {

namespace {

bool inRetrace(pc::Machine& m) {
  return (m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace) != 0;
}

void endOfInterrupt(pc::Machine& m) {
  m.out(pc::port::kPicCommand, pc::port::kEndOfInterrupt);
}

// Adds the owed video frames to the BIOS tick account; when a whole tick is due, the BIOS
// handler runs (it acknowledges the interrupt controller itself) and so does a cycling step.
void settleTicks(pc::Machine& m, FrameTimer& t) {
  while (t.owedFrames != 0) {
    --t.owedFrames;
    std::uint32_t sum = static_cast<std::uint32_t>(t.tickAccumulator) + t.framePeriodClocks;
    t.tickAccumulator = static_cast<std::uint16_t>(sum);
    if (sum > 0xFFFF) {
      m.callAsInterrupt(t.savedVector);
      if (cyclingState().cyclingRunning && !t.framesHeld) cycleStep();
      return;
    }
  }
  endOfInterrupt(m);
}

void retracePhase(pc::Machine& m, FrameTimer& t) {
  t.freeRunSet = false;
  while (!inRetrace(m)) {
  }
  programTimer(t.firstPartClocks);  // the mid-frame phase, 11/16 of a frame from here
  ++t.owedFrames;
  settleTicks(m, t);
}

// The next interrupt is a retrace phase, about 800 clocks before the next retrace begins.
void scheduleRetracePhase(pc::Machine& m, FrameTimer& t) {
  programTimer(static_cast<std::uint16_t>(t.framePeriodClocks - t.firstPartClocks - 800));
  endOfInterrupt(m);
}

void runFrameStep(pc::Machine& m, FrameTimer& t) {
  std::int16_t countdown =
      static_cast<std::int16_t>(t.frameCountdown25000ths + t.animFramePeriod25000ths);
  if (countdown <= 0) countdown = 0;
  t.frameCountdown25000ths = static_cast<std::int16_t>(countdown - kVideoFrame25000ths);
  scheduleRetracePhase(m, t);
  m.enableInterrupts();
  if (t.frameStep) t.frameStep();
  t.stepBusy = false;
}

void midFramePhase(pc::Machine& m, FrameTimer& t) {
  if (t.framesHeld) {
    // As a frame step that draws nothing: the countdown stands still, and the retrace phase that
    // follows keeps the interrupts on the retrace however long the pause lasts (free running
    // would drift off it by 10 clocks a frame).
    scheduleRetracePhase(m, t);
    return;
  }
  t.frameCountdown25000ths =
      static_cast<std::int16_t>(t.frameCountdown25000ths - kVideoFrame25000ths);
  if (t.frameCountdown25000ths <= 0) {
    // A frame is due, unless the previous step still runs (this interrupt nests inside it).
    bool wasBusy = std::exchange(t.stepBusy, true);
    if (!wasBusy) {
      runFrameStep(m, t);  // the next interrupt is a retrace phase again
      return;
    }
  }
  t.phaseToggle ^= 1;  // no frame: the next interrupt is again a mid-frame phase
  if (!t.freeRunSet) {
    // From now on it repeats every video frame less 10 clocks, drifting ahead of the display.
    t.freeRunSet = true;
    programTimer(static_cast<std::uint16_t>(t.framePeriodClocks - 10));
  }
  ++t.owedFrames;
  if (t.owedFrames < 4) {
    endOfInterrupt(m);
    return;
  }
  settleTicks(m, t);
}

}  // namespace

FrameTimer& frameTimer() {
  return pc::RunState<FrameTimer>::get();
}

void programTimer(std::uint16_t count) {
  pc::Machine& m = pc::machine();
  m.out(pc::port::kPitControl, pc::port::kPitChannel0Mode3);
  m.out(pc::port::kPitCount0, static_cast<std::uint8_t>(count));
  m.out(pc::port::kPitCount0, static_cast<std::uint8_t>(count >> 8));
}

void calibrateTimer() {
  pc::Machine& m = pc::machine();
  FrameTimer& t = frameTimer();
  m.disableInterrupts();
  while (inRetrace(m)) {
  }
  while (!inRetrace(m)) {
  }
  programTimer(0);
  while (inRetrace(m)) {
  }
  while (!inRetrace(m)) {
  }
  m.out(pc::port::kPitControl, pc::port::kPitLatchChannel0);
  std::uint16_t low = m.in(pc::port::kPitCount0);
  std::uint16_t count = static_cast<std::uint16_t>(low | (m.in(pc::port::kPitCount0) << 8));
  // In mode 3 the count falls by 2 per input clock.
  t.framePeriodClocks = static_cast<std::uint16_t>(static_cast<std::uint16_t>(0 - count) / 2);
  t.firstPartClocks =
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(t.framePeriodClocks) * 11 / 16);
  programTimer(0xFFFF);
  m.enableInterrupts();
}

void installTimer(void (*handler)(), std::uint16_t animFramePeriod25000ths) {
  pc::Machine& m = pc::machine();
  FrameTimer& t = frameTimer();
  m.disableInterrupts();
  t.savedVector = m.dos().getVector(8);
  m.dos().setVector(8, pc::InterruptVector(handler));
  t.animFramePeriod25000ths = animFramePeriod25000ths;
  t.frameCountdown25000ths = static_cast<std::int16_t>(animFramePeriod25000ths);
  t.phaseToggle = 1;  // the next interrupt is a retrace phase
  t.framesHeld = false;
  m.enableInterrupts();
}

void removeTimer() {
  pc::Machine& m = pc::machine();
  m.disableInterrupts();
  // Nothing saved yet (no handler was ever installed): the vector in place is the BIOS's.
  if (frameTimer().savedVector) m.dos().setVector(8, frameTimer().savedVector);
  programTimer(0xFFFF);
  m.enableInterrupts();
}

void animTimerHandler() {
  pc::Machine& m = pc::machine();
  FrameTimer& t = frameTimer();
  t.phaseToggle ^= 1;
  if (t.phaseToggle == 0) {
    retracePhase(m, t);
  } else {
    midFramePhase(m, t);
  }
}

void cycleTimerHandler() {
  pc::Machine& m = pc::machine();
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  cycleStep();
  m.restoreInterrupts(enabled);
  // On to the BIOS handler, which acknowledges the interrupt controller.
  m.callAsInterrupt(frameTimer().savedVector);
}

}  // namespace showplay
