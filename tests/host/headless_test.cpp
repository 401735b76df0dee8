// The headless host: frame log, snapshots, exit statuses, determinism.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "host/gif_recorder.h"
#include "host/image.h"
#include "host/recorders.h"
#include "host/run.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"
#include "pc/ports.h"
#include "tests/support/png_read.h"
#include "tests/support/vgm_read.h"
#include "tests/support/webm_read.h"
#include "tests/support/webp_read.h"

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
    path_ = fs::temp_directory_path() /
            ("kit-host-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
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
  m.out(pc::port::kDacWriteIndex, 1);
  m.out(pc::port::kDacData, 63);
  m.out(pc::port::kDacData, 0);
  m.out(pc::port::kDacData, 0);
  for (int i = 0; i < 5; ++i) {
    m.vga().memory()[static_cast<std::size_t>(i)] = 1;
    std::uint32_t tick = m.bios().tickCount();
    while (m.bios().tickCount() == tick) m.bios().keyStatus();
  }
  while (m.bios().readKey() != pc::key::kEsc) {
  }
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
  for (int i = 1; i <= 5; ++i)
    EXPECT_NE(lines[static_cast<std::size_t>(i)].find(" dac="), std::string::npos);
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
    options.snapshots = {
        {pc::secondsToClocks(0.2), (dir / ("s" + std::to_string(run) + ".png")).string()}};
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
  m.out(pc::port::kSequencerIndex, 2);
  m.out(pc::port::kSequencerData, 4);
  m.pokeByte(0xA000, 0, 0x80);
  while (m.bios().readKey() != pc::key::kEsc) {
  }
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
  EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6),
            (std::vector<std::uint8_t>{0xAA, 0, 0, 0, 0, 0}));
}

TEST(Image, DacComponentsScaleTo8Bits) {
  for (int v = 0; v < 64; ++v)
    EXPECT_EQ(dacTo8Bit(static_cast<std::uint8_t>(v)), (v * 255 + 31) / 63) << v;
  EXPECT_EQ(dacTo8Bit(63), 255);
}

TEST(Image, Crc32IsTheZlibOne) {
  const std::string text = "123456789";
  EXPECT_EQ(crc32Of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}),
            0xCBF43926u);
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
  Program program{"prog",
                  [&](const std::vector<std::string>&) {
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
  Program program{"prog",
                  [](const std::vector<std::string>&) { return 9; },
                  [] { std::fputs("prog usage\n", stdout); },
                  "",
                  "",
                  "  prog's own\n",
                  "  9      done\n"};
  testing::internal::CaptureStdout();
  EXPECT_EQ(runWith({"prog", "--help"}, program), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Usage: prog [HOST OPTIONS]", 0), 0u);
  EXPECT_NE(out.find("  --keys LIST"), std::string::npos);
  // The program's usage, then where messages go and the exit statuses, the program's first.
  const std::size_t usage = out.find("\nprog usage\n\nMessages:\n  prog's own\n  The host's");
  EXPECT_NE(usage, std::string::npos) << out;
  EXPECT_NE(out.find("\nExit status:\n  9      done\n  2      a bad host option", usage),
            std::string::npos)
      << out;
}

TEST(RunProgram, ProgramArgumentsAndStatusPassThrough) {
  std::vector<std::string> seen;
  Program program{"prog",
                  [&](const std::vector<std::string>& args) -> int {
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
    m.out(pc::port::kOplAddress, reg);
    m.out(pc::port::kOplData, value);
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
  // A data write at timer clock t lands at master clock 3t: write k at t = 30 k + 1, one port
  // access (3 master clocks) after its address.
  EXPECT_EQ(lines[1], "0 20 01 3 3");
  EXPECT_EQ(lines[11], "12 B0 31 39 3");
  pc::OplLogReadResult parsed = pc::parseOplLog(readFile(dir / "opl.log"));
  EXPECT_TRUE(parsed.ok()) << parsed.error;

  // Half a second at 49,716 Hz after the writes' 330 clocks, as libsndfile reads it (the
  // header's layout is its own).
  SF_INFO info{};
  SNDFILE* wav = sf_open((dir / "opl.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  // Below 4 GiB a WAV is plain PCM.
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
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
  // The first image whole, with the file's colours; each after it only the pixel drawn, in
  // those colours.
  EXPECT_EQ(gif->SColorMap->Colors[1].Red, 255);
  EXPECT_EQ(gif->SavedImages[0].ImageDesc.Width, 320);
  const SavedImage& last = gif->SavedImages[gif->ImageCount - 1];
  EXPECT_EQ(last.ImageDesc.ColorMap, nullptr);
  EXPECT_EQ(last.ImageDesc.Left, 4);
  EXPECT_EQ(last.ImageDesc.Top, 0);
  EXPECT_EQ(last.ImageDesc.Width, 1);
  EXPECT_EQ(last.ImageDesc.Height, 1);
  EXPECT_EQ(last.RasterBits[0], 1);
  DGifCloseFile(gif, &error);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// A program whose screen changes once a BIOS tick, in each of the ways a recording must follow:
// pixels here and there, a colour the pixels use, a colour no pixel uses (which changes nothing
// that shows), the whole screen, and colours and pixels of every index at once; then the same
// in mode 10h; then Esc.
int changingProgram(const std::vector<std::string>&) {
  pc::Machine& m = pc::machine();
  auto nextTick = [&m] {
    std::uint32_t tick = m.bios().tickCount();
    while (m.bios().tickCount() == tick) m.bios().keyStatus();
  };
  auto colour = [&m](std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    m.out(pc::port::kDacWriteIndex, index);
    m.out(pc::port::kDacData, r);
    m.out(pc::port::kDacData, g);
    m.out(pc::port::kDacData, b);
  };
  auto pixel = [&m](int x, int y) -> std::uint8_t& {
    return m.vga().memory()[static_cast<std::size_t>(y * 320 + x)];
  };
  m.bios().setVideoMode(0x13);
  colour(1, 63, 0, 0);
  colour(2, 0, 63, 0);
  nextTick();
  pixel(10, 10) = 1;
  nextTick();
  for (int y = 20; y < 30; ++y) {
    for (int x = 50; x < 60; ++x) pixel(x, y) = 2;
  }
  nextTick();
  colour(2, 0, 0, 63);
  nextTick();
  colour(200, 63, 63, 63);
  nextTick();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) pixel(x, y) = 1;
  }
  nextTick();
  pixel(319, 199) = 2;
  nextTick();
  colour(1, 0, 63, 63);
  for (int x = 0; x < 256; ++x) pixel(x + 30, 100) = static_cast<std::uint8_t>(x);
  nextTick();
  m.bios().setVideoMode(0x10);
  nextTick();
  m.out(pc::port::kSequencerIndex, 2);
  m.out(pc::port::kSequencerData, 4);
  m.pokeByte(0xA000, 80 * 100 + 5, 0xFF);
  while (m.bios().readKey() != pc::key::kEsc) {
  }
  m.bios().setVideoMode(0x03);
  m.terminate(0);
}

const Program kChanging{"changing", changingProgram, nullptr};

struct ExportRun {
  TempDir dir;
  int status = -1;
  std::vector<std::string> frameLog;  // the image lines
  std::vector<std::string> index;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One run with every image recorder: the frame log and the folder of PNGs beside the GIF and the
// WebP, which the tests compare image for image.
ExportRun& exportRun() {
  static ExportRun run;
  static bool ran = [](ExportRun* r) {
    HostOptions options;
    options.headless = true;
    options.durationSeconds = 1;
    options.frameLog = (r->dir / "frames.log").string();
    options.pngDir = (r->dir / "images").string();
    options.gif = (r->dir / "run.gif").string();
    options.webp = (r->dir / "run.webp").string();
    options.webm = (r->dir / "run.webm").string();
    options.webmExact = true;
    options.snapshots = {{pc::secondsToClocks(0.12), (r->dir / "early.png").string()},
                         {pc::secondsToClocks(0.42), (r->dir / "late.png").string()}};
    r->status = runHeadless(options, kChanging);
    for (const std::string& line : linesOf(readFile(r->dir / "frames.log"))) {
      if (line.rfind("frame=", 0) == 0) r->frameLog.push_back(line);
    }
    r->index = linesOf(readFile(r->dir / "images" / "index.txt"));
    return true;
  }(&run);
  EXPECT_TRUE(ran);
  return run;
}

// The index's PNGs as RGB, and the time (ms) of each.
struct IndexedImage {
  double ms = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

std::vector<IndexedImage> indexedImages(const ExportRun& run) {
  std::vector<IndexedImage> images;
  for (const std::string& line : run.index) {
    IndexedImage image;
    image.ms = std::stod(line.substr(line.find(" t=") + 3));
    image.rgb = readPngRgb(run.dir / "images" / line.substr(line.find(" file=") + 6), image.width,
                           image.height);
    images.push_back(std::move(image));
  }
  return images;
}

TEST(PngDirectory, EveryChangedImageOfEachGraphicsModeWithItsIndex) {
  ExportRun& run = exportRun();
  ASSERT_EQ(run.status, 0);
  // The first image and one a tick for each change that shows or not, in mode 13h; the first
  // image of mode 10h and the one drawn there.
  ASSERT_EQ(run.index.size(), 10u) << readFile(run.dir / "images" / "index.txt");
  for (std::size_t i = 0; i < run.index.size(); ++i) {
    char file[32];
    std::snprintf(file, sizeof file, " file=%06zu.png", i + 1);
    EXPECT_TRUE(run.index[i].ends_with(file)) << run.index[i];
    // In mode 13h the line is the frame log's own.
    if (i < run.frameLog.size()) {
      EXPECT_EQ(run.index[i], run.frameLog[i] + file);
    }
  }
  EXPECT_EQ(run.frameLog.size(), 8u);
  std::vector<IndexedImage> images = indexedImages(run);
  EXPECT_EQ(images[7].width, 320);
  EXPECT_EQ(images[8].width, 640);
  EXPECT_EQ(images[9].height, 350);
  // Against the snapshots: the image on the screen at each of their moments.
  for (const auto& [name, seconds] : {std::pair{"early.png", 0.12}, std::pair{"late.png", 0.42}}) {
    int width = 0, height = 0;
    std::vector<std::uint8_t> snapshot = readPngRgb(run.dir / name, width, height);
    const double latestMs = seconds * 1000 + 15;
    auto shown = std::find_if(images.rbegin(), images.rend(),
                              [&](const IndexedImage& image) { return image.ms <= latestMs; });
    ASSERT_NE(shown, images.rend());
    EXPECT_TRUE(shown->rgb == snapshot) << name;
  }
}

// The GIF's images composed as a viewer shows them: each over the canvas the ones before left.
std::vector<std::vector<std::uint8_t>> decodeGif(const fs::path& path,
                                                 std::vector<int>* delays = nullptr) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  std::vector<std::vector<std::uint8_t>> shown;
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) return shown;
  std::vector<std::uint8_t> canvas(320 * 200 * 3, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control;
    DGifSavedExtensionToGCB(gif, i, &control);
    if (delays != nullptr) delays->push_back(control.DelayTime);
    const ColorMapObject* colours =
        image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    for (int y = 0; y < image.ImageDesc.Height; ++y) {
      for (int x = 0; x < image.ImageDesc.Width; ++x) {
        const int index = image.RasterBits[y * image.ImageDesc.Width + x];
        if (index == control.TransparentColor) continue;
        const std::size_t at = static_cast<std::size_t>(
            ((image.ImageDesc.Top + y) * 320 + image.ImageDesc.Left + x) * 3);
        canvas[at] = colours->Colors[index].Red;
        canvas[at + 1] = colours->Colors[index].Green;
        canvas[at + 2] = colours->Colors[index].Blue;
      }
    }
    shown.push_back(canvas);
  }
  DGifCloseFile(gif, &error);
  return shown;
}

TEST(GifRecorder, ChangedRectanglesDecodeToTheImagesShown) {
  ExportRun& run = exportRun();
  std::vector<IndexedImage> images = indexedImages(run);
  images.resize(run.frameLog.size());  // mode 13h only
  std::vector<int> delays;
  std::vector<std::vector<std::uint8_t>> gif = decodeGif(run.dir / "run.gif", &delays);
  ASSERT_EQ(gif.size(), images.size());
  for (std::size_t i = 0; i < gif.size(); ++i)
    EXPECT_TRUE(gif[i] == images[i].rgb) << "image " << i;
  int total = 0;
  for (int delay : delays) total += delay;
  EXPECT_NEAR(total, 100 - images[0].ms / 10, 2) << "the images cover the run from the first";
}

// A show as a real one starts: the mode set's palette for a frame, then the show's own, in
// which a block moves once a BIOS tick, 30 times.
int showLikeProgram(const std::vector<std::string>&) {
  pc::Machine& m = pc::machine();
  auto nextTick = [&m] {
    std::uint32_t tick = m.bios().tickCount();
    while (m.bios().tickCount() == tick) m.bios().keyStatus();
  };
  m.bios().setVideoMode(0x13);
  nextTick();
  m.out(pc::port::kDacWriteIndex, 0);
  for (int i = 0; i < 256; ++i) {
    m.out(pc::port::kDacData, static_cast<std::uint8_t>(i / 4));
    m.out(pc::port::kDacData, static_cast<std::uint8_t>(63 - i / 4));
    m.out(pc::port::kDacData, static_cast<std::uint8_t>((i * 7) & 63));
  }
  for (int step = 0; step < 30; ++step) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x)
        m.vga().memory()[static_cast<std::size_t>((50 + y) * 320 + step * 8 + x)] =
            static_cast<std::uint8_t>(100 + step);
    }
    nextTick();
  }
  while (m.bios().readKey() != pc::key::kEsc) {
  }
  m.bios().setVideoMode(0x03);
  m.terminate(0);
}

struct GifTables {
  int images = 0;
  int localTables = 0;
};

GifTables gifTables(const std::string& path) {
  int error = 0;
  GifTables tables;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) return tables;
  tables.images = gif->ImageCount;
  for (int i = 0; i < gif->ImageCount; ++i)
    tables.localTables += gif->SavedImages[i].ImageDesc.ColorMap != nullptr ? 1 : 0;
  DGifCloseFile(gif, &error);
  return tables;
}

TEST(GifRecorder, TheFilesColoursAreThePaletteMostImagesUse) {
  TempDir dir;
  HostOptions options;
  options.headless = true;
  options.durationSeconds = 3;
  options.gif = (dir / "show.gif").string();
  options.pngDir = (dir / "images").string();
  ASSERT_EQ(runHeadless(options, Program{"show", showLikeProgram, nullptr}), 0);
  const GifTables tables = gifTables(options.gif);
  const std::vector<std::string> index = linesOf(readFile(dir / "images" / "index.txt"));
  EXPECT_EQ(tables.images, static_cast<int>(index.size()));
  EXPECT_GE(tables.images, 31);
  // Only the first image, in the mode set's colours, carries its own.
  EXPECT_EQ(tables.localTables, 1);
  std::vector<std::vector<std::uint8_t>> shown = decodeGif(options.gif);
  ASSERT_EQ(shown.size(), index.size());
  for (std::size_t i = 0; i < index.size(); ++i) {
    int width = 0, height = 0;
    const std::string file = index[i].substr(index[i].find(" file=") + 6);
    EXPECT_TRUE(shown[i] == readPngRgb(dir / "images" / file, width, height)) << "image " << i;
  }
}

TEST(GifRecorder, ToAStreamTheFirstImagesColoursAreTheFiles) {
  TempDir dir;
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(ends), 0);
  HostOptions options;
  options.headless = true;
  options.durationSeconds = 3;
  options.gif = "/dev/fd/" + std::to_string(ends[1]);
  std::string bytes;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
      bytes.append(chunk, static_cast<std::size_t>(got));
  });
  EXPECT_EQ(runHeadless(options, Program{"show", showLikeProgram, nullptr}), 0);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  std::ofstream(dir / "stream.gif", std::ios::binary) << bytes;
  const GifTables tables = gifTables((dir / "stream.gif").string());
  EXPECT_GE(tables.images, 31);
  EXPECT_EQ(tables.localTables, tables.images - 1) << "written as they come";
}

TEST(WebpRecorder, EachImageAsShownForItsTimeToTheMillisecond) {
  ExportRun& run = exportRun();
  std::vector<IndexedImage> images = indexedImages(run);
  images.resize(run.frameLog.size());
  // A change of a colour no pixel uses is no new image.
  images.erase(images.begin() + 4);
  kit_testing::WebpRead webp = kit_testing::readWebp(kit_testing::bytesOf(run.dir / "run.webp"));
  ASSERT_TRUE(webp.ok);
  EXPECT_EQ(webp.width, 320);
  EXPECT_EQ(webp.height, 200);
  ASSERT_EQ(webp.frameCount, static_cast<int>(images.size()));
  int total = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_TRUE(webp.frames[i].rgb == images[i].rgb) << "image " << i;
    if (i + 1 < images.size()) {
      EXPECT_EQ(webp.frames[i].durationMs,
                std::lround(images[i + 1].ms) - std::lround(images[i].ms))
          << i;
    }
    total += webp.frames[i].durationMs;
  }
  EXPECT_EQ(total, 1000 - std::lround(images[0].ms)) << "the images cover the run from the first";
}

// The images of the export run that show: mode 13h's and 10h's, less the change of a colour no
// pixel uses.
std::vector<IndexedImage> imagesShown(const ExportRun& run) {
  std::vector<IndexedImage> images = indexedImages(run);
  images.erase(images.begin() + 4);
  return images;
}

TEST(WebmRecorder, ExactEveryImageAsShownFromItsMillisecond) {
  ExportRun& run = exportRun();
  const std::vector<IndexedImage> images = imagesShown(run);
  kit_testing::WebmRead webm = kit_testing::readWebm(kit_testing::bytesOf(run.dir / "run.webm"));
  ASSERT_TRUE(webm.ok);
  ASSERT_EQ(webm.frames.size(), images.size());
  const std::int64_t startMs = std::lround(images[0].ms);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const kit_testing::WebmFrame& frame = webm.frames[i];
    EXPECT_EQ(frame.ms, std::lround(images[i].ms) - startMs) << i;
    EXPECT_EQ(frame.profile, 1);
    EXPECT_EQ(frame.width, images[i].width) << i;
    EXPECT_EQ(frame.height, images[i].height) << i;
    EXPECT_TRUE(frame.rgb == images[i].rgb) << "image " << i;
  }
  // Mode 10h's first image begins again with a key frame of its size.
  EXPECT_TRUE(webm.frames[0].key);
  EXPECT_TRUE(webm.frames[7].key);
  EXPECT_EQ(webm.frames.back().ms + webm.lastDurationMs, 1000 - startMs);
  EXPECT_EQ(webm.durationMs, 1000.0 - static_cast<double>(startMs));
  EXPECT_EQ(webm.cues, 2);
}

// The mean difference of two RGB images of one size, per component.
double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

struct WebmWay {
  const char* name;
  bool toPipe;  // a live stream: no cues, no duration
  int threads;
};

TEST(WebmRecorder, ByDefaultAClosePictureInEveryPlayersProfileToAFileOrAStream) {
  const std::vector<IndexedImage> images = imagesShown(exportRun());
  // Mode 13h's images and mode 10h's are two pieces, which five workers encode side by side.
  const WebmWay ways[] = {{"a file", false, 0},
                          {"a file, encoded beside", false, 2},
                          {"a file, its pieces encoded side by side", false, 5},
                          {"a stream", true, 2}};
  std::vector<std::uint8_t> fileBytes;
  for (const WebmWay& way : ways) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    int ends[2] = {-1, -1};
    HostOptions options;
    options.headless = true;
    options.durationSeconds = 1;
    options.encoderThreads = way.threads;
    options.webm = (dir / "run.webm").string();
    if (way.toPipe) {
      ASSERT_EQ(::pipe(ends), 0);
      options.webm = "/dev/fd/" + std::to_string(ends[1]);
    }
    EXPECT_EQ(runHeadless(options, kChanging), 0);
    std::vector<std::uint8_t> bytes;
    if (way.toPipe) {
      ::close(ends[1]);
      std::uint8_t chunk[4096];
      for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
      ::close(ends[0]);
    } else {
      bytes = kit_testing::bytesOf(dir / "run.webm");
      if (fileBytes.empty()) fileBytes = bytes;
      EXPECT_TRUE(bytes == fileBytes) << "the same bytes with the encoder beside the machine";
    }
    kit_testing::WebmRead webm = kit_testing::readWebm(bytes);
    ASSERT_TRUE(webm.ok);
    ASSERT_EQ(webm.frames.size(), images.size());
    EXPECT_EQ(webm.cues, way.toPipe ? 0 : 2);  // a cluster for each mode
    EXPECT_EQ(webm.durationMs, way.toPipe ? -1 : 1000.0 - std::lround(images[0].ms));
    for (std::size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(webm.frames[i].profile, 0);
      EXPECT_EQ(webm.frames[i].ms, std::lround(images[i].ms) - std::lround(images[0].ms)) << i;
      ASSERT_EQ(webm.frames[i].rgb.size(), images[i].rgb.size()) << i;
      EXPECT_LT(meanDifference(webm.frames[i].rgb, images[i].rgb), 6.0) << "image " << i;
    }
  }
}

// Every file a run's image recorders made, by name below the run's folder.
std::map<std::string, std::string> filesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).string()] = readFile(entry.path());
  }
  return files;
}

TEST(ImageRecorders, TheSameBytesWhateverTheNumberOfWorkers) {
  std::map<std::string, std::string> made[3];
  const int threads[] = {0, 1, 5};
  for (int run = 0; run < 3; ++run) {
    TempDir dir;
    HostOptions options;
    options.headless = true;
    options.durationSeconds = 1;
    options.encoderThreads = threads[run];
    options.pngDir = (dir / "images").string();
    options.webp = (dir / "run.webp").string();
    options.webm = (dir / "run.webm").string();
    EXPECT_EQ(runHeadless(options, kChanging), 0);
    made[run] = filesBelow(dir / "");
  }
  ASSERT_EQ(made[0].size(), 13u);  // the WebP, the WebM, ten PNGs and the index
  for (int run = 1; run < 3; ++run) {
    for (const auto& [name, bytes] : made[0])
      EXPECT_TRUE(made[run][name] == bytes) << name << " with " << threads[run] << " workers";
  }
}

// A screen of noise, new at every BIOS tick: about 20 KB a frame of a WebP.
int noiseProgram(const std::vector<std::string>&) {
  pc::Machine& m = pc::machine();
  m.bios().setVideoMode(0x13);
  std::uint32_t state = 1;
  for (;;) {
    for (std::uint8_t& pixel : m.vga().memory().first(64000)) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      pixel = static_cast<std::uint8_t>(state);
    }
    std::uint32_t now = m.bios().tickCount();
    while (m.bios().tickCount() == now) {
      if (m.bios().keyStatus() && m.bios().readKey() == pc::key::kEsc) m.terminate(0);
    }
  }
}

// The peak memory of a run of the noise for `seconds`, recorded as a WebP, in a process of its
// own: kilobytes, or -1.
long peakKilobytesRecordingNoise(double seconds, const fs::path& webp) {
  const pid_t child = ::fork();
  if (child == 0) {
    HostOptions options;
    options.headless = true;
    options.durationSeconds = seconds;
    options.webp = webp.string();
    options.webpEffort = 0;  // the memory is the same at every effort; the time is not
    ::_exit(runHeadless(options, Program{"noise", noiseProgram, nullptr}));
  }
  int status = 0;
  struct rusage usage {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

TEST(WebpRecorder, MemoryStaysBoundedHoweverLongTheRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory for a while: the plain build measures";
#endif
  TempDir dir;
  const long shortRun = peakKilobytesRecordingNoise(20, dir / "short.webp");
  const long longRun = peakKilobytesRecordingNoise(80, dir / "long.webp");
  ASSERT_GT(shortRun, 0);
  ASSERT_GT(longRun, 0);
  const auto shortBytes = static_cast<long>(fs::file_size(dir / "short.webp"));
  const auto longBytes = static_cast<long>(fs::file_size(dir / "long.webp"));
  // Four times the run writes four times the file, about 22 MB more, and needs far less memory
  // more than that.
  EXPECT_GT(longBytes - shortBytes, 15'000'000);
  EXPECT_LT(longRun - shortRun, (longBytes - shortBytes) / 1024 / 2)
      << "peak " << shortRun << " KB at 20 s, " << longRun << " KB at 80 s";
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// FM chip writes at uneven moments (a long silence among them), each noted with its time.
std::vector<std::pair<pc::Clocks, kit_testing::VgmWrite>> writesMade;

int unevenWriter(const std::vector<std::string>&) {
  pc::Machine& m = pc::machine();
  const pc::Clocks gaps[] = {0,  1, 30, 1000, pc::kClocksPerSecond / 60, pc::kClocksPerSecond * 2,
                             777};
  std::uint8_t value = 0;
  for (pc::Clocks gap : gaps) {
    m.advance(gap);
    for (std::uint8_t reg : {std::uint8_t{0xA0}, std::uint8_t{0xB0}}) {
      m.out(pc::port::kOplAddress, reg);
      writesMade.push_back({m.now(), {0, reg, value}});  // the time of the data write
      m.out(pc::port::kOplData, value++);
    }
  }
  m.advance(pc::kClocksPerSecond);
  return 0;
}

TEST(VgmRecorder, EveryWriteInOrderAtItsTimeAndTheRunsLength) {
  TempDir dir;
  writesMade.clear();
  HostOptions options;
  options.headless = true;
  options.vgm = (dir / "run.vgm").string();
  ASSERT_EQ(runHeadless(options, Program{"writer", unevenWriter, nullptr}), 0);
  kit_testing::VgmFile vgm = kit_testing::readVgm(kit_testing::bytesOf(dir / "run.vgm"));
  ASSERT_EQ(vgm.error, "");
  EXPECT_EQ(vgm.version, 0x151u);
  EXPECT_EQ(vgm.ym3812Clock, 3579545u);
  EXPECT_EQ(vgm.eofOffset, fs::file_size(dir / "run.vgm") - 4);
  std::vector<kit_testing::VgmWrite> expected;
  for (auto [time, write] : writesMade) {
    write.sample = (time * 44100 * 2 + pc::kClocksPerSecond) / (2 * pc::kClocksPerSecond);
    expected.push_back(write);
  }
  EXPECT_EQ(vgm.writes, expected);
  const pc::Clocks end = writesMade.back().first + 1 + pc::kClocksPerSecond;
  const auto total = static_cast<std::uint32_t>((end * 44100 * 2 + pc::kClocksPerSecond) /
                                                (2 * pc::kClocksPerSecond));
  EXPECT_EQ(vgm.totalSamples, total);
  EXPECT_EQ(vgm.samplesWaited, vgm.totalSamples);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST(PngDirectory, IsMadeWhenMissingAndRefusedBeforeTheRunWithoutItsParent) {
  TempDir dir;
  HostOptions options;
  options.headless = true;
  options.durationSeconds = 1;
  options.pngDir = (dir / "new").string();
  EXPECT_EQ(runHeadless(options, kDrawing), 3);  // the drawing program's own status
  EXPECT_TRUE(fs::exists(dir / "new" / "index.txt"));
  EXPECT_TRUE(fs::exists(dir / "new" / "000001.png"));

  testing::internal::CaptureStderr();
  options.pngDir = (dir / "missing" / "new").string();
  EXPECT_EQ(runHeadless(options, kDrawing), kBadHostOption);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "drawing: cannot write " + options.pngDir + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace host
