// The four built page loaders, headless in a machine started in mode 10h: each reads its own two
// files and loads its own page, ends with 15 and prints nothing; a missing data file gives the
// stars; the snapshot shows the first page through the palette.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/image.h"
#include "pageload_fixture.h"
#include "pc/ega.h"
#include "tests/support/headless_run.h"
#include "tests/support/png_read.h"

namespace pageload_test {
namespace {

// Runs each built page loader through the shell in a temporary folder and compares its exit
// status, its output and its dumped video state with text computed from the same generated files.
// A BuildCase ties a program to the files it must read and the page offset where the picture must
// land. The expected text is put together by pageLine and paletteLines, so these must match the
// dump character for character. The last test bypasses the dump and decodes a PNG snapshot pixel
// by pixel.
struct BuildCase {
  const char* program;
  const char* dataFile;
  const char* paletteFile;
  std::uint16_t offset;
};

// The first digit of a program's number goes with the page, 2 for 8000h and 1 for 0000h, and the
// second with the palette file, so the four rows cover every pairing.
const BuildCase kBuilds[] = {
    {"pageload23", "PUT23.DAT", "PUT3.COL", 0x8000},
    {"pageload24", "PUT24.DAT", "PUT4.COL", 0x8000},
    {"pageload13", "PUT13.DAT", "PUT3.COL", 0x0000},
    {"pageload14", "PUT14.DAT", "PUT4.COL", 0x0000},
};

// Every build's files in one folder, each different, so that a build reading another's name
// loads the wrong bytes.
const char* const kDataFiles[] = {"PUT23.DAT", "PUT24.DAT", "PUT13.DAT", "PUT14.DAT"};
// Takes the two digits after "PUT", so a name needs at least five characters. For PUT23.DAT it is
// '2' * 16 + '3' = 353h, cut to the byte 53h; PUT14.DAT gives 44h.
std::uint8_t seedOf(const std::string& dataFile) {
  return static_cast<std::uint8_t>(dataFile[3] * 16 + dataFile[4]);
}
// The two bases are 10h apart, so the two tables differ in every entry, the border included.
std::uint8_t paletteBaseOf(const std::string& paletteFile) {
  return paletteFile == "PUT3.COL" ? 0x30 : 0x20;
}

using kit_testing::quoted;
using kit_testing::slurp;

struct Result {
  // The program's exit code, or -1 when it did not exit normally or could not be looked up.
  int status;
  std::string out;
  std::string err;
  std::string state;
};

Result run(const TempFolder& folder, const std::string& program,
           const std::string& extraOptions = "",
           const std::string& hostOptions = "--video-mode 10") {
  const char* binaryDir = std::getenv("KIT_BINARY_DIR");
  if (binaryDir == nullptr) {
    ADD_FAILURE() << "KIT_BINARY_DIR is set by the test runner";
    return {-1, "", "", ""};
  }
  fs::path binary = fs::path(binaryDir) / "pageload" / program;
  const fs::path& dir = folder.path();
  std::string command = "cd " + quoted(dir.string()) + " && " + quoted(binary.string()) +
                        " --headless " + hostOptions + " --video-state state.txt " + extraOptions +
                        " >out.txt 2>err.txt";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt"),
          slurp(dir / "state.txt")};
}

// Whether dot (x, y) of the screen is one of the ten stars in the top left cells.
bool starDot(int x, int y) {
  return y < 14 && x < 80 && ((kStar14[static_cast<std::size_t>(y)] >> (7 - x % 8)) & 1) != 0;
}

// The video state's page line for a page whose planes 3, 2, 1, 0 hold the file's chunks 0..3,
// or zeros (with the ten stars in colour 7 when `stars`), followed by zeros up to the page's
// 32 KB.
std::string pageLine(std::uint16_t offset, const std::vector<std::uint8_t>* data,
                     bool stars = false) {
  std::string line = "page=" + std::string(offset == 0 ? "0000" : "8000");
  for (int p = 0; p < 4; ++p) {
    std::vector<std::uint8_t> page(0x8000, 0);
    if (data)
      std::copy_n(data->begin() + (3 - p) * static_cast<std::ptrdiff_t>(kPlaneBytes), kPlaneBytes,
                  page.begin());
    for (int y = 0; y < 14 && stars && p < 3; ++y)
      std::fill_n(page.begin() + y * 80, 10, kStar14[static_cast<std::size_t>(y)]);
    char crc[32];
    std::snprintf(crc, sizeof crc, " plane%d=%08x", p, host::crc32Of(page));
    line += crc;
  }
  return line;
}

std::string paletteLines(const std::vector<std::uint8_t>& table) {
  std::string text = "palette=";
  // Room for a space, two digits and the terminator.
  char hex[4];
  for (std::size_t i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", table[i]);
    text += hex;
  }
  // The border is entry 16, so the table needs 17 entries.
  std::snprintf(hex, sizeof hex, "%02x", table[16]);
  return text + "\nborder=" + hex + "\n";
}

class PageloadProgram : public ::testing::TestWithParam<BuildCase> {};

TEST_P(PageloadProgram, LoadsItsOwnFilesIntoItsPage) {
  const BuildCase& b = GetParam();
  TempFolder folder(b.program);
  // All four data files and both palettes are present, so opening a wrong name succeeds and shows
  // up as wrong checksums rather than as a missing file.
  for (const char* name : kDataFiles) folder.write(name, dataFile(kPictureBytes, seedOf(name)));
  for (const char* name : {"PUT3.COL", "PUT4.COL"})
    folder.write(name, paletteFile(paletteBaseOf(name)));

  Result r = run(folder, b.program);
  EXPECT_EQ(r.status, 15);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::vector<std::uint8_t> data = dataFile(kPictureBytes, seedOf(b.dataFile));
  // Both pages are spelled out: the build's own holds the picture and the other must still be all
  // zeros.
  std::string expected = "mode=10\nmap-mask=0f\n" +
                         paletteLines(paletteFile(paletteBaseOf(b.paletteFile))) +
                         pageLine(0x0000, b.offset == 0x0000 ? &data : nullptr) + "\n" +
                         pageLine(0x8000, b.offset == 0x8000 ? &data : nullptr) + "\n";
  EXPECT_EQ(r.state, expected);
}

TEST_P(PageloadProgram, AMissingDataFileGivesTenStarsAndStillSetsThePalette) {
  const BuildCase& b = GetParam();
  TempFolder folder(b.program);
  folder.write(b.paletteFile, paletteFile(paletteBaseOf(b.paletteFile)));

  Result r = run(folder, b.program, "--");  // "--" ends the host options; the program takes none
  EXPECT_EQ(r.status, 15);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::string expected = "mode=10\nmap-mask=0f\n" +
                         paletteLines(paletteFile(paletteBaseOf(b.paletteFile))) +
                         pageLine(0x0000, nullptr, true) + "\n" + pageLine(0x8000, nullptr) + "\n";
  for (int column = 0; column < 10; ++column)
    expected += "cell=0," + std::to_string(column) + " char=2a attr=17\n";
  EXPECT_EQ(r.state, expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, PageloadProgram, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                           // The program names are letters and digits only, which is what the test
                           // framework accepts in a test's name.
                           return std::string(info.param.program);
                         });

TEST(PageloadSnapshot, TheFirstPageShowsThroughThePaletteRegisters) {
  TempFolder folder("snapshot");
  std::vector<std::uint8_t> data = dataFile(kPictureBytes, 9);
  // The table counts down from 3Fh, so pixel value 0 shows as colour 3Fh and value 15 as 30h; a
  // snapshot that ignored the registers would differ.
  std::vector<std::uint8_t> palette = paletteFile(0x3F);
  folder.write("PUT13.DAT", data);
  folder.write("PUT3.COL", palette);
  Result r = run(folder, "pageload13", "--snapshot end:shown.png");
  ASSERT_EQ(r.status, 15) << r.err;

  png_image image{};
  // libpng checks the version field before it reads, so it has to be set first.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder.path() / "shown.png").c_str()))
      << r.err;
  // The format is chosen between the header read and the size calculation, because PNG_IMAGE_SIZE
  // depends on it: three bytes a pixel here.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 350u);
  for (std::size_t y = 0; y < 350; ++y) {
    for (std::size_t x = 0; x < 640; ++x) {
      // A row is 80 bytes of eight pixels each, leftmost pixel in the top bit. Pixel (10, 1) is in
      // byte 80 + 1 = 81, at bit 7 - 2 = 5.
      std::size_t offset = y * 80 + x / 8;
      unsigned value = 0;
      // Gathers one bit from each plane into a value of 0 to 15. The file holds plane 3 first, so
      // plane p is read from chunk 3 - p.
      for (unsigned p = 0; p < 4; ++p)
        value |= ((data[(3 - p) * kPlaneBytes + offset] >> (7 - x % 8)) & 1u) << p;
      auto expected = pc::Ega::rgbOf(palette[value]);
      const std::uint8_t* shown = &rgb[(y * 640 + x) * 3];
      if (shown[0] != expected[0] || shown[1] != expected[1] || shown[2] != expected[2]) {
        // FAIL leaves the test, so only the first wrong pixel is reported.
        FAIL() << "first difference at " << x << "," << y << ": " << int{shown[0]} << " "
               << int{shown[1]} << " " << int{shown[2]} << ", expected colour "
               << int{palette[value]};
      }
    }
  }
}

// The stars are on the screen: the snapshot shows them in palette register 7's colour over
// register 0's.
TEST(PageloadSnapshot, AMissingDataFileShowsTenStars) {
  TempFolder folder("stars");
  std::vector<std::uint8_t> palette = paletteFile(0x3F);
  folder.write("PUT3.COL", palette);
  Result r = run(folder, "pageload13", "--snapshot end:stars.png");
  ASSERT_EQ(r.status, 15) << r.err;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb =
      kit_testing::readPngRgb(folder.path() / "stars.png", width, height);
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 350);
  int lit = 0;
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool star = starDot(x, y);
      lit += star;
      auto expected = pc::Ega::rgbOf(palette[star ? 7 : 0]);
      const std::uint8_t* shown = &rgb[static_cast<std::size_t>(y * 640 + x) * 3];
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), shown))
          << "first difference at " << x << "," << y << (star ? " (a star's dot)" : "");
    }
  }
  EXPECT_EQ(lit, 10 * 24);  // 4 + 4 + 8 + 4 + 4 dots each
}

// The stars written in text mode, as each adapter shows the text page: in its own cells and
// font, white on blue (attribute 17h; green on black on the monochrome display), the cursor
// (the run ends in its first frames, while it is on) under the first star, every other cell
// black.
struct TextCase {
  const char* adapter;
  int width, height, cellWidth, cellHeight;
  std::vector<std::uint8_t> star;  // the rows of '*' in the adapter's font
  int cursorFirst, cursorLast;
  std::array<std::uint8_t, 3> foreground, background;
};

TEST(PageloadSnapshot, InTextModeEachAdapterShowsTheStarsInItsCells) {
  const std::vector<std::uint8_t> star16 = {0,    0,    0, 0, 0, 0x66, 0x3C, 0xFF,
                                            0x3C, 0x66, 0, 0, 0, 0,    0,    0};
  const std::vector<std::uint8_t> star14(star16.begin(), star16.begin() + 14);
  const std::vector<std::uint8_t> star8 = {0, 0x66, 0x3C, 0xFF, 0x3C, 0x66, 0, 0};
  const std::array<std::uint8_t, 3> grey{0xAA, 0xAA, 0xAA}, blue{0, 0, 0xAA};
  const TextCase cases[] = {
      {"vga", 720, 400, 9, 16, star16, 13, 14, grey, blue},
      {"mcga", 640, 400, 8, 16, star16, 13, 14, grey, blue},
      {"ega", 640, 350, 8, 14, star14, 11, 12, grey, blue},
      {"cga", 640, 200, 8, 8, star8, 6, 7, grey, blue},
      {"mda", 720, 350, 9, 14, star14, 11, 12, {0, 0xAA, 0}, {0, 0, 0}},
  };
  for (const TextCase& c : cases) {
    TempFolder folder(std::string("text_") + c.adapter);
    Result r =
        run(folder, "pageload13", "--snapshot end:text.png", std::string("--adapter ") + c.adapter);
    ASSERT_EQ(r.status, 15) << c.adapter << ": " << r.err;
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb =
        kit_testing::readPngRgb(folder.path() / "text.png", width, height);
    ASSERT_EQ(width, c.width) << c.adapter;
    ASSERT_EQ(height, c.height) << c.adapter;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int column = x / c.cellWidth, row = y / c.cellHeight;
        const int dx = x % c.cellWidth, dy = y % c.cellHeight;
        const bool starCell = row == 0 && column < 10;
        const bool cursor = row == 0 && column == 0 && dy >= c.cursorFirst && dy <= c.cursorLast;
        const bool dot = dx < 8 && ((c.star[static_cast<std::size_t>(dy)] >> (7 - dx)) & 1) != 0;
        const std::array<std::uint8_t, 3> black{0, 0, 0};
        const auto& expected = !starCell ? black : (dot || cursor) ? c.foreground : c.background;
        const std::uint8_t* shown = &rgb[static_cast<std::size_t>(y * c.width + x) * 3];
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), shown))
            << c.adapter << ": first difference at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace pageload_test
