/*
 * Draws a copy of the BIOS text page into a buffer of pixels. The adapter decides the cell size,
 * the font's height, the cursor's rows and whether attributes mean colours or monochrome looks.
 * The blink phase is worked out from a frame number apart from the drawing, so the same screen and
 * phase give the same pixels.
 */
#include "host/text_screen.h"

#include <algorithm>
#include <cstddef>

#include "host/realtime_screen.h"
#include "pc/font.h"

namespace host {

TextScreen textScreenOf(const pc::Bios& bios) {
  return {bios.textScreen(), bios.cursorRow(), bios.cursorColumn(), bios.adapter()};
}

TextGeometry textGeometryOf(pc::Adapter adapter) {
  switch (adapter) {
    case pc::Adapter::VgaColour:
      return {9, 16, 13, 14};
    case pc::Adapter::Mcga:
      return {8, 16, 13, 14};
    case pc::Adapter::Ega:
      return {8, 14, 11, 12};
    case pc::Adapter::Cga:
      return {8, 8, 6, 7};
    case pc::Adapter::Mda:
      return {9, 14, 11, 12};
  }
  // Reached only by a value outside the enumeration, which gets the CGA's cells.
  return {8, 8, 6, 7};
}

// Frame 20, for example, has the cursor on (20 / 8 = 2, even) and blinking characters hidden (20 /
// 16 = 1, odd).
BlinkPhase blinkPhaseAt(std::int64_t frame) {
  return {(frame / 8) % 2 == 0, (frame / 16) % 2 == 0};
}

// Bits 4, 2 and 1 give red, green and blue AAh each, and bit 8 adds 55h to all three: 12 is FF,
// 55, 55. Higher bits of the index are dropped.
std::uint32_t textColour(int index) {
  index &= 0x0F;
  auto level = [&](int bit) {
    return static_cast<std::uint8_t>(((index & bit) ? 0xAA : 0) + ((index & 8) ? 0x55 : 0));
  };
  // Colour 6 would be AA, AA, 00; the lower green makes it brown. Colour 14 keeps its full green.
  std::uint8_t green = index == 6 ? 0x55 : level(2);
  return argb(level(4), green, level(1));
}

namespace {

struct CellLook {
  std::uint32_t foreground;
  std::uint32_t background;
  bool underline = false;
};

CellLook colourLook(std::uint8_t attribute) {
  return {textColour(attribute & 0x0F), textColour((attribute >> 4) & 0x07)};
}

// The monochrome display: what the MDA makes of an attribute.
CellLook monochromeLook(std::uint8_t attribute) {
  constexpr std::uint32_t kBlack = argb(0, 0, 0);
  const std::uint32_t lit = (attribute & 0x08) ? argb(0x55, 0xFF, 0x55) : argb(0x00, 0xAA, 0x00);
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  // Must come before the test for foreground 0 alone, which would turn reversed text into black on
  // black.
  if (foreground == 0 && background == 7) return {kBlack, argb(0x00, 0xAA, 0x00)};
  if (foreground == 0) return {kBlack, kBlack};
  return {lit, kBlack, foreground == 1 && background == 0};
}

}  // namespace

void drawTextScreen(const TextScreen& screen, BlinkPhase phase, std::span<std::uint32_t> out) {
  const TextGeometry g = textGeometryOf(screen.adapter);
  const int width = g.width();
  // Rows are packed `width` pixels apart, so a larger buffer is filled only at its start.
  if (out.size() < static_cast<std::size_t>(width) * g.height()) return;
  const bool monochrome = screen.adapter == pc::Adapter::Mda;
  // The 8 x 16 font has the VGA's and MCGA's cells; 14 rows the EGA's and MDA's.
  const int fontRows = g.cellHeight;
  for (int row = 0; row < pc::Bios::kTextRows; ++row) {
    for (int column = 0; column < pc::Bios::kTextColumns; ++column) {
      const std::uint16_t cell =
          screen.cells[static_cast<std::size_t>(row * pc::Bios::kTextColumns + column)];
      const auto character = static_cast<std::uint8_t>(cell);
      const auto attribute = static_cast<std::uint8_t>(cell >> 8);
      const CellLook look = monochrome ? monochromeLook(attribute) : colourLook(attribute);
      // Hiding clears the glyph and its underline, but the background and the cursor are still
      // drawn.
      const bool hidden = (attribute & 0x80) != 0 && !phase.charactersOn;
      const bool cursorHere =
          phase.cursorOn && row == screen.cursorRow && column == screen.cursorColumn;
      const bool lineDrawing = character >= 0xC0 && character <= 0xDF;
      const std::span<const std::uint8_t> glyph = pc::glyphRows(fontRows, character);
      for (int y = 0; y < g.cellHeight; ++y) {
        // Nine dots, bit 8 the leftmost; an eight-dot cell shows the first eight.
        unsigned dots =
            hidden ? 0u : static_cast<unsigned>(glyph[static_cast<std::size_t>(y)]) << 1;
        // The shift left bit 0 empty, so the eighth dot is copied into it: a glyph row FFh becomes
        // 1FEh, then 1FFh. Eight-dot cells never read bit 0.
        if (!hidden && lineDrawing) dots |= (dots >> 1) & 1u;
        if (!hidden && look.underline && y == g.cellHeight - 1) dots = 0x1FF;
        // Comes last and ignores `hidden`, so the cursor shows over a blinked-out character, in
        // the cell's foreground colour.
        if (cursorHere && y >= g.cursorFirst && y <= g.cursorLast) dots = 0x1FF;
        std::uint32_t* line =
            &out[static_cast<std::size_t>((row * g.cellHeight + y) * width + column * g.cellWidth)];
        for (int x = 0; x < g.cellWidth; ++x)
          line[x] = (dots & (0x100u >> x)) ? look.foreground : look.background;
      }
    }
  }
}

}  // namespace host
