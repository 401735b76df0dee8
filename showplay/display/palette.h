#pragma once
// The show's palette buffer and the two ways of loading the DAC.
#include <array>
#include <cstdint>
#include <span>

namespace showplay {

// One palette entry as the files and the palette buffer hold it: blue, green, red, unused, with
// 8-bit components.
struct PaletteEntry {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t unused = 0;
};
static_assert(sizeof(PaletteEntry) == 4);

using Palette = std::array<PaletteEntry, 256>;

// The palette buffer's bytes, as files are read into it.
inline std::span<std::uint8_t, 1024> paletteBytes(Palette& palette) {
  return std::span<std::uint8_t, 1024>(reinterpret_cast<std::uint8_t*>(palette.data()), 1024);
}

// The show's one palette buffer.
Palette& showPalette();

// How the entry being played asks for its colours: the display blanked while its first image is
// drawn, its colour ranges cycled.
struct EntryColours {
  std::uint8_t blankFlag = 0;
  std::uint8_t cycleFlag = 0;
};
EntryColours& entryColours();
// An all-black palette, loaded to blank the display while a new image is drawn.
const Palette& blackPalette();

// Both loads run with interrupts off to the last write and start in the vertical retrace, except
// while the frame timer runs. Then they are made from its interrupt (the frame step and the
// cycling steps), at a moment the timer has chosen, and load at once: a wait there would hold the
// timer's next interrupt back past the retrace it is locked to, and its schedule would not
// recover.

// All 256 DAC registers from a palette with 8-bit components (each divided by 4).
void loadPalette(const Palette& palette);

// DAC registers first..last from a copy that already holds 6-bit components.
void loadPaletteSpan(const Palette& sixBitCopy, std::uint8_t first, std::uint8_t last);

}  // namespace showplay
