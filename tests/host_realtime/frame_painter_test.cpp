// The window's picture, kept and painted a change at a time: whatever the order of images, the
// canvas always equals the image painted whole into a fresh one, and only the rows that changed
// are painted again.
#include "host/frame_painter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/ega.h"

namespace host {
namespace {

// One image of the screen, with its own memory.
struct Screen {
  std::uint8_t mode = 0x13;
  std::vector<std::uint8_t> pixels;
  std::array<std::uint8_t, pc::Vga::kDacBytes> dac{};
  TextScreen text{};
  int width = 320, height = 200;

  pc::DisplayedImage image() const { return {0, 0, mode, pixels, dac, width, height}; }
};

Screen graphics() {
  Screen s;
  s.pixels.resize(pc::Vga::kScreenBytes);
  for (std::size_t i = 0; i < s.pixels.size(); ++i)
    s.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  for (std::size_t i = 0; i < s.dac.size(); ++i) s.dac[i] = static_cast<std::uint8_t>(i % 64);
  return s;
}

Screen ega() {
  Screen s;
  s.mode = 0x10;
  s.width = pc::Ega::kWidth;
  s.height = pc::Ega::kHeight;
  s.pixels.resize(pc::Ega::kPixels);
  for (std::size_t i = 0; i < s.pixels.size(); ++i)
    s.pixels[i] = static_cast<std::uint8_t>((i / 3 + i / 640) & 0x3F);
  return s;
}

Screen textPage() {
  Screen s;
  s.mode = 0x03;
  for (std::size_t i = 0; i < s.text.cells.size(); ++i)
    s.text.cells[i] = static_cast<std::uint16_t>(0x1700 | ('A' + i % 26));
  return s;
}

// Pixel memory with a pitch wider than its rows, the unused ends marked.
struct Memory {
  static constexpr std::uint32_t kUntouched = 0xDEADBEEF;
  Memory(int width, int height, int pitch)
      : pixels(static_cast<std::size_t>(pitch) * height, kUntouched),
        canvas{pixels.data(), width, height, pitch} {}
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * canvas.pitch + x];
  }
  std::vector<std::uint32_t> pixels;
  Canvas canvas;
};

// The first pixel of the canvas in which `a` and `b` differ, or "".
std::string difference(const Memory& a, const Memory& b) {
  for (int y = 0; y < a.canvas.height; ++y) {
    for (int x = 0; x < a.canvas.width; ++x) {
      if (a.at(x, y) != b.at(x, y)) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d): %08X, not %08X", x, y, a.at(x, y), b.at(x, y));
        return text;
      }
    }
  }
  return "";
}

// `screen` painted whole by a painter that has seen nothing else.
Memory paintedWhole(const Screen& screen, int width, int height, int pitch) {
  Memory memory(width, height, pitch);
  FramePainter fresh;
  fresh.take(screen.image(), screen.text);
  fresh.paint(memory.canvas);
  return memory;
}

TEST(FramePainter, EachImageIsPaintedAsAFreshPainterPaintsItOnlyItsChangedRowsAgain) {
  struct Step {
    const char* what;
    Screen screen;
    bool changed;
    Rows painted;  // of the 960 x 720 canvas
  };
  Screen base = graphics();
  Screen row50 = base;
  row50.pixels[50 * 320 + 7] ^= 0xFF;
  // Picture row 50 is shown by the canvas rows whose centres fall in it: (2y + 1) x 200 / 1440
  // is 50 for y = 180 to 183.
  Screen recoloured = row50;
  recoloured.dac[3 * 200] = 63 - recoloured.dac[3 * 200];
  Screen egaRow = ega();
  egaRow.pixels[349 * 640] ^= 1;  // the last row: (2y + 1) x 350 / 1440 is 349 for y = 718, 719
  Screen cell = textPage();
  cell.text.cells[3 * 80 + 10] =
      0x1700 | '#';  // text row 3: picture rows 48 to 63, canvas 86 to 114
  Screen other;
  other.mode = 0x12;
  const std::vector<Step> steps = {
      {"first image", base, true, {0, 720}},
      {"the same again", base, false, {}},
      {"one pixel of row 50", row50, true, {180, 184}},
      {"one colour changed", recoloured, true, {0, 720}},
      {"mode 10h", ega(), true, {0, 720}},
      {"its last row", egaRow, true, {718, 720}},
      {"the text page", textPage(), true, {0, 720}},
      {"one cell of row 3", cell, true, {86, 115}},
      {"a mode not drawn", other, true, {0, 720}},
      {"the same again, black", other, false, {}},
      {"mode 13h again", base, true, {0, 720}},
  };
  FramePainter painter;
  Memory memory(960, 720, 1000);
  for (const Step& step : steps) {
    EXPECT_EQ(painter.take(step.screen.image(), step.screen.text), step.changed) << step.what;
    EXPECT_EQ(painter.paint(memory.canvas), step.painted) << step.what;
    EXPECT_EQ(difference(memory, paintedWhole(step.screen, 960, 720, 1000)), "") << step.what;
    EXPECT_NE(memory.at(0, 0), Memory::kUntouched) << step.what;
    EXPECT_EQ(memory.pixels[960], Memory::kUntouched) << "beyond the row: " << step.what;
  }
}

TEST(FramePainter, BarsArePaintedOnlyWhenTheCanvasIsNewOrAskedForWhole) {
  // 1000 x 720: the 4:3 picture is 960 wide, with bars of 20 left and right.
  const Screen base = graphics();
  FramePainter painter;
  Memory memory(1000, 720, 1000);
  painter.take(base.image(), base.text);
  EXPECT_EQ(painter.paint(memory.canvas), (Rows{0, 720}));
  EXPECT_EQ(memory.at(0, 0), 0u);
  EXPECT_EQ(memory.at(999, 719), 0u);
  EXPECT_EQ(difference(memory, paintedWhole(base, 1000, 720, 1000)), "");

  memory.pixels[5] = 7;  // in the left bar
  Screen next = base;
  for (int x = 0; x < 320; ++x) next.pixels[static_cast<std::size_t>(x)] ^= 1;
  painter.take(next.image(), next.text);
  painter.paint(memory.canvas);
  EXPECT_EQ(memory.at(5, 0), 7u) << "the bars are not filled again for a new image";
  EXPECT_EQ(memory.at(20, 0), paintedWhole(next, 1000, 720, 1000).at(20, 0));

  EXPECT_EQ(painter.paint(memory.canvas, true), (Rows{0, 720}));
  EXPECT_EQ(memory.at(5, 0), 0u);

  // Another canvas (a resized window) is painted whole without asking.
  Memory bigger(1280, 1024, 1280);
  EXPECT_EQ(painter.paint(bigger.canvas), (Rows{0, 1024}));
  EXPECT_EQ(difference(bigger, paintedWhole(next, 1280, 1024, 1280)), "");
}

TEST(FramePainter, AnUploaderIsToldThePictureRowsChangedSinceItLastAsked) {
  Screen screen = graphics();
  FramePainter painter;
  painter.take(screen.image(), screen.text);
  EXPECT_EQ(painter.takeChangedRows(), (Rows{0, 200}));
  EXPECT_EQ(painter.takeChangedRows(), Rows{});
  screen.pixels[10 * 320] ^= 1;
  painter.take(screen.image(), screen.text);
  screen.pixels[40 * 320 + 319] ^= 1;
  painter.take(screen.image(), screen.text);
  EXPECT_EQ(painter.takeChangedRows(), (Rows{10, 41}));
  // The picture itself, as the DAC shows it.
  const auto palette = paletteFromDac(screen.dac);
  ASSERT_EQ(painter.picture().size(), 320u * 200u);
  EXPECT_EQ(painter.picture()[40 * 320 + 319], palette[screen.pixels[40 * 320 + 319]]);
}

}  // namespace
}  // namespace host
