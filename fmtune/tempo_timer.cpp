#include "fmtune/tempo_timer.h"

#include <algorithm>

#include "fmtune/sequencer.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/run_state.h"

namespace fmtune {

namespace {

constexpr std::uint8_t kTimerVector = 0x08;

// The count's two bytes; after a control word they start the channel at once, without one
// they are taken when the cycle under way ends.
void writeCount(pc::Machine& m, std::uint32_t count) {
  m.out(pc::port::kPitCount0, static_cast<std::uint8_t>(count));
  m.out(pc::port::kPitCount0, static_cast<std::uint8_t>(count >> 8));
}

void restartChannel0(pc::Machine& m, std::uint32_t count) {
  m.out(pc::port::kPitControl, pc::port::kPitChannel0Mode3);
  writeCount(m, count);
}

// The next interval of the schedule, in clocks.
std::uint32_t planInterval(TempoTimer& t) {
  if (t.schedule.ticksPerMinute == 0) return kStandardCount;
  std::uint64_t sum = t.intervalRemainder + kClocksPerTickMinute;
  t.intervalRemainder = sum % t.schedule.intervalDenominator;
  return static_cast<std::uint32_t>(sum / t.schedule.intervalDenominator);
}

// Starts the schedule now, with interrupts disabled: the first interval is loaded at once, the
// second waits for the end of the first.
void startSchedule(pc::Machine& m, TempoTimer& t, const TickSchedule& schedule) {
  t.schedule = schedule;
  t.chainAlways = schedule.ticksPerMinute == 0;
  t.intervalRemainder = 0;
  t.interruptsLeft = schedule.interruptsPerTick;
  t.runningCount = planInterval(t);
  t.nextCount = planInterval(t);
  restartChannel0(m, t.runningCount);
  if (t.nextCount != t.runningCount) writeCount(m, t.nextCount);
}

// The sequencer call and its catching up, with interrupts disabled on entry and exit: as long as
// the ticks missed while it ran reach its next delay, the next events are already due.
void runSequencer(pc::Machine& m, TempoTimer& t) {
  do {
    t.busy = true;
    m.enableInterrupts();
    std::uint16_t due = t.sequencerStep ? t.sequencerStep() : processEvents();
    m.disableInterrupts();
    t.busy = false;
    t.countdown += due;
  } while (t.countdown <= 0);
}

}  // namespace

TempoTimer& tempoTimer() {
  return pc::RunState<TempoTimer>::get();
}

void resetTempoTimer() {
  tempoTimer() = TempoTimer{};
}

TickSchedule tickSchedule(std::uint16_t tempo, std::uint8_t ticksPerBeat) {
  std::uint32_t perMinute = static_cast<std::uint32_t>(tempo) * ticksPerBeat;
  if (perMinute == 0) return TickSchedule{};
  perMinute = std::min(perMinute, kFastestTicksPerMinute);
  // The fewest interrupts a tick that keep each within the longest interval.
  std::uint64_t longestTick = std::uint64_t{perMinute} * kLongestInterruptClocks;
  auto interrupts =
      static_cast<std::uint32_t>((kClocksPerTickMinute + longestTick - 1) / longestTick);
  return TickSchedule{perMinute, interrupts, std::uint64_t{perMinute} * interrupts};
}

void setTempo(std::uint16_t tempo, std::uint8_t ticksPerBeat) {
  pc::Machine& m = pc::machine();
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  startSchedule(m, tempoTimer(), tickSchedule(tempo, ticksPerBeat));
  m.restoreInterrupts(enabled);
}

void setCountdown(std::uint16_t ticks) {
  pc::Machine& m = pc::machine();
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  tempoTimer().countdown = ticks;
  m.restoreInterrupts(enabled);
}

void timerInstall() {
  pc::Machine& m = pc::machine();
  TempoTimer& t = tempoTimer();
  startSchedule(m, t, TickSchedule{});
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
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  startSchedule(m, t, TickSchedule{});
  m.dos().setVector(kTimerVector, t.previousVector);
  t.installed = false;
  m.restoreInterrupts(enabled);
}

void timerTick() {
  pc::Machine& m = pc::machine();
  TempoTimer& t = tempoTimer();
  // The cycle that just ended goes to the time of day; the one after the next is planned.
  std::uint32_t sum = t.accumulator + t.runningCount;
  t.accumulator = static_cast<std::uint16_t>(sum);
  if (t.chainAlways || sum > 0xFFFF) {
    m.callAsInterrupt(t.previousVector);  // it acknowledges the interrupt controller itself
  } else {
    m.out(pc::port::kPicCommand, pc::port::kEndOfInterrupt);
  }
  t.runningCount = t.nextCount;
  t.nextCount = planInterval(t);
  if (t.nextCount != t.runningCount) writeCount(m, t.nextCount);

  if (--t.interruptsLeft > 0) return;
  t.interruptsLeft = t.schedule.interruptsPerTick;
  --t.countdown;
  if (t.countdown != 0 || t.busy) return;
  // The handler reaches its state through this module and runs on the machine's own stack, so
  // there is no program context to switch to. The return from the interrupt sets the interrupt
  // flag again; a tick that came meanwhile is taken then, one level up, not nested in here.
  runSequencer(m, t);
}

}  // namespace fmtune
