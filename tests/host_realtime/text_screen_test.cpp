// Text modes as each adapter shows them: cells, fonts, the ninth column, blinking and the cursor.
#include "host/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

TEST(TextScreen, TextColoursAreTheCgaSixteen) {
  const std::uint32_t expected[16] = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,
                                      0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
                                      0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                                      0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(textColour(i), expected[i]) << i;
}

// Each adapter's cells. 'A' (1Eh: yellow on blue) at the top left; the box-drawing bar C4h
// beside it; a blinking 'A' (CFh) in the last cell; the cursor on a blank at row 10, column 10.
// The rows checked, as the fonts draw them: the bar of 'A' is "#######." (row 7 of the 14- and
// 16-row fonts, row 3 of the 8-row one), C4h's line "########" (row 7, or row 4).
struct AdapterCase {
  const char* name;
  pc::Adapter adapter;
  int width, height, cellWidth, cellHeight;
  int barRow, lineRow, cursorFirst, cursorLast;
  std::uint32_t yellow, blue, white, grey;  // 1Eh's colours, CFh's foreground, 07h's
};
const AdapterCase kAdapters[] = {
    {"VGA", pc::Adapter::VgaColour, 720, 400, 9, 16, 7, 7, 13, 14, 0xFFFFFF55, 0xFF0000AA,
     0xFFFFFFFF, 0xFFAAAAAA},
    {"MCGA", pc::Adapter::Mcga, 640, 400, 8, 16, 7, 7, 13, 14, 0xFFFFFF55, 0xFF0000AA, 0xFFFFFFFF,
     0xFFAAAAAA},
    {"EGA", pc::Adapter::Ega, 640, 350, 8, 14, 7, 7, 11, 12, 0xFFFFFF55, 0xFF0000AA, 0xFFFFFFFF,
     0xFFAAAAAA},
    {"CGA", pc::Adapter::Cga, 640, 200, 8, 8, 3, 4, 6, 7, 0xFFFFFF55, 0xFF0000AA, 0xFFFFFFFF,
     0xFFAAAAAA},
    // Monochrome: intense green on black for both, normal green for 07h.
    {"MDA", pc::Adapter::Mda, 720, 350, 9, 14, 7, 7, 11, 12, 0xFF55FF55, 0xFF000000, 0xFF55FF55,
     0xFF00AA00},
};

TEST(TextScreen, EachAdapterShowsItsCells) {
  for (const AdapterCase& c : kAdapters) {
    TextScreen screen;
    screen.cells.fill(0x0720);
    screen.cells[0] = 0x1E00 | 'A';
    screen.cells[1] = 0x1EC4;
    screen.cells[80 * 24 + 79] = 0xCF00 | 'A';
    screen.cursorRow = 10;
    screen.cursorColumn = 10;
    screen.adapter = c.adapter;
    const TextGeometry g = textGeometryOf(c.adapter);
    ASSERT_EQ(g.width(), c.width) << c.name;
    ASSERT_EQ(g.height(), c.height) << c.name;
    for (bool on : {true, false}) {
      std::vector<std::uint32_t> out(static_cast<std::size_t>(c.width) * c.height, 0x12345678);
      drawTextScreen(screen, {on, on}, out);
      const std::string name = std::string(c.name) + (on ? ", shown" : ", hidden");
      auto at = [&](int column, int row, int x, int y) {
        return out[static_cast<std::size_t>((row * c.cellHeight + y) * c.width +
                                            column * c.cellWidth + x)];
      };
      for (int x = 0; x < c.cellWidth; ++x) {
        // "#######." then the ninth column, background: 'A' is no line-drawing character.
        EXPECT_EQ(at(0, 0, x, c.barRow), x < 7 ? c.yellow : c.blue) << name << ", 'A' dot " << x;
        // The line runs on through the ninth column.
        EXPECT_EQ(at(1, 0, x, c.lineRow), c.yellow) << name << ", C4h dot " << x;
        // The blinking 'A', gone while hidden (CFh's background is red, black on the MDA).
        const std::uint32_t background = c.adapter == pc::Adapter::Mda ? 0xFF000000 : 0xFFAA0000;
        EXPECT_EQ(at(79, 24, x, c.barRow), on && x < 7 ? c.white : background)
            << name << ", blinking 'A' dot " << x;
        // The cursor's rows in the cell's foreground, the row above them in its background.
        for (int y = c.cursorFirst; y <= c.cursorLast; ++y)
          EXPECT_EQ(at(10, 10, x, y), on ? c.grey : 0xFF000000) << name << ", cursor row " << y;
        EXPECT_EQ(at(10, 10, x, c.cursorFirst - 1), 0xFF000000u) << name;
      }
      for (std::uint32_t p : out) ASSERT_NE(p, 0x12345678u) << name << ": a dot left unpainted";
    }
  }
}

// What the monochrome display makes of an attribute, on the left dot of the cell's last row and
// on a dot of the background.
TEST(TextScreen, TheMonochromeDisplaysAttributes) {
  struct Case {
    std::uint8_t attribute;
    const char* meaning;
    std::uint32_t lastRow, background;
  };
  const Case cases[] = {
      {0x07, "normal", 0xFF000000, 0xFF000000},
      {0x01, "underlined", 0xFF00AA00, 0xFF000000},
      {0x09, "underlined, intense", 0xFF55FF55, 0xFF000000},
      {0x70, "reversed", 0xFF00AA00, 0xFF00AA00},
      {0x00, "not shown", 0xFF000000, 0xFF000000},
  };
  for (const Case& c : cases) {
    TextScreen screen;
    screen.cells.fill(static_cast<std::uint16_t>(c.attribute << 8 | ' '));
    screen.cursorRow = 30;  // off the screen
    screen.adapter = pc::Adapter::Mda;
    std::vector<std::uint32_t> out(720 * 350);
    drawTextScreen(screen, {}, out);
    EXPECT_EQ(out[13 * 720], c.lastRow) << c.meaning;
    EXPECT_EQ(out[5 * 720 + 4], c.background) << c.meaning;
  }
}

}  // namespace
}  // namespace host
