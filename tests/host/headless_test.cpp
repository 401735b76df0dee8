// The headless host: frame log, snapshots, exit statuses, determinism.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/gif_recorder.h"
#include "host/image.h"
#include "host/recorders.h"
#include "host/run.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"
#include "tests/support/png_read.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("kit-host-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// A small program that draws: mode 13h, a colour, a pixel that moves once a BIOS tick, and then
// it waits for Esc.
int drawingProgram(const std::vector<std::string>&) {
  pc::Machine& m = pc::machine();
  m.bios().setVideoMode(0x13);
  m.out(0x3C8, 1);
  m.out(0x3C9, 63);
  m.out(0x3C9, 0);
  m.out(0x3C9, 0);
  for (int i = 0; i < 5; ++i) {
    m.vga().memory()[static_cast<std::size_t>(i)] = 1;
    std::uint32_t tick = m.bios().tickCount();
    while (m.bios().tickCount() == tick) m.bios().keyStatus();
  }
  while (m.bios().readKey() != pc::key::kEsc) {}
  m.bios().setVideoMode(0x03);
  m.terminate(3);
}

const Program kDrawing{"drawing", drawingProgram, nullptr};

using kit_testing::readPngRgb;

TEST(Headless, FrameLogHasOneLinePerChangedImage) {
  TempDir dir;
  HostOptions options;
  options.headless = true;
  options.frameLog = (dir / "frames.log").string();
  options.durationSeconds = 1;
  EXPECT_EQ(runHeadless(options, kDrawing), 3);
  std::istringstream log(readFile(dir / "frames.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  // The mode set, one line for the first image, one per drawn pixel after it (the palette
  // and the first pixel land before the first frame, scanned after the first retrace), then the
  // text mode again.
  ASSERT_EQ(lines.size(), 7u) << readFile(dir / "frames.log");
  EXPECT_EQ(lines[0], "mode=13 t=0.000");
  EXPECT_EQ(lines[1].rfind("frame=1 t=14.268 pix=", 0), 0u) << lines[1];
  EXPECT_EQ(lines[6].rfind("mode=03 t=1000.", 0), 0u) << lines[6];
  for (int i = 1; i <= 5; ++i) EXPECT_NE(lines[static_cast<std::size_t>(i)].find(" dac="), std::string::npos);
}

TEST(Headless, SnapshotShowsTheDacColours) {
  TempDir dir;
  HostOptions options;
  options.snapshots = {{pc::secondsToClocks(0.9), (dir / "late.png").string()}};
  options.durationSeconds = 1;
  runHeadless(options, kDrawing);
  int width = 0, height = 0;
  auto rgb = readPngRgb(dir / "late.png", width, height);
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 200);
  for (int x = 0; x < 6; ++x) {
    std::uint8_t red = x < 5 ? 255 : 0;
    EXPECT_EQ(rgb[static_cast<std::size_t>(x) * 3], red) << "pixel " << x;
    EXPECT_EQ(rgb[static_cast<std::size_t>(x) * 3 + 1], 0) << "pixel " << x;
  }
}

TEST(Headless, SameRunGivesTheSameBytes) {
  TempDir dir;
  std::string logs[2], pngs[2];
  for (int run = 0; run < 2; ++run) {
    HostOptions options;
    options.frameLog = (dir / ("f" + std::to_string(run))).string();
    options.snapshots = {{pc::secondsToClocks(0.2), (dir / ("s" + std::to_string(run) + ".png")).string()}};
    options.input = {{pc::secondsToClocks(0.7), pc::InputEvent::Kind::Key, pc::key::kEsc}};
    runHeadless(options, kDrawing);
    logs[run] = readFile(dir / ("f" + std::to_string(run)));
    pngs[run] = readFile(dir / ("s" + std::to_string(run) + ".png"));
  }
  EXPECT_FALSE(logs[0].empty());
  EXPECT_FALSE(pngs[0].empty());
  EXPECT_EQ(logs[0], logs[1]);
  EXPECT_EQ(pngs[0], pngs[1]);
}

// Mode 10h, one red pixel at the top left (plane 2, value 4: palette register 4), then Esc.
int egaProgram(const std::vector<std::string>&) {
  pc::Machine& m = pc::machine();
  m.bios().setVideoMode(0x10);
  m.out(0x3C4, 2);
  m.out(0x3C5, 4);
  m.pokeByte(0xA000, 0, 0x80);
  while (m.bios().readKey() != pc::key::kEsc) {}
  m.terminate(0);
}

TEST(Headless, SnapshotInMode10hShowsThePlanesThroughThePaletteRegisters) {
  TempDir dir;
  HostOptions options;
  options.snapshots = {{pc::secondsToClocks(0.5), (dir / "mid.png").string()}};
  options.durationSeconds = 1;
  runHeadless(options, Program{"ega", egaProgram, nullptr});
  int width = 0, height = 0;
  auto rgb = readPngRgb(dir / "mid.png", width, height);
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 350);
  EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<std::uint8_t>{0xAA, 0, 0, 0, 0, 0}));
}

TEST(Image, DacComponentsScaleTo8Bits) {
  for (int v = 0; v < 64; ++v) EXPECT_EQ(dacTo8Bit(static_cast<std::uint8_t>(v)), (v * 255 + 31) / 63) << v;
  EXPECT_EQ(dacTo8Bit(63), 255);
}

TEST(Image, Crc32IsTheZlibOne) {
  const std::string text = "123456789";
  EXPECT_EQ(crc32Of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
}

TEST(Recorders, MillisecondsWithThreeDecimals) {
  EXPECT_EQ(formatMilliseconds(0), "0.000");
  EXPECT_EQ(formatMilliseconds(pc::kClocksPerSecond), "1000.000");
  EXPECT_EQ(formatMilliseconds(17025), "14.268");
}

}  // namespace
}  // namespace host

namespace host {
namespace {

int runWith(std::vector<std::string> words, const Program& program) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return runProgram(static_cast<int>(argv.size()), argv.data(), program);
}

TEST(RunProgram, BadHostOptionExitsWithTwoBeforeTheProgramStarts) {
  bool started = false;
  Program program{"prog", [&](const std::vector<std::string>&) {
                    started = true;
                    return 0;
                  },
                  nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(runWith({"prog", "--duration", "later"}, program), kBadHostOption);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: --duration: 'later' is not a time in seconds\nTry 'prog --help'.\n");
  EXPECT_FALSE(started);
}

TEST(RunProgram, HelpPrintsHostOptionsThenTheProgramsUsage) {
  Program program{"prog", [](const std::vector<std::string>&) { return 9; },
                  [] { std::fputs("prog usage\n", stdout); }};
  testing::internal::CaptureStdout();
  EXPECT_EQ(runWith({"prog", "--help"}, program), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Usage: prog [HOST OPTIONS]", 0), 0u);
  EXPECT_NE(out.find("  --keys LIST"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 11), "prog usage\n");
}

TEST(RunProgram, ProgramArgumentsAndStatusPassThrough) {
  std::vector<std::string> seen;
  Program program{"prog", [&](const std::vector<std::string>& args) -> int {
                    seen = args;
                    pc::machine().terminate(5);
                  },
                  nullptr};
  EXPECT_EQ(runWith({"prog", "--headless", "--", "--headless", "x"}, program), 5);
  EXPECT_EQ(seen, (std::vector<std::string>{"--headless", "x"}));
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Plays a tone for half a second, then ends; after each write it rests the data sheet's 23 us.
int tonePlayer(const std::vector<std::string>&) {
  pc::Machine& m = pc::machine();
  const std::pair<std::uint8_t, std::uint8_t> tone[] = {
      {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
      {0x80, 0x77}, {0x83, 0x77}, {0xA0, 0x98}, {0xC0, 0x01}, {0xB0, 0x31}};
  for (auto [reg, value] : tone) {
    m.out(0x388, reg);
    m.out(0x389, value);
    m.advance(28);
  }
  m.advance(pc::kClocksPerSecond / 2);
  return 0;
}

TEST(Headless, RegisterLogAndWavOfTheChip) {
  TempDir dir;
  HostOptions options;
  options.oplLog = (dir / "opl.log").string();
  options.wav = (dir / "opl.wav").string();
  ASSERT_EQ(runHeadless(options, Program{"tone", tonePlayer, nullptr}), 0);
  std::istringstream log(readFile(dir / "opl.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0][0], '#');
  // A data write at timer clock t lands at master clock 3t: write k at t = 30 k + 1.
  EXPECT_EQ(lines[1], "0 20 01 3");
  EXPECT_EQ(lines[11], "12 B0 31 39");
  pc::OplLogReadResult parsed = pc::parseOplLog(readFile(dir / "opl.log"));
  EXPECT_TRUE(parsed.ok()) << parsed.error;

  // Half a second at 49,716 Hz after the writes' 330 clocks, as libsndfile reads it (the
  // header's layout is its own).
  SF_INFO info{};
  SNDFILE* wav = sf_open((dir / "opl.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  // RF64 falls back to a WAV with an extensible format header while the data fits in 4 GiB.
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX);
  EXPECT_EQ(info.samplerate, 49716);
  EXPECT_NEAR(static_cast<double>(info.frames), 49716 / 2.0 + 330 / 24.0, 2);

  // The log replays sample for sample what the run played.
  std::vector<std::int16_t> played(static_cast<std::size_t>(info.frames));
  EXPECT_EQ(sf_read_short(wav, played.data(), info.frames), info.frames);
  sf_close(wav);
  std::vector<std::int16_t> replayed = pc::renderOplLog(parsed.entries, info.frames);
  replayed.resize(played.size());
  EXPECT_TRUE(replayed == played);
  EXPECT_GT(*std::max_element(played.begin(), played.end()), 2000) << "the tone sounds";
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST(Headless, GifHoldsEachImageForAsLongAsItWasShown) {
  TempDir dir;
  HostOptions options;
  options.gif = (dir / "run.gif").string();
  options.durationSeconds = 1;
  ASSERT_EQ(runHeadless(options, kDrawing), 3);
  int error = 0;
  GifFileType* gif = DGifOpenFileName((dir / "run.gif").c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 320);
  EXPECT_EQ(gif->SHeight, 200);
  // The first image, then one a BIOS tick (about 5.5 hundredths) for each pixel drawn after it.
  ASSERT_EQ(gif->ImageCount, 5);
  int total = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    EXPECT_GE(control.DelayTime, GifRecorder::kShortestDelayCs) << i;
    total += control.DelayTime;
  }
  EXPECT_NEAR(total, 100, 2) << "the images cover the run's second";
  const SavedImage& last = gif->SavedImages[gif->ImageCount - 1];
  ASSERT_NE(last.ImageDesc.ColorMap, nullptr);
  EXPECT_EQ(last.ImageDesc.ColorMap->Colors[1].Red, 255);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(last.RasterBits[x], x < 5 ? 1 : 0) << x;
  DGifCloseFile(gif, &error);
}

}  // namespace
}  // namespace host
