// The sample show: made by makeshow, every file a good one, and played through by showplay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/headless_run.h"
#include "tests/support/png_read.h"

namespace {

namespace fs = std::filesystem;

using kit_testing::slurp;

class SampleShow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("KIT_BINARY_DIR");
    ASSERT_NE(dir, nullptr);
    bin_ = dir;
    // A valid 8.3 name is its own DOS name: a longer one would get an alias that changes when
    // another test makes or removes a folder of the same start beside it.
    folder_ = fs::temp_directory_path() / ("m" + std::to_string(::getpid() % 10000000));
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  int shell(const std::string& command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  fs::path bin_;
  fs::path folder_;
};

TEST_F(SampleShow, IsMadeAndPlaysThrough) {
  ASSERT_EQ(
      shell((bin_ / "tools/makeshow/makeshow").string() + " " + folder_.string() + " > /dev/null"),
      0);
  for (const char* name : {"plasma.anm", "bounce.anm", "rings.anm"}) {
    EXPECT_EQ(shell((bin_ / "tools/anmdump/anmdump").string() + " --crc " +
                    (folder_ / name).string() + " > /dev/null"),
              0)
        << name;
  }
  // A pass and a half of the show (about 31 s a pass), headless.
  std::string command =
      "cd " + folder_.string() + " && " + (bin_ / "showplay/showplay").string() +
      " --headless --duration 45 --frame-log frames.log --snapshot 4:a.png,12:b.png,18:c.png"
      " @show.txt > out.txt 2> err.txt";
  EXPECT_EQ(shell(command), 0);
  EXPECT_EQ(slurp(folder_ / "out.txt"), "");
  EXPECT_EQ(
      slurp(folder_ / "err.txt"),
      "showplay - plays a show of animations and pictures\nPart of the presentation kit.\n\n");
  std::string log = slurp(folder_ / "frames.log");
  std::size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_GT(lines, 1000u) << "frames and colours change all the time";
  for (const char* png : {"a.png", "b.png", "c.png"}) EXPECT_TRUE(fs::exists(folder_ / png)) << png;
  for (const char* picture : {"title.lbm", "mandel.pcx"})
    EXPECT_TRUE(fs::exists(folder_ / picture)) << picture;

  // The song plays through with its bank: about 29 s of sound.
  std::string song = "cd " + folder_.string() + " && " + (bin_ / "fmtune/fmtune").string() +
                     " --headless --wav song.wav ode.mus kit.bnk > song.txt 2>&1";
  EXPECT_EQ(shell(song), 0) << slurp(folder_ / "song.txt");
  std::uintmax_t wavBytes =
      fs::exists(folder_ / "song.wav") ? fs::file_size(folder_ / "song.wav") : 0;
  EXPECT_NEAR(static_cast<double>(wavBytes) / 2 / 49716, 29.3, 1.0);

  // The same show again gives the same frames, byte for byte.
  std::string again = "cd " + folder_.string() + " && " + (bin_ / "showplay/showplay").string() +
                      " --headless --duration 45 --frame-log again.log @show.txt > /dev/null 2>&1";
  EXPECT_EQ(shell(again), 0);
  EXPECT_EQ(slurp(folder_ / "again.log"), log);
}

TEST_F(SampleShow, TheBallIsRoundOnAFourByThreeScreen) {
  ASSERT_EQ(
      shell((bin_ / "tools/makeshow/makeshow").string() + " " + folder_.string() + " > /dev/null"),
      0);
  ASSERT_EQ(
      shell((bin_ / "tools/anmdump/anmdump").string() + " --png " + (folder_ / "frames").string() +
            " " + (folder_ / "bounce.anm").string() + " > /dev/null"),
      0);
  for (const char* frame : {"frame-00000.png", "frame-00030.png"}) {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb =
        kit_testing::readPngRgb(folder_ / "frames" / frame, width, height);
    ASSERT_EQ(width, 320) << frame;
    // The ball is orange (more red than blue); the floor is blue.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = &rgb[static_cast<std::size_t>(y * width + x) * 3];
        if (p[0] <= p[2]) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    const int columns = right - left + 1, rows = bottom - top + 1;
    // 320 x 200 fills 4:3, so a pixel is 6/5 as tall as wide: round is 5 rows for 6 columns.
    EXPECT_NEAR(rows * 6.0 / 5.0, columns, 2.0) << frame << ": " << columns << " x " << rows;
  }
}

TEST_F(SampleShow, ThePageLoadersHaveAPageEachInItsOwnColours) {
  ASSERT_EQ(
      shell((bin_ / "tools/makeshow/makeshow").string() + " " + folder_.string() + " > /dev/null"),
      0);
  struct Build {
    const char* program;
    const char* displayStart;  // the page it loads, shown
  };
  const Build builds[] = {{"pageload13", "0000"},
                          {"pageload14", "0000"},
                          {"pageload23", "8000"},
                          {"pageload24", "8000"}};
  std::vector<std::vector<std::uint8_t>> pages;
  for (const Build& build : builds) {
    const auto result = kit_testing::runHeadless(
        bin_ / "pageload" / build.program, folder_,
        {"--video-mode", "10", "--display-start", build.displayStart, "--snapshot", "end:page.png"},
        {});
    EXPECT_EQ(result.status, 15) << build.program;
    EXPECT_EQ(result.out + result.err, "") << build.program;
    int width = 0, height = 0;
    pages.push_back(kit_testing::readPngRgb(folder_ / "page.png", width, height));
    ASSERT_EQ(width, 640) << build.program;
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < pages.back().size(); i += 3) {
      colours.insert(static_cast<std::uint32_t>(pages.back()[i] << 16 | pages.back()[i + 1] << 8 |
                                                pages.back()[i + 2]));
    }
    EXPECT_GE(colours.size(), 8u) << build.program << ": a picture, not a blank page";
  }
  EXPECT_NE(pages[0], pages[1]) << "the same page through two palettes";
  EXPECT_NE(pages[2], pages[3]) << "the second page through two palettes";
  EXPECT_NE(pages[0], pages[2]) << "the second page holds a picture of its own";

  // Without --display-start the second page is loaded but not shown: the first, blank, is.
  const auto unseen =
      kit_testing::runHeadless(bin_ / "pageload" / "pageload23", folder_,
                               {"--video-mode", "10", "--snapshot", "end:page.png"}, {});
  EXPECT_EQ(unseen.status, 15);
  int width = 0, height = 0;
  const auto blank = kit_testing::readPngRgb(folder_ / "page.png", width, height);
  EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](std::uint8_t c) { return c == 0; }));
}

// Made again, the show keeps a script the user edited unless --force is given; a folder that
// cannot be made is told in plain words.
TEST_F(SampleShow, AnEditedScriptIsKeptWithoutForce) {
  const std::string makeshow = (bin_ / "tools/makeshow/makeshow").string();
  const fs::path out = folder_.string() + ".out";
  auto run = [&](const std::string& arguments) {
    return shell(makeshow + " " + arguments + " >/dev/null 2>" + out.string());
  };
  ASSERT_EQ(run(folder_.string()), 0);
  EXPECT_EQ(run(folder_.string()), 0) << "the same show again: " << slurp(out);
  {
    std::ofstream edited(folder_ / "show.txt", std::ios::app);
    edited << "t 9 title.lbm\r\n";
  }
  const std::string edited = slurp(folder_ / "show.txt");
  EXPECT_EQ(run(folder_.string()), 1);
  EXPECT_EQ(slurp(out), "makeshow: " + (folder_ / "show.txt").string() +
                            " differs from the sample's (show.txt of " + folder_.string() +
                            "): nothing was written; --force writes over them\n");
  EXPECT_EQ(slurp(folder_ / "show.txt"), edited);
  EXPECT_EQ(run("--force " + folder_.string()), 0) << slurp(out);
  EXPECT_NE(slurp(folder_ / "show.txt"), edited);
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();

  // A folder below a file cannot be made: said without the library's words.
  EXPECT_EQ(run((folder_ / "show.txt" / "inner").string()), 1);
  EXPECT_EQ(slurp(out), "makeshow: cannot make the folder " +
                            (folder_ / "show.txt" / "inner").string() + ": Not a directory\n");
  fs::remove(out);
}

}  // namespace
