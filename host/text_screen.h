#pragma once
// A text mode as each display adapter shows it: the BIOS text page (80 x 25 cells of character
// and attribute) drawn with the character generator's fonts (pc/font.h) in the adapter's cells,
// with blinking characters and the cursor. Plain pixel work, shared by the window, the web page
// and the snapshots.
//
// | adapter | cell   | screen    | font  | cursor rows |
// | VGA     | 9 x 16 | 720 x 400 | 8x16  | 13-14       |
// | MCGA    | 8 x 16 | 640 x 400 | 8x16  | 13-14       |
// | EGA     | 8 x 14 | 640 x 350 | 8x14  | 11-12       |
// | CGA     | 8 x 8  | 640 x 200 | 8x8   | 6-7         |
// | MDA     | 9 x 14 | 720 x 350 | 8x14  | 11-12       |
// In a nine-dot cell the ninth column repeats the eighth for the line-drawing characters C0h-DFh
// and is background for all others. All of them are shown at 4:3.
#include <array>
#include <cstdint>
#include <span>

#include "pc/bios.h"

namespace host {

using TextPage = std::array<std::uint16_t, pc::Bios::kTextColumns * pc::Bios::kTextRows>;

// What a text mode shows, as the BIOS holds it.
struct TextScreen {
  TextPage cells{};
  int cursorRow = 0;
  int cursorColumn = 0;
  pc::Adapter adapter = pc::Adapter::VgaColour;
  bool operator==(const TextScreen&) const = default;
};
TextScreen textScreenOf(const pc::Bios& bios);

struct TextGeometry {
  int cellWidth = 0;
  int cellHeight = 0;
  int cursorFirst = 0;  // the cell rows the cursor covers
  int cursorLast = 0;
  int width() const { return cellWidth * pc::Bios::kTextColumns; }
  int height() const { return cellHeight * pc::Bios::kTextRows; }
};
TextGeometry textGeometryOf(pc::Adapter adapter);

// The adapters count blinking in displayed frames: the cursor is on for 8 frames and off for 8,
// characters whose attribute has bit 7 (blink) are shown for 16 and hidden for 16, both from
// frame 0 on.
struct BlinkPhase {
  bool cursorOn = true;
  bool charactersOn = true;
  bool operator==(const BlinkPhase&) const = default;
};
BlinkPhase blinkPhaseAt(std::int64_t frame);

// The 16 colours of a text attribute on a colour adapter (foreground in the low nibble,
// background in bits 4-6, bit 7 blink): the CGA colours, dark yellow as brown.
std::uint32_t textColour(int index);

// The screen into `out`, width() x height() of the screen's geometry (nothing when smaller). On
// the MDA an attribute is black, normal or intense green, reversed (70h) or underlined
// (foreground 1: the cell's last row lit).
void drawTextScreen(const TextScreen& screen, BlinkPhase phase, std::span<std::uint32_t> out);

}  // namespace host
