// The render tool end to end: a log in, a sound file out, read back and compared as samples.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../opl2/opl2_test_support.h"
#include "pc/opl2_dac.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"

namespace {

namespace fs = std::filesystem;

// A held sine on channel 0 (F-number 343, block 4: 260.1 Hz) for one second, its writes two
// samples apart as a program spaces them; some name the clock of their sample, some do not.
constexpr const char* kToneLog =
    "# one second of a sine\n"
    "0 20 01\n2 23 01 5\n4 40 3F\n6 60 F0 71\n8 63 F0\n10 C0 01 0\n12 A0 57\n14 B0 31 33\n"
    "49716 B0 11\n";
// The pitch is F-number x 2^block / 2^20 of the chip's rate. The log's A0 57 gives the low eight
// F-number bits. B0 31 holds key-on (20h), block 4 and the ninth bit, so 157h = 343. The final B0
// 11 clears only key-on, so the pitch stays as the note is released.
const double kToneHz = 343 * opl2test::kRateHz * 16 / (1 << 20);

struct Decoded {
  int rateHz = 0;
  std::vector<std::int16_t> samples;
};

// A file that cannot be opened gives rate 0 and no samples, so the callers' rate checks fail
// instead of the helper. The read counts single samples, which equals the frame count only for one
// channel, so this suits mono files.
Decoded readSoundFile(const fs::path& path) {
  // libsndfile wants the format field zero before it opens a file for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Decoded decoded;
  if (file == nullptr) return decoded;
  decoded.rateHz = info.samplerate;
  decoded.samples.resize(static_cast<std::size_t>(info.frames));
  sf_read_short(file, decoded.samples.data(), info.frames);
  sf_close(file);
  return decoded;
}

class OplRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("oplrender_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The stream is a temporary, closed at the end of this statement, so the whole log is on disk
    // before the tool starts.
    std::ofstream(dir_ / "tone.log") << kToneLog;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool; returns its exit status and what it printed.
  int run(const std::string& arguments, std::string& output) const {
    const char* binaryDir = std::getenv("KIT_BINARY_DIR");
    const std::string tool =
        std::string(binaryDir ? binaryDir : ".") + "/tools/oplrender/oplrender";
    // The command goes through the shell, which splits the arguments at spaces and joins stderr to
    // the pipe, so error messages land in output too. Text is appended, and a string used for two
    // runs holds both.
    FILE* pipe = ::popen((tool + " " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // The pipe has been read to its end by now, so the tool cannot be stuck on a full pipe while
    // this waits for it.
    const int status = ::pclose(pipe);
    // A tool killed by a signal has no exit status; -1 matches none that the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

TEST_F(OplRender, WavAtTheChipRateHoldsTheChipsSamples) {
  std::string output;
  const fs::path wav = dir_ / "tone.wav";
  ASSERT_EQ(run((dir_ / "tone.log").string() + " " + wav.string() + " --tail-ms 500", output), 0)
      << output;
  const Decoded decoded = readSoundFile(wav);
  EXPECT_EQ(decoded.rateHz, pc::Opl2::kSampleRateHz);
  // The tail is counted in samples: 500 ms at 49716 Hz is 24858. The expected samples come from
  // the same log text, rendered in this process.
  const auto expected = pc::renderOplLog(pc::parseOplLog(kToneLog).entries, 49716 / 2);
  EXPECT_EQ(decoded.samples, expected);
}

// The tone peaks at 4084, where the DAC's word keeps the sum's top ten bits and drops three.
TEST_F(OplRender, TheDacOutputIsTheSumThroughTheDac) {
  std::string output;
  const fs::path wav = dir_ / "tone.wav";
  ASSERT_EQ(run("--fm-output dac " + (dir_ / "tone.log").string() + " " + wav.string(), output), 0)
      << output;
  const Decoded decoded = readSoundFile(wav);
  std::vector<std::int16_t> expected = pc::renderOplLog(pc::parseOplLog(kToneLog).entries, 49716);
  // Shows that the option changed something; the DAC is then applied in place and the samples must
  // match exactly.
  EXPECT_NE(decoded.samples, expected);
  pc::applyOpl2Dac(expected);
  EXPECT_EQ(decoded.samples, expected);
}

TEST_F(OplRender, FlacAtAnotherRateKeepsPitchAndLength) {
  std::string output;
  // The capitals check that the extension is matched without regard to case.
  const fs::path flac = dir_ / "tone.FLAC";
  ASSERT_EQ(run("--rate 44100 " + (dir_ / "tone.log").string() + " " + flac.string(), output), 0)
      << output;
  const Decoded decoded = readSoundFile(flac);
  EXPECT_EQ(decoded.rateHz, 44100);
  // Two seconds: the log's one and the default tail of one.
  EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 2 * 44100.0, 44100 * 0.001);
  // Skips the first 2.3 ms, where the registers are written and the note starts, and ends at
  // sample 40100, before the key-off near 44100.
  const std::span<const std::int16_t> tone(decoded.samples.data() + 100, 40000);
  // The helper takes its samples to be at the chip's rate, so its answer is scaled by the real
  // one: 260.2 Hz stored at 44100 Hz would read as about 293.3.
  const double hz = opl2test::zeroCrossingFrequencyHz(tone) * 44100 / opl2test::kRateHz;
  EXPECT_NEAR(hz, kToneHz, kToneHz * 0.001);
  EXPECT_NEAR(opl2test::peak(tone), pc::Opl2::kFullScaleOperator, 60);
}

// Every format by its name: its rate, its length, and for the lossless ones the very samples of
// the WAV at that rate; the lossy ones keep the tone's pitch.
TEST_F(OplRender, EachFormatByItsName) {
  struct Case {
    const char* name;
    const char* rate;  // --rate, or "" for the format's default
    int rateHz;
    bool lossless;
  };
  // With no --rate, Opus and MP3 come out at 48000 Hz and the others at the chip's rate. A name
  // without an extension must give the same samples as a WAV.
  const Case kCases[] = {
      {"tone.flac", "", pc::Opl2::kSampleRateHz, true},
      {"tone.Flac", "48000", 48000, true},
      {"tone.ogg", "", pc::Opl2::kSampleRateHz, false},
      {"tone.opus", "", 48000, false},
      {"tone.mp3", "", 48000, false},
      {"tone.MP3", "44100", 44100, false},
      {"tone", "", pc::Opl2::kSampleRateHz, true},
      {"tone.aiff", "", pc::Opl2::kSampleRateHz, true},
  };
  for (const Case& c : kCases) {
    const std::string rate = *c.rate != 0 ? std::string("--rate ") + c.rate + " " : "";
    std::string output;
    const fs::path file = dir_ / c.name;
    ASSERT_EQ(run(rate + (dir_ / "tone.log").string() + " " + file.string(), output), 0)
        << c.name << ": " << output;
    const Decoded decoded = readSoundFile(file);
    EXPECT_EQ(decoded.rateHz, c.rateHz) << c.name;
    // Two seconds, give or take the lossy coders' frames.
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 2.0 * c.rateHz, c.rateHz * 0.03)
        << c.name;
    if (c.lossless) {
      // The suffix is added to the whole name, as in tone.flac.wav, so the last extension picks
      // the format and the file under test is not overwritten.
      const fs::path wav = dir_ / (std::string(c.name) + ".wav");
      ASSERT_EQ(run(rate + (dir_ / "tone.log").string() + " " + wav.string(), output), 0);
      EXPECT_EQ(decoded.samples, readSoundFile(wav).samples) << c.name;
    } else {
      // The middle half second of the one-second note, from 0.25 s to 0.75 s, keeps clear of its
      // start, its release and any small shift from the coder.
      const std::span<const std::int16_t> tone(decoded.samples.data() + c.rateHz / 4,
                                               static_cast<std::size_t>(c.rateHz / 2));
      const double hz = opl2test::zeroCrossingFrequencyHz(tone) * c.rateHz / opl2test::kRateHz;
      EXPECT_NEAR(hz, kToneHz, kToneHz * 0.01) << c.name;
    }
  }
}

TEST_F(OplRender, BadInputIsReported) {
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  std::ofstream(dir_ / "bad.log") << "0 20 01\n12 B0\n";
  const std::string out = (dir_ / "out.wav").string();
  // Status 1 stands for a file that cannot be read, parsed or written, and status 2 for a command
  // line that is refused.
  const Case kCases[] = {
      {(dir_ / "bad.log").string() + " " + out, 1,
       "bad.log: line 2: expected \"SAMPLE RR VV [CLOCK [LEAD]]\""},
      {(dir_ / "missing.log").string() + " " + out, 1, "cannot open"},
      {"--rate 12x " + (dir_ / "tone.log").string() + " " + out, 2, "bad value for --rate"},
      {"--gain 3dB " + (dir_ / "tone.log").string() + " " + out, 2, "bad value for --gain"},
      {"--fm-output digital " + (dir_ / "tone.log").string() + " " + out, 2,
       "bad value for --fm-output: digital"},
      {"--rate 44100 " + (dir_ / "tone.log").string() + " " + (dir_ / "x.opus").string(), 2,
       "Opus is written at 48000 Hz only"},
      {"--rate 49716 " + (dir_ / "tone.log").string() + " " + (dir_ / "x.mp3").string(), 2,
       "MP3 holds 32000, 44100 or 48000 Hz"},
      {(dir_ / "tone.log").string(), 2, "Try 'oplrender --help'"},
      {(dir_ / "tone.log").string() + " " + (dir_ / "tone.raw").string(), 2,
       "the kit writes no sound format of extension .raw; it writes .wav, .flac"},
      {"--audio-format raw " + (dir_ / "tone.log").string() + " " + out, 2,
       "'raw' is no sound format the kit writes"},
      {(dir_ / "tone.log").string() + " " + (dir_ / "no" / "dir.wav").string(), 1, "cannot write"},
  };
  for (const Case& c : kCases) {
    std::string output;
    EXPECT_EQ(run(c.arguments, output), c.status) << c.arguments;
    // A substring is enough, since the messages may carry the temporary folder's path, which
    // changes from run to run.
    EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << ": " << output;
  }
}

}  // namespace
