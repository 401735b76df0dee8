// What the window shows, as pixel arithmetic: DAC colours and the 4:3 letterbox.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "host/realtime_screen.h"

namespace host {
namespace {

TEST(RealtimeScreen, DacEntriesAsColours) {
  // Every 6-bit level in each component, against (v x 255 + 31) / 63.
  std::array<std::uint8_t, pc::Vga::kDacBytes> dac{};
  for (int i = 0; i < 64; ++i) {
    dac[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(i);
    dac[static_cast<std::size_t>(i + 64) * 3 + 1] = static_cast<std::uint8_t>(i);
    dac[static_cast<std::size_t>(i + 128) * 3 + 2] = static_cast<std::uint8_t>(i);
  }
  dac[255 * 3] = 63;
  dac[255 * 3 + 1] = 31;
  dac[255 * 3 + 2] = 1;
  auto palette = paletteFromDac(dac);
  for (int v = 0; v < 64; ++v) {
    auto expected = static_cast<std::uint32_t>((v * 255 + 31) / 63);
    EXPECT_EQ(palette[static_cast<std::size_t>(v)], 0xFF000000u | expected << 16) << v;
    EXPECT_EQ(palette[static_cast<std::size_t>(v + 64)], 0xFF000000u | expected << 8) << v;
    EXPECT_EQ(palette[static_cast<std::size_t>(v + 128)], 0xFF000000u | expected) << v;
  }
  EXPECT_EQ(palette[255], 0xFFFF7D04u);  // 63, 31, 1 -> 255, 125, 4

  std::vector<std::uint8_t> pixels = {0, 63, 255, 127};
  std::vector<std::uint32_t> out(4);
  indexedToArgb(pixels, palette, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0xFF000000u, 0xFFFF0000u, 0xFFFF7D04u, 0xFF00FF00u}));
}

TEST(RealtimeScreen, EgaColoursAreTheEnhancedDisplaysSixtyFour) {
  // Bits 2, 1, 0 are red, green and blue at two thirds; bits 5, 4, 3 add a third each.
  struct Case {
    std::uint8_t colour;
    std::uint32_t argb;
  };
  const Case cases[] = {{0x00, 0xFF000000u}, {0x01, 0xFF0000AAu}, {0x02, 0xFF00AA00u},
                        {0x04, 0xFFAA0000u}, {0x08, 0xFF000055u}, {0x10, 0xFF005500u},
                        {0x20, 0xFF550000u}, {0x14, 0xFFAA5500u}, {0x3F, 0xFFFFFFFFu},
                        {0x7F, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> colours = {c.colour};
    std::vector<std::uint32_t> out(1);
    egaColoursToArgb(colours, out);
    EXPECT_EQ(out[0], c.argb) << int{c.colour};
  }
}

TEST(RealtimeScreen, NearestScalingTakesThePixelUnderEachCentre) {
  // A 3 x 2 picture into a 7 x 5 area at (1, 1) of an output 9 wide: columns 0 0 1 1 1 2 2
  // (centres 0.5/7*3 ...), rows 0 0 1 1 1; the border stays as it was.
  const std::vector<std::uint32_t> picture = {1, 2, 3, 4, 5, 6};
  std::vector<std::uint32_t> out(9 * 7, 9);
  scaleNearest(picture, 3, 2, out, 9, Rect{1, 1, 7, 5});
  const std::vector<std::uint32_t> expected = {
      9, 9, 9, 9, 9, 9, 9, 9, 9,  //
      9, 1, 1, 2, 2, 2, 3, 3, 9,  //
      9, 1, 1, 2, 2, 2, 3, 3, 9,  //
      9, 4, 4, 5, 5, 5, 6, 6, 9,  //
      9, 4, 4, 5, 5, 5, 6, 6, 9,  //
      9, 4, 4, 5, 5, 5, 6, 6, 9,  //
      9, 9, 9, 9, 9, 9, 9, 9, 9,
  };
  EXPECT_EQ(out, expected);
  // 320 x 200 to 960 x 720: pixel (x, y) covers columns 3x..3x+2 and the rows whose centres
  // fall in it.
  std::vector<std::uint32_t> screen(320 * 200);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint32_t>(i);
  std::vector<std::uint32_t> window(960 * 720);
  scaleNearest(screen, 320, 200, window, 960, Rect{0, 0, 960, 720});
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 960; ++x) {
      const auto wanted = static_cast<std::uint32_t>((y * 10 + 5) / 36 * 320 + x / 3);
      ASSERT_EQ(window[static_cast<std::size_t>(y * 960 + x)], wanted) << x << ", " << y;
    }
  }
}

TEST(RealtimeScreen, LetterboxKeepsFourByThree) {
  struct Case {
    int width, height;
    Rect expected;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},  // the default window
      {320, 240, {0, 0, 320, 240}},
      {1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
      {800, 1000, {0, 200, 800, 600}},     // tall: bars above and below
      {1001, 750, {0, 0, 1000, 750}},      // an odd pixel: rounded down, centred
      {1, 1, {0, 0, 1, 0}},
      {0, 720, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(letterbox(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace host
