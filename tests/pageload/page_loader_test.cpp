// The page loader's logic on a test machine in mode 10h: which planes it loads where, the
// palette, the stars for a missing data file, the map mask it leaves and its exit code.
#include "pageload/page_loader.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "pageload_fixture.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace pageload_test {
namespace {

// What the planes hold before the run: a pattern no data file byte lines up with.
std::uint8_t oldByte(int plane, std::size_t offset) {
  return static_cast<std::uint8_t>(0xE1 ^ (plane << 4) ^ offset);
}

struct Case {
  const char* name;
  std::optional<std::vector<std::uint8_t>> palette;  // none: no palette file
  std::optional<std::size_t> dataBytes;              // none: no data file
  std::uint16_t offset = 0x8000;
  int failingRead = 0;      // this read of the data file fails (0: none)
  std::size_t loadedBytes;  // bytes of the file that reach the planes, planes 3, 2, 1, 0 in turn
};

const std::vector<std::uint8_t> kPalette = paletteFile();

const Case kCases[] = {
    {"AllFourPlanesToTheSecondPage", kPalette, kPictureBytes, 0x8000, 0, kPictureBytes},
    {"AllFourPlanesToTheFirstPage", kPalette, kPictureBytes, 0x0000, 0, kPictureBytes},
    {"TwoPlanesOfData", kPalette, 2 * kPlaneBytes, 0x8000, 0, 2 * kPlaneBytes},
    {"APlaneAndABitStopsAfterThePartPlane", kPalette, kPlaneBytes + 2000, 0x0000, 0,
     kPlaneBytes + 2000},
    {"EmptyDataFile", kPalette, 0, 0x8000, 0, 0},
    {"BytesAfterTheFourthPlaneAreNotRead", kPalette, kPictureBytes + 5000, 0x0000, 0,
     kPictureBytes},
    {"NoPaletteFile", std::nullopt, kPictureBytes, 0x8000, 0, kPictureBytes},
    {"ShortPaletteFile", paletteFile(0x3F, 5), kPictureBytes, 0x8000, 0, kPictureBytes},
    {"LongPaletteFile", paletteFile(0x2F, 40), kPictureBytes, 0x8000, 0, kPictureBytes},
    {"EmptyPaletteFile", std::vector<std::uint8_t>{}, kPictureBytes, 0x8000, 0, kPictureBytes},
    {"NoDataFile", kPalette, std::nullopt, 0x8000, 0, 0},
    {"NoFilesAtAll", std::nullopt, std::nullopt, 0x0000, 0, 0},
    {"ReadErrorOnTheThirdPlane", kPalette, kPictureBytes, 0x8000, 3, 2 * kPlaneBytes},
};

class PageLoader : public ::testing::TestWithParam<Case> {};

TEST_P(PageLoader, LoadsWhatItReadsAndEndsWith15) {
  const Case& c = GetParam();
  TempFolder folder("logic");
  if (c.palette) folder.write("PAGE.COL", *c.palette);
  std::vector<std::uint8_t> data = dataFile(c.dataBytes.value_or(0));
  if (c.dataBytes) folder.write("PAGE.DAT", data);

  pc::MachineConfig config;
  config.videoMode = 0x10;
  config.dos.drives = {{'C', folder.path().string()}};
  config.dos.workingFolder = folder.path();
  if (c.failingRead != 0) config.dos.readFailures = {{folder.path() / "PAGE.DAT", c.failingRead}};
  pc::Machine m(config);
  pc::MachineScope scope(m);
  for (int p = 0; p < 4; ++p) {
    for (std::size_t i = 0; i < pc::Ega::kPlaneBytes; ++i) m.ega().plane(p)[i] = oldByte(p, i);
  }
  std::array<std::uint8_t, 16> paletteBefore;
  for (int i = 0; i < 16; ++i)
    paletteBefore[static_cast<std::size_t>(i)] = m.ega().paletteRegister(i);
  m.out(pc::port::kSequencerIndex, 2);
  m.out(pc::port::kSequencerData, 0x01);  // an earlier program left one plane selected
  m.out(pc::port::kSequencerIndex, 0);
  m.bios().setCursor(3, 10);

  int status = -1;
  testing::internal::CaptureStdout();
  try {
    pageload::loadPage({"page.dat", "page.col", c.offset});
  } catch (const pc::ProgramExit& exit) {
    status = exit.code;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(status, 15);

  // Planes: the file's chunks k = 0..3 go to plane 3 - k at the offset, as far as they were read.
  for (int p = 0; p < 4; ++p) {
    std::size_t chunk = static_cast<std::size_t>(3 - p) * kPlaneBytes;
    int wrong = 0;
    for (std::size_t i = 0; i < pc::Ega::kPlaneBytes && wrong < 3; ++i) {
      std::size_t inPage = (i - c.offset) & 0xFFFF;
      bool loaded = inPage < kPlaneBytes && chunk + inPage < c.loadedBytes;
      std::uint8_t expected = loaded ? data[chunk + inPage] : oldByte(p, i);
      // The stars at the cursor, drawn in colour 7 over the cells (rows 42 to 55 of the planes).
      const int row = static_cast<int>(i / 80) - 3 * 14, column = static_cast<int>(i % 80);
      if (!c.dataBytes && row >= 0 && row < 14 && column >= 10 && column < 20)
        expected = p < 3 ? kStar14[static_cast<std::size_t>(row)] : 0;
      if (m.ega().plane(p)[i] != expected) {
        ADD_FAILURE() << "plane " << p << " offset " << i << ": " << int{m.ega().plane(p)[i]}
                      << ", expected " << int{expected};
        ++wrong;
      }
    }
  }
  EXPECT_EQ(m.ega().mapMask(), 0x0F);
  EXPECT_EQ(m.ega().sequencerIndex(), 2);

  // Palette: the file's first 17 bytes, zeros past a short file's end; untouched without a file.
  for (int i = 0; i < 17; ++i) {
    std::uint8_t expected;
    if (!c.palette) {
      expected = i < 16 ? paletteBefore[static_cast<std::size_t>(i)] : 0;
    } else {
      expected = static_cast<std::size_t>(i) < c.palette->size()
                     ? (*c.palette)[static_cast<std::size_t>(i)]
                     : 0;
    }
    std::uint8_t actual = i < 16 ? m.ega().paletteRegister(i) : m.ega().overscan();
    EXPECT_EQ(actual, expected) << "palette register " << i;
  }

  // Ten stars at the cursor when the data file is missing; the text page untouched otherwise.
  const auto& text = m.bios().textScreen();
  for (std::size_t cell = 0; cell < text.size(); ++cell) {
    bool star = !c.dataBytes && cell >= 3 * 80 + 10 && cell < 3 * 80 + 20;
    EXPECT_EQ(text[cell], star ? 0x172A : 0x0720) << "cell " << cell / 80 << "," << cell % 80;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PageLoader, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pageload_test
