#include "fmtune/tempo_timer.h"

#include <limits>

#include "fmtune/sequencer.h"
#include "pc/machine.h"

namespace fmtune {

namespace {

constexpr std::uint16_t kTimerControl = 0x43;
constexpr std::uint16_t kTimerCount0 = 0x40;
constexpr std::uint16_t kInterruptCommand = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
// Channel 0, low byte then high byte, mode 3 (square wave), binary count.
constexpr std::uint8_t kChannel0Mode3 = 0x36;
constexpr std::uint8_t kTimerVector = 0x08;

void programChannel0(std::uint16_t divisor) {
  pc::Machine& m = pc::machine();
  m.out(kTimerControl, kChannel0Mode3);
  m.out(kTimerCount0, static_cast<std::uint8_t>(divisor));
  m.out(kTimerCount0, static_cast<std::uint8_t>(divisor >> 8));
}

// The countdown stops at its lowest value: a sequencer call that outlasts 32768 ticks loses the
// ticks beyond, where a wrap would stall the song for as many again.
void countDown(TempoTimer& t) {
  if (t.countdown != std::numeric_limits<std::int16_t>::min()) --t.countdown;
}

// The sequencer call and its catching up, with interrupts disabled on entry and exit.
void runSequencer(pc::Machine& m, TempoTimer& t) {
  for (;;) {
    t.busy = true;
    m.enableInterrupts();
    std::uint16_t due = t.sequencerStep ? t.sequencerStep() : processEvents();
    m.disableInterrupts();
    t.busy = false;
    auto missed = static_cast<std::uint16_t>(-static_cast<std::int32_t>(t.countdown));
    if (missed >= due) {
      t.countdown = 0;  // the next events are already due
      continue;
    }
    t.countdown = static_cast<std::int16_t>(t.countdown + due);
    return;
  }
}

}  // namespace

TempoTimer& tempoTimer() {
  static TempoTimer timer;
  return timer;
}

void resetTempoTimer() {
  tempoTimer() = TempoTimer{};
}

std::uint16_t tempoDivisor(std::uint16_t tempo, std::uint8_t ticksPerBeat) {
  auto rate = static_cast<std::uint16_t>(static_cast<std::uint32_t>(tempo) * ticksPerBeat / 60);
  if (rate == 0) return 0;
  std::uint32_t ticksPerSecond = rate < kSlowestTicksPerSecond ? kSlowestTicksPerSecond : rate;
  return static_cast<std::uint16_t>(kTimerInputHz / ticksPerSecond);
}

void setTempo(std::uint16_t tempo, std::uint8_t ticksPerBeat) {
  setTimerRate(tempoDivisor(tempo, ticksPerBeat));
}

void setTimerRate(std::uint16_t divisor) {
  pc::Machine& m = pc::machine();
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  TempoTimer& t = tempoTimer();
  t.divisor = divisor;
  t.chainAlways = divisor == 0;
  programChannel0(divisor);
  m.restoreInterrupts(enabled);
}

void setCountdown(std::uint16_t ticks) {
  pc::Machine& m = pc::machine();
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  tempoTimer().countdown = static_cast<std::int16_t>(ticks);
  m.restoreInterrupts(enabled);
}

void timerInstall() {
  pc::Machine& m = pc::machine();
  TempoTimer& t = tempoTimer();
  programChannel0(0);
  t.chainAlways = true;
  t.divisor = 0;
  t.accumulator = 0;
  t.busy = false;
  t.previousVector = m.dos().getVector(kTimerVector);
  m.dos().setVector(kTimerVector, pc::InterruptVector(timerTick));
  t.installed = true;
}

void timerRemove() {
  pc::Machine& m = pc::machine();
  TempoTimer& t = tempoTimer();
  if (!t.installed) return;
  programChannel0(0);
  m.dos().setVector(kTimerVector, t.previousVector);
  t.installed = false;
}

void timerTick() {
  pc::Machine& m = pc::machine();
  TempoTimer& t = tempoTimer();
  std::uint32_t sum = static_cast<std::uint32_t>(t.accumulator) + t.divisor;
  t.accumulator = static_cast<std::uint16_t>(sum);
  if (t.chainAlways || sum > 0xFFFF) {
    m.callAsInterrupt(t.previousVector);  // it acknowledges the interrupt controller itself
  } else {
    m.out(kInterruptCommand, kEndOfInterrupt);
  }
  countDown(t);
  if (t.countdown != 0 || t.busy) return;
  // The handler reaches its state through this module and runs on the machine's own stack, so
  // there is no program context to switch to. The return from the interrupt sets the interrupt
  // flag again; a tick that came meanwhile is taken then, one level up, not nested in here.
  runSequencer(m, t);
}

}  // namespace fmtune
