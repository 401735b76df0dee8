// INT 10h function 09h in the graphics modes: the BIOS draws the character into display memory,
// in the colour the attribute gives, as mode 10h and mode 13h each do it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pc/machine.h"

namespace pc {
namespace {

// '*' in the 8 x 14 and the 8 x 8 font, row by row from the top.
constexpr std::array<std::uint8_t, 14> kStar14 = {0,    0,    0,    0, 0, 0x66, 0x3C,
                                                  0xFF, 0x3C, 0x66, 0, 0, 0,    0};
constexpr std::array<std::uint8_t, 8> kStar8 = {0, 0x66, 0x3C, 0xFF, 0x3C, 0x66, 0, 0};

struct Case {
  const char* name;
  std::uint8_t mode;
  std::uint8_t attribute;
};
const Case kCases[] = {
    {"10h colour 0Ah", 0x10, 0x0A},
    {"10h colour 0Ah XOR", 0x10, 0x8A},
    {"13h colour 0Ah", 0x13, 0x0A},
    {"13h colour 8Ah (all eight bits a colour)", 0x13, 0x8A},
};

// Two stars written at row 2, column 5, over a screen that held a pattern of its own: the two
// cells show them, the third keeps the pattern.
TEST(BiosGraphicsText, TheGlyphInTheAttributesColourAsEachModeDrawsIt) {
  for (const Case& c : kCases) {
    Machine m;
    m.bios().setVideoMode(c.mode);
    // Before: the right half of every byte set in every plane (10h), colour 55h (13h).
    for (int p = 0; p < Ega::kPlanes; ++p) std::fill_n(m.ega().plane(p).begin(), 28000, 0x0F);
    std::fill_n(m.vga().memory().begin(), Vga::kScreenBytes, 0x55);
    m.bios().setCursor(2, 5);
    m.bios().writeCharAttr('*', c.attribute, 2);

    for (int column = 5; column <= 7; ++column) {
      const bool written = column < 7;
      std::string where = std::string(c.name) + ", column " + std::to_string(column);
      if (c.mode == 0x10) {
        for (int p = 0; p < Ega::kPlanes; ++p) {
          const bool colourBit = (c.attribute >> p) & 1;
          for (int y = 0; y < 14; ++y) {
            const std::uint8_t star = colourBit ? kStar14[static_cast<std::size_t>(y)] : 0;
            std::uint8_t expected = 0x0F;
            if (written) expected = (c.attribute & 0x80) ? (0x0F ^ star) : star;
            EXPECT_EQ(m.ega().plane(p)[static_cast<std::size_t>((2 * 14 + y) * 80 + column)],
                      expected)
                << where << ", plane " << p << ", row " << y;
          }
        }
      } else {
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            const bool dot = (kStar8[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
            const std::uint8_t expected = !written ? 0x55 : dot ? c.attribute : 0;
            EXPECT_EQ(
                m.vga().memory()[static_cast<std::size_t>((2 * 8 + y) * 320 + column * 8 + x)],
                expected)
                << where << ", row " << y << ", dot " << x;
          }
        }
      }
    }
    // The text page keeps the cells too, as the video state reports them.
    EXPECT_EQ(m.bios().textScreen()[2 * 80 + 5], (c.attribute << 8) | '*') << c.name;
  }
}

// In mode 13h the character grid is 40 columns wide: a count runs on into the next row there.
TEST(BiosGraphicsText, Mode13hCellsRunOnAfterColumn39) {
  Machine m;
  m.bios().setVideoMode(0x13);
  m.bios().setCursor(0, 39);
  m.bios().writeCharAttr('*', 0x0C, 2);
  // Row 3 of '*' (all eight dots) in the last cell of row 0 and the first of row 1.
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(m.vga().memory()[static_cast<std::size_t>(3 * 320 + 312 + x)], 0x0C) << x;
    EXPECT_EQ(m.vga().memory()[static_cast<std::size_t>((8 + 3) * 320 + x)], 0x0C) << x;
  }
}

}  // namespace
}  // namespace pc
