// The four built page loaders, headless in a machine started in mode 10h: each reads its own two
// files and loads its own page, ends with 15 and prints nothing; a missing data file gives the
// stars; the snapshot shows the first page through the palette.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/image.h"
#include "pageload_fixture.h"
#include "pc/ega.h"
#include "tests/support/headless_run.h"

namespace pageload_test {
namespace {

struct BuildCase {
  const char* program;
  const char* dataFile;
  const char* paletteFile;
  std::uint16_t offset;
};

const BuildCase kBuilds[] = {
    {"pageload23", "PUT23.DAT", "PUT3.COL", 0x8000},
    {"pageload24", "PUT24.DAT", "PUT4.COL", 0x8000},
    {"pageload13", "PUT13.DAT", "PUT3.COL", 0x0000},
    {"pageload14", "PUT14.DAT", "PUT4.COL", 0x0000},
};

// Every build's files in one folder, each different, so that a build reading another's name
// loads the wrong bytes.
const char* const kDataFiles[] = {"PUT23.DAT", "PUT24.DAT", "PUT13.DAT", "PUT14.DAT"};
std::uint8_t seedOf(const std::string& dataFile) {
  return static_cast<std::uint8_t>(dataFile[3] * 16 + dataFile[4]);
}
std::uint8_t paletteBaseOf(const std::string& paletteFile) {
  return paletteFile == "PUT3.COL" ? 0x30 : 0x20;
}

using kit_testing::quoted;
using kit_testing::slurp;

struct Result {
  int status;
  std::string out;
  std::string err;
  std::string state;
};

Result run(const TempFolder& folder, const std::string& program,
           const std::string& extraOptions = "") {
  const char* binaryDir = std::getenv("KIT_BINARY_DIR");
  if (binaryDir == nullptr) {
    ADD_FAILURE() << "KIT_BINARY_DIR is set by the test runner";
    return {-1, "", "", ""};
  }
  fs::path binary = fs::path(binaryDir) / "pageload" / program;
  const fs::path& dir = folder.path();
  std::string command = "cd " + quoted(dir.string()) + " && " + quoted(binary.string()) +
                        " --headless --video-mode 10 --video-state state.txt " + extraOptions +
                        " >out.txt 2>err.txt";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt"),
          slurp(dir / "state.txt")};
}

// The video state's page line for a page whose planes 3, 2, 1, 0 hold the file's chunks 0..3,
// or zeros, followed by zeros up to the page's 32 KB.
std::string pageLine(std::uint16_t offset, const std::vector<std::uint8_t>* data) {
  std::string line = "page=" + std::string(offset == 0 ? "0000" : "8000");
  for (int p = 0; p < 4; ++p) {
    std::vector<std::uint8_t> page(0x8000, 0);
    if (data)
      std::copy_n(data->begin() + (3 - p) * static_cast<std::ptrdiff_t>(kPlaneBytes), kPlaneBytes,
                  page.begin());
    char crc[32];
    std::snprintf(crc, sizeof crc, " plane%d=%08x", p, host::crc32Of(page));
    line += crc;
  }
  return line;
}

std::string paletteLines(const std::vector<std::uint8_t>& table) {
  std::string text = "palette=";
  char hex[4];
  for (std::size_t i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", table[i]);
    text += hex;
  }
  std::snprintf(hex, sizeof hex, "%02x", table[16]);
  return text + "\nborder=" + hex + "\n";
}

class PageloadProgram : public ::testing::TestWithParam<BuildCase> {};

TEST_P(PageloadProgram, LoadsItsOwnFilesIntoItsPage) {
  const BuildCase& b = GetParam();
  TempFolder folder(b.program);
  for (const char* name : kDataFiles) folder.write(name, dataFile(kPictureBytes, seedOf(name)));
  for (const char* name : {"PUT3.COL", "PUT4.COL"})
    folder.write(name, paletteFile(paletteBaseOf(name)));

  Result r = run(folder, b.program);
  EXPECT_EQ(r.status, 15);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::vector<std::uint8_t> data = dataFile(kPictureBytes, seedOf(b.dataFile));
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
                         pageLine(0x0000, nullptr) + "\n" + pageLine(0x8000, nullptr) + "\n";
  for (int column = 0; column < 10; ++column)
    expected += "cell=0," + std::to_string(column) + " char=2a attr=17\n";
  EXPECT_EQ(r.state, expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, PageloadProgram, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                           return std::string(info.param.program);
                         });

TEST(PageloadSnapshot, TheFirstPageShowsThroughThePaletteRegisters) {
  TempFolder folder("snapshot");
  std::vector<std::uint8_t> data = dataFile(kPictureBytes, 9);
  std::vector<std::uint8_t> palette = paletteFile(0x3F);
  folder.write("PUT13.DAT", data);
  folder.write("PUT3.COL", palette);
  Result r = run(folder, "pageload13", "--snapshot end:shown.png");
  ASSERT_EQ(r.status, 15) << r.err;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder.path() / "shown.png").c_str()))
      << r.err;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 350u);
  for (std::size_t y = 0; y < 350; ++y) {
    for (std::size_t x = 0; x < 640; ++x) {
      std::size_t offset = y * 80 + x / 8;
      unsigned value = 0;
      for (unsigned p = 0; p < 4; ++p)
        value |= ((data[(3 - p) * kPlaneBytes + offset] >> (7 - x % 8)) & 1u) << p;
      auto expected = pc::Ega::rgbOf(palette[value]);
      const std::uint8_t* shown = &rgb[(y * 640 + x) * 3];
      if (shown[0] != expected[0] || shown[1] != expected[1] || shown[2] != expected[2]) {
        FAIL() << "first difference at " << x << "," << y << ": " << int{shown[0]} << " "
               << int{shown[1]} << " " << int{shown[2]} << ", expected colour "
               << int{palette[value]};
      }
    }
  }
}

}  // namespace
}  // namespace pageload_test
