#pragma once
// The tempo timer on INT 8.
//
// A tick of a song lasts 60 / (tempo x ticksPerBeat) seconds, an exact fraction of the timer
// chip's input clock that its 16-bit counter cannot hold: the counter is reprogrammed at every
// interrupt with the next interval of a schedule that puts interrupt m at
// floor(m x kClocksPerTickMinute / (ticksPerMinute x interruptsPerTick)) clocks after the
// schedule began, so every tick falls within one clock of its exact moment and no error builds
// up over a song. A tick longer than the counter can count (below 19 a second) is split into
// several interrupts, counted off by a prescaler. Ticks that arrive while the sequencer is still
// running only count (the countdown goes below 0) and are made up as soon as it returns, all of
// them. The handler found at installation (the BIOS's) is still called once per 65536 timer
// clocks on average, so the time of day keeps running at any tick rate.
//
// The count written at an interrupt takes effect at the next one (the chip loads it when the
// cycle under way ends), so the schedule is always one interval ahead of the chip. A new tempo
// restarts the channel: its ticks count from the moment it is set.
#include <cstdint>
#include <functional>

#include "pc/cpu.h"

namespace fmtune {

// The timer chip's input clock (14.31818 MHz / 12).
inline constexpr std::uint32_t kTimerInputHz = 1193182;
// Timer clocks in a minute: a tick lasts kClocksPerTickMinute / ticksPerMinute clocks.
inline constexpr std::uint64_t kClocksPerTickMinute = std::uint64_t{kTimerInputHz} * 60;
// The longest interval between interrupts: 19 interrupts a second at least (the counter holds
// 65536 at most).
inline constexpr std::uint32_t kLongestInterruptClocks = kTimerInputHz / 19;  // 62799
// The fastest tick rate, 4,000 a second (298 or 299 clocks a tick): a quarter of a millisecond
// leaves the handler the time to program the next count and the sequencer to play a tick's
// events; faster rates play at this one.
inline constexpr std::uint32_t kFastestTicksPerMinute = 4000 * 60;
// The standard rate: count 0, that is 65536 clocks, about 18.2 interrupts a second.
inline constexpr std::uint32_t kStandardCount = 65536;

// How a tick rate is made of interrupts.
struct TickSchedule {
  std::uint32_t ticksPerMinute = 0;  // 0: the standard rate, one tick per interrupt
  std::uint32_t interruptsPerTick = 1;
  // Each interrupt lasts kClocksPerTickMinute / intervalDenominator clocks (ticksPerMinute x
  // interruptsPerTick).
  std::uint64_t intervalDenominator = 0;
};
// The schedule of tempo x ticksPerBeat ticks a minute (0 for a rate of exactly 0).
TickSchedule tickSchedule(std::uint16_t tempo, std::uint8_t ticksPerBeat);

struct TempoTimer {
  TickSchedule schedule;
  bool chainAlways = true;                      // the standard rate: every interrupt goes on
  std::uint64_t intervalRemainder = 0;          // the fraction of a clock the schedule carries
  std::uint32_t runningCount = kStandardCount;  // the cycle under way
  std::uint32_t nextCount = kStandardCount;     // written to the chip for the cycle after it
  std::uint32_t interruptsLeft = 1;             // in the tick under way
  std::uint16_t accumulator = 0;                // clocks of past interrupts, modulo 65536
  // Ticks until the sequencer runs; 0 or below while it is late, by the ticks it owes.
  std::int32_t countdown = 0;
  bool busy = false;  // the sequencer is running inside the handler
  bool installed = false;
  pc::InterruptVector previousVector;
  // What runs when the countdown runs out: the sequencer's processEvents (tests put in their
  // own); it answers the ticks to its next call.
  std::function<std::uint16_t()> sequencerStep;
};
TempoTimer& tempoTimer();
void resetTempoTimer();

void timerInstall();
void timerRemove();
// Sets the tick rate and restarts the channel on it.
void setTempo(std::uint16_t tempo, std::uint8_t ticksPerBeat);
void setCountdown(std::uint16_t ticks);
// The INT 8 handler.
void timerTick();

}  // namespace fmtune
