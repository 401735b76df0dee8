// The sample show: made by makeshow, every file a good one, and played through by showplay.
#include <gtest/gtest.h>

#include "tests/support/headless_run.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using kit_testing::slurp;

class SampleShow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("KIT_BINARY_DIR");
    ASSERT_NE(dir, nullptr);
    bin_ = dir;
    folder_ = fs::temp_directory_path() / ("sample_show_" + std::to_string(::getpid()));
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
  ASSERT_EQ(shell((bin_ / "tools/makeshow/makeshow").string() + " " + folder_.string() + " > /dev/null"), 0);
  for (const char* name : {"plasma.anm", "bounce.anm", "rings.anm"}) {
    EXPECT_EQ(shell((bin_ / "tools/anmdump/anmdump").string() + " --crc " + (folder_ / name).string() + " > /dev/null"), 0)
        << name;
  }
  // A pass and a half of the show (about 31 s a pass), headless.
  std::string command = "cd " + folder_.string() + " && " + (bin_ / "showplay/showplay").string() +
                        " --headless --duration 45 --frame-log frames.log --snapshot 4:a.png,12:b.png,18:c.png"
                        " @show.txt > out.txt 2> err.txt";
  EXPECT_EQ(shell(command), 0);
  EXPECT_EQ(slurp(folder_ / "out.txt"), "");
  EXPECT_EQ(slurp(folder_ / "err.txt"),
            "showplay - plays a show of animations and pictures\nPart of the presentation kit.\n\n");
  std::string log = slurp(folder_ / "frames.log");
  std::size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_GT(lines, 1000u) << "frames and colours change all the time";
  for (const char* png : {"a.png", "b.png", "c.png"}) EXPECT_TRUE(fs::exists(folder_ / png)) << png;
  for (const char* picture : {"title.lbm", "mandel.pcx"}) EXPECT_TRUE(fs::exists(folder_ / picture)) << picture;

  // The song plays through with its bank: about 29 s of sound.
  std::string song = "cd " + folder_.string() + " && " + (bin_ / "fmtune/fmtune").string() +
                     " --headless --wav song.wav ode.mus kit.bnk > song.txt 2>&1";
  EXPECT_EQ(shell(song), 0) << slurp(folder_ / "song.txt");
  std::uintmax_t wavBytes = fs::exists(folder_ / "song.wav") ? fs::file_size(folder_ / "song.wav") : 0;
  EXPECT_NEAR(static_cast<double>(wavBytes) / 2 / 49716, 29.3, 1.0);

  // The same show again gives the same frames, byte for byte.
  std::string again = "cd " + folder_.string() + " && " + (bin_ / "showplay/showplay").string() +
                      " --headless --duration 45 --frame-log again.log @show.txt > /dev/null 2>&1";
  EXPECT_EQ(shell(again), 0);
  EXPECT_EQ(slurp(folder_ / "again.log"), log);
}

}  // namespace
