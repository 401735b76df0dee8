#pragma once
// Colour cycling: palette ranges rotated one entry at a time, each at its own rate, from the
// timer interrupt.
#include <array>
#include <cstdint>
#include <span>

#include "showplay/display/palette.h"

namespace showplay {

// 8 bytes, the same in memory and in the animation file's cycling block (little-endian).
struct CycleRange {
  std::int16_t accumulator = 0;
  std::uint16_t rate = 0;   // added to accumulator once per timer tick; 16384 = one step a tick
  std::uint16_t flags = 0;  // bit value 2: reverse
  std::uint8_t low = 0;
  std::uint8_t high = 0;
};

inline constexpr std::size_t cycleRangeCount = 16;
using CycleRanges = std::array<CycleRange, cycleRangeCount>;

// The 16 current ranges, from the animation file or the picture on screen.
CycleRanges& currentCycleRanges();
CycleRange parseCycleRange(std::span<const std::uint8_t, 8> bytes);

struct CyclingState {
  bool cyclingRunning = false;
  // The show's palette with every component already divided by 4 for the DAC: cycling rotates
  // this copy, never the palette itself.
  Palette cyclePalette{};
};
CyclingState& cyclingState();

// A range takes part when its bounds differ and its rate is not 0. A range whose low bound lies
// above its high one is left out: it names no entries to rotate.
bool rangeTakesPart(const CycleRange& range);
// The current entry allows cycling and at least one range takes part.
bool anyRangeActive();

// Starts cycling (nothing when it runs): accumulators cleared, the DAC copy built, and with
// `installHandler` the cycling-only timer handler hooked.
void startCycling(bool installHandler);
// Stops cycling and gives the timer back; nothing when it is off.
void stopCycling();
// One timer tick of cycling: every range that steps rotates, then one DAC load covers them all.
void cycleStep();

}  // namespace showplay
