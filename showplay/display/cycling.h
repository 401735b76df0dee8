#pragma once
// Colour cycling of palette ranges.
#include <array>
#include <cstdint>
#include <span>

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
};
CyclingState& cyclingState();

// Stops cycling and removes its own timer handler if it has one; nothing when it is off.
void stopCycling();

}  // namespace showplay
