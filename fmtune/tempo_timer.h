#pragma once
// The tempo timer on INT 8.
//
// Channel 0 of the timer chip is reprogrammed so that one interrupt is one tick of the song. The
// handler counts ticks down and runs the sequencer when they run out; ticks that arrive while
// the sequencer is still running only count (the countdown goes below 0) and are made up as soon
// as it returns. The handler found at installation (the BIOS's) is still called once per 65536
// timer clocks on average, so the time of day keeps running at any tick rate.
#include <cstdint>
#include <functional>

#include "pc/cpu.h"

namespace fmtune {

struct TempoTimer {
  std::uint16_t divisor = 0;      // 0 stands for 65536, the standard rate
  bool chainAlways = true;        // divisor 0: every interrupt goes on to the saved handler
  std::uint16_t accumulator = 0;  // sum of the divisors of past interrupts, modulo 65536
  std::int16_t countdown = 0;     // interrupts until the sequencer runs; below 0 while it is late
  bool busy = false;              // the sequencer is running inside the handler
  bool installed = false;
  pc::InterruptVector previousVector;
  // What runs when the countdown runs out: the sequencer's processEvents (tests put in their
  // own); it answers the ticks to its next call.
  std::function<std::uint16_t()> sequencerStep;
};
TempoTimer& tempoTimer();
void resetTempoTimer();

// The timer chip's input clock (14.31818 MHz / 12): 96 ticks a second are a divisor of 12428,
// 19 a second one of 62799.
inline constexpr std::uint32_t kTimerInputHz = 1193182;
// The slowest tick rate: 19 per second keeps the divisor within 16 bits (62799).
inline constexpr std::uint32_t kSlowestTicksPerSecond = 19;

// The divisor for a tempo in beats per minute and ticks per beat (0: the standard rate).
std::uint16_t tempoDivisor(std::uint16_t tempo, std::uint8_t ticksPerBeat);

void timerInstall();
void timerRemove();
void setTempo(std::uint16_t tempo, std::uint8_t ticksPerBeat);
void setTimerRate(std::uint16_t divisor);
void setCountdown(std::uint16_t ticks);
// The INT 8 handler.
void timerTick();

}  // namespace fmtune
