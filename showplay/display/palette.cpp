/*
 * Holds the show's palette and colour flags and writes colours to the DAC. Both loads set the
 * start index once and then send red, green and blue for each entry, relying on the DAC to advance
 * by itself; interrupts stay off so that no other load can move the index midway.
 */
#include "showplay/display/palette.h"

#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/run_state.h"
#include "showplay/display/frame_timer.h"

namespace showplay {

namespace {

void waitForRetrace(pc::Machine& m) {
  // Returns at once if the retrace is already under way.
  while ((m.in(pc::port::kInputStatus)&pc::port::kStatusRetrace) == 0) {
  }
}

}  // namespace

Palette& showPalette() {
  return pc::RunState<Palette>::get();
}

EntryColours& entryColours() {
  return pc::RunState<EntryColours>::get();
}

const Palette& blackPalette() {
  static const Palette black{};
  return black;
}

void loadPalette(const Palette& palette) {
  pc::Machine& m = pc::machine();
  m.disableInterrupts();
  if (!frameTimerRunning()) waitForRetrace(m);
  m.out(pc::port::kDacWriteIndex, 0);
  for (const PaletteEntry& entry : palette) {
    // Entries store blue first, but the DAC takes red first; 255 becomes 63.
    m.out(pc::port::kDacData, entry.red >> 2);
    m.out(pc::port::kDacData, entry.green >> 2);
    m.out(pc::port::kDacData, entry.blue >> 2);
  }
  m.enableInterrupts();
}

void loadPaletteSpan(const Palette& sixBitCopy, std::uint8_t first, std::uint8_t last) {
  pc::Machine& m = pc::machine();
  m.disableInterrupts();
  if (!frameTimerRunning()) waitForRetrace(m);
  m.out(pc::port::kDacWriteIndex, first);
  // An int counter, because an 8-bit one would wrap at last = 255 and never end.
  for (int i = first; i <= last; ++i) {
    const PaletteEntry& entry = sixBitCopy[static_cast<std::size_t>(i)];
    // The DAC keeps the low 6 bits of each write.
    m.out(pc::port::kDacData, entry.red);
    m.out(pc::port::kDacData, entry.green);
    m.out(pc::port::kDacData, entry.blue);
  }
  m.enableInterrupts();
}

}  // namespace showplay
