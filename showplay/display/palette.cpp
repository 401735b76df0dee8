#include "showplay/display/palette.h"

#include "pc/machine.h"
#include "showplay/anim/playback.h"

namespace showplay {

namespace {

constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;

void waitForRetrace(pc::Machine& m) {
  while ((m.in(kInputStatus)&8) == 0) {
  }
}

}  // namespace

Palette& showPalette() {
  static Palette palette{};
  return palette;
}

const Palette& blackPalette() {
  static const Palette black{};
  return black;
}

void loadPalette(const Palette& palette) {
  pc::Machine& m = pc::machine();
  m.disableInterrupts();
  if (!frameTimerRunning()) waitForRetrace(m);
  m.out(kDacWriteIndex, 0);
  for (const PaletteEntry& entry : palette) {
    m.out(kDacData, entry.red >> 2);
    m.out(kDacData, entry.green >> 2);
    m.out(kDacData, entry.blue >> 2);
  }
  m.enableInterrupts();
}

void loadPaletteSpan(const Palette& sixBitCopy, std::uint8_t first, std::uint8_t last) {
  pc::Machine& m = pc::machine();
  m.disableInterrupts();
  if (!frameTimerRunning()) waitForRetrace(m);
  m.out(kDacWriteIndex, first);
  for (int i = first; i <= last; ++i) {
    const PaletteEntry& entry = sixBitCopy[static_cast<std::size_t>(i)];
    // The DAC keeps the low 6 bits of each write.
    m.out(kDacData, entry.red);
    m.out(kDacData, entry.green);
    m.out(kDacData, entry.blue);
  }
  m.enableInterrupts();
}

}  // namespace showplay
