// The page writer against the page loader: a page written by formats/ and loaded by the built
// program is on the EGA screen pixel for pixel, in the palette file's colours.
#include "formats/page_writer.h"

#include <gtest/gtest.h>

#include "formats/file_output.h"
#include "pc/ega.h"
#include "tests/pageload/pageload_fixture.h"
#include "tests/support/headless_run.h"
#include "tests/support/png_read.h"

namespace {

// Writes a page and its palette with the formats library, runs a built loader on them in a
// temporary folder, and compares the loader's PNG snapshot with the source pixels mapped through
// the palette registers. The files have to be in the folder, under the names PUT13.DAT and
// PUT3.COL, before the program starts. The second test checks the palette bytes alone and runs no
// program.
TEST(PageWriter, APageWrittenIsThePageLoaded) {
  formats::Page page;
  for (int y = 0; y < formats::kPageHeight; ++y) {
    for (int x = 0; x < formats::kPageWidth; ++x) {
      // Mixing x, y and x ^ y gives neighbouring rows and columns different values, so a shifted
      // row or swapped plane shows. At x = 5, y = 7 the sum is 15 + 1 + 2 = 18, which the mask
      // makes 2.
      page.pixels[static_cast<std::size_t>(y * formats::kPageWidth + x)] =
          static_cast<std::uint8_t>((x * 3 + y / 7 + (x ^ y)) & 15);
    }
  }
  // Entry 6 and entries 8 to 15 differ from their own index, so the palette has to be applied: a
  // pixel of value 8 must show as colour 56.
  const std::array<std::uint8_t, 16> registers = {0,  1,  2,  3,  4,  5,  20, 7,
                                                  56, 57, 58, 59, 60, 61, 62, 63};
  pageload_test::TempFolder folder("writer");
  ASSERT_TRUE(formats::writeFileBytes(folder.path() / "PUT13.DAT", formats::buildPageData(page)));
  ASSERT_TRUE(formats::writeFileBytes(folder.path() / "PUT3.COL",
                                      formats::buildPagePalette(registers, 0x41)));
  const auto result =
      kit_testing::runHeadless(kit_testing::builtProgram("pageload/pageload13"), folder.path(),
                               {"--video-mode", "10", "--snapshot", "end:page.png"}, {});
  EXPECT_EQ(result.status, 15);
  int width = 0, height = 0;
  const std::vector<std::uint8_t> rgb =
      kit_testing::readPngRgb(folder.path() / "page.png", width, height);
  // The size is settled first, because the loop below indexes rgb by the page's own pixel count.
  ASSERT_EQ(width, formats::kPageWidth);
  ASSERT_EQ(height, formats::kPageHeight);
  for (std::size_t i = 0; i < page.pixels.size(); ++i) {
    const auto wanted = pc::Ega::rgbOf(registers[page.pixels[i]]);
    const std::uint8_t* shown = &rgb[i * 3];
    ASSERT_TRUE(shown[0] == wanted[0] && shown[1] == wanted[1] && shown[2] == wanted[2])
        << "pixel (" << i % formats::kPageWidth << ", " << i / formats::kPageWidth << ")";
  }
}

TEST(PageWriter, ThePaletteIsSixteenRegistersAndTheBorderInSixBits) {
  std::array<std::uint8_t, 16> registers{};
  for (std::size_t i = 0; i < registers.size(); ++i)
    registers[i] = static_cast<std::uint8_t>(i * 17);
  const std::vector<std::uint8_t> palette = formats::buildPagePalette(registers, 0xC5);
  ASSERT_EQ(palette.size(), 17u);
  // From i = 4 the input no longer fits in six bits: 4 * 17 = 68 is kept as 4.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(palette[i], (i * 17) & 0x3F) << i;
  // The border comes last and is masked too: C5h loses its top two bits and leaves 05h.
  EXPECT_EQ(palette[16], 0x05);
}

}  // namespace
