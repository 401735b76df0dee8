/*
 * Rotates palette ranges on timer ticks. Starting clears the accumulators and builds a 6-bit copy
 * of the palette; each tick then adds every active range's rate, rotates the ranges that are due
 * and loads the changed span into the DAC. Ticks come from the cycling-only handler or, when none
 * is installed here, from the animation's timer handler.
 */
#include "showplay/display/cycling.h"

#include <algorithm>
#include <cstring>

#include "pc/run_state.h"
#include "showplay/display/frame_timer.h"
#include "showplay/dos/little_endian.h"

namespace showplay {

CycleRanges& currentCycleRanges() {
  return pc::RunState<CycleRanges>::get();
}

CycleRange parseCycleRange(std::span<const std::uint8_t, 8> b) {
  // Words are low byte first: 00 20 at offset 2 is a rate of 8192.
  return {static_cast<std::int16_t>(le16(b, 0)), le16(b, 2), le16(b, 4), b[6], b[7]};
}

CyclingState& cyclingState() {
  return pc::RunState<CyclingState>::get();
}

bool rangeTakesPart(const CycleRange& range) {
  // The strict comparison also keeps high - low above zero for the move length in cycleStep.
  return range.low < range.high && range.rate != 0;
}

bool anyRangeActive() {
  if (entryColours().cycleFlag == 0) return false;
  const CycleRanges& ranges = currentCycleRanges();
  return std::any_of(ranges.begin(), ranges.end(), rangeTakesPart);
}

void startCycling(bool installHandler) {
  CyclingState& state = cyclingState();
  if (state.cyclingRunning) return;
  for (CycleRange& range : currentCycleRanges()) range.accumulator = 0;
  const Palette& palette = showPalette();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    state.cyclePalette[i] = {static_cast<std::uint8_t>(palette[i].blue >> 2),
                             static_cast<std::uint8_t>(palette[i].green >> 2),
                             static_cast<std::uint8_t>(palette[i].red >> 2),
                             static_cast<std::uint8_t>(palette[i].unused >> 2)};
  }
  if (installHandler) installTimer(cycleTimerHandler);
  // Set last: a tick that arrives after the handler is hooked finds cycling off and does nothing.
  state.cyclingRunning = true;
}

void stopCycling() {
  CyclingState& state = cyclingState();
  if (!state.cyclingRunning) return;
  // Runs even if startCycling installed no handler, so an animation's handler comes off INT 8 too.
  removeTimer();
  state.cyclingRunning = false;
}

void cycleStep() {
  CyclingState& state = cyclingState();
  if (!state.cyclingRunning) return;
  // Above any 8-bit bound, so the first range that steps replaces it.
  int lowest = 10000;
  int highest = 0;
  bool changed = false;
  for (CycleRange& range : currentCycleRanges()) {
    if (!rangeTakesPart(range)) continue;
    range.accumulator = static_cast<std::int16_t>(range.accumulator + range.rate);
    if (range.accumulator < 16384) continue;
    changed = true;
    // The remainder carries over to keep the average rate: at 10000 a tick, the second tick
    // reaches 20000, steps and leaves 3616.
    range.accumulator = static_cast<std::int16_t>(range.accumulator - 16384);
    lowest = std::min<int>(lowest, range.low);
    highest = std::max<int>(highest, range.high);
    PaletteEntry* first = &state.cyclePalette[range.low];
    std::size_t moved = static_cast<std::size_t>(range.high - range.low) * sizeof(PaletteEntry);
    // With entries A B C D, reverse gives B C D A and forward gives D A B C. The entry that
    // memmove overwrites is kept first.
    if ((range.flags & 2) != 0) {
      PaletteEntry kept = state.cyclePalette[range.low];
      std::memmove(first, first + 1, moved);
      state.cyclePalette[range.high] = kept;
    } else {
      PaletteEntry kept = state.cyclePalette[range.high];
      std::memmove(first + 1, first, moved);
      state.cyclePalette[range.low] = kept;
    }
  }
  if (changed) {
    // One span covers all that moved: steps in 10-20 and 200-210 load 10 to 210, the entries
    // between unchanged.
    loadPaletteSpan(state.cyclePalette, static_cast<std::uint8_t>(lowest),
                    static_cast<std::uint8_t>(highest));
  }
}

}  // namespace showplay
