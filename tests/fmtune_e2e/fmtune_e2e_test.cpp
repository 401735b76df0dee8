// The fmtune program in the headless host: every message with its stream and exit code, the
// chip's register writes and their sample times, and the sound it makes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/bank_writer.h"
#include "formats/music_writer.h"
#include "pc/clock.h"
#include "pc/opl2.h"
#include "pc/opl2_dac.h"
#include "pc/opl2_log.h"
#include "test_folder.h"
#include "tests/support/headless_run.h"
#include "tests/support/wav_read.h"

namespace {

namespace fs = std::filesystem;

// One tick at 120 beats a minute and 48 ticks a beat: a divisor of 12428 timer clocks, which
// are 517.8 chip samples.
constexpr double kSamplesPerTick = 12428.0 / 24.0;
// Starts with a newline and ends without one: the table below compares standard error byte for
// byte, so both count.
const std::string kUsage = "\nUsage: fmtune MUSICFILE BANKFILE (Esc stops the song)";

using kit_testing::quoted;
using kit_testing::slurp;

// RegisterWritesLandOnTheTicksOfTheSong looks for this modulator's values in the log: 24 at 0x40,
// feedback 4 at 0xC0, and EG and MULT 1 at 0x20. Change them here and there together.
formats::Timbre organ() {
  formats::Timbre t;
  t.name = "organ";
  t.modulator = {0, 1, 4, 15, 2, 1, 2, 6, 24, 0, 0, 0, 1};
  t.carrier = {0, 1, 0, 15, 2, 1, 2, 6, 0, 0, 0, 0, 0};
  return t;
}

// A carrier alone: the modulator is silent (total level 63) and adds nothing.
formats::Timbre sine() {
  formats::Timbre t;
  t.name = "sine";
  t.modulator = {0, 1, 0, 15, 0, 1, 0, 6, 63, 0, 0, 0, 1};
  t.carrier = {0, 1, 0, 15, 0, 1, 0, 6, 0, 0, 0, 0, 0};
  return t;
}

// Gives each test a new folder holding bank.bnk; the test adds its songs, runs the program on them
// and reads back opl.log or out.wav from the same folder.
class FmtuneProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binaryDir = std::getenv("KIT_BINARY_DIR");
    ASSERT_NE(binaryDir, nullptr) << "KIT_BINARY_DIR is set by the test runner";
    binary_ = fs::path(binaryDir) / "fmtune" / "fmtune";
    root_ = fmtune_e2e::freshTestFolder("fmtune_e2e_");
    formats::BankFile bank;
    // A timbre's place here is the number a program change uses: 0 is a default timbre, 1 the
    // organ, 2 the sine. The message tests need 9 and 100 to 199 to stay absent.
    bank.timbres = {formats::Timbre{}, organ(), sine()};
    write("bank.bnk", formats::serializeBank(bank));
  }
  // Unlinking files needs write permission on the folder, not on the files, so the folder gets its
  // owner's rights back first. The error code keeps a failing permission change from throwing.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_);
  }

  // Replaces a file of the same name, and an empty vector gives a file of zero bytes. The
  // temporary stream closes at the end of the statement, so the bytes are written out before the
  // program is started.
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(root_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Keeps the default tempo and ticks per beat, which are the 120 and 48 that kSamplesPerTick
  // assumes. A test that needs another tempo fills in its own MusicFile.
  void writeSong(const std::string& name, const formats::EventWriter& events) {
    formats::MusicFile song;
    song.events = events.bytes();
    write(name, formats::serializeMusic(song));
  }

  using Result = kit_testing::RunResult;
  Result run(const std::vector<std::string>& hostOptions,
             const std::vector<std::string>& arguments) {
    return kit_testing::runHeadless(binary_, root_, hostOptions, arguments);
  }

  // A log that can't be read fails the test but doesn't stop it, so callers check for entries
  // before they use them.
  std::vector<pc::OplLogEntry> log() {
    pc::OplLogReadResult r = pc::readOplLogFile(root_ / "opl.log");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.entries;
  }

  // The first write of a value to a register at or after a sample, or nothing.
  static const pc::OplLogEntry* find(const std::vector<pc::OplLogEntry>& entries, std::uint8_t reg,
                                     std::uint8_t value, std::int64_t from = 0) {
    // The result points into the caller's vector, which must outlive it; don't pass a temporary.
    // Chained searches start at the sample of the last hit, which is included, since several
    // writes can share one sample.
    for (const pc::OplLogEntry& e : entries) {
      if (e.sample >= from && e.reg == reg && e.value == value) return &e;
    }
    return nullptr;
  }

  // The 16-bit samples of the recorded WAV file, as libsndfile reads them.
  std::vector<std::int16_t> wav() {
    const kit_testing::SoundFile sound = kit_testing::readSoundFile(root_ / "out.wav");
    EXPECT_TRUE(sound.read);
    EXPECT_EQ(sound.channels, 1);
    return sound.samples;
  }

  // The end of the window is clipped to the recording, and an empty window gives 0. A recording
  // that is too short would therefore look like silence, so check its length before expecting a
  // quiet passage.
  static double rms(const std::vector<std::int16_t>& samples, double fromSeconds,
                    double toSeconds) {
    auto from = static_cast<std::size_t>(fromSeconds * pc::Opl2::kSampleRateHz);
    auto to =
        std::min(samples.size(), static_cast<std::size_t>(toSeconds * pc::Opl2::kSampleRateHz));
    // Summed as double: two squares of a full-scale sample already exceed an int.
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
  }

  fs::path binary_;
  fs::path root_;
};

TEST_F(FmtuneProgram, EveryMessageOnItsStreamWithItsExitCode) {
  formats::EventWriter tune;
  // These events take 6 bytes: one for each delay, three for the note and one for the end. With
  // the 70 of the header that makes the 76 in the "cut short" message, so a longer tune changes
  // that text.
  tune.delay(0).noteOn(0, 60, 100).delay(10).end();
  writeSong("tune.mus", tune);
  formats::MusicFile empty;
  write("empty.mus", formats::serializeMusic(empty));
  formats::MusicFile big;
  // Large enough not to fit in what "--dos-memory 1" leaves, while the empty bank read before it
  // still does. The failure then comes from the event data and not from the bank.
  big.events.assign(2000, 0);
  write("big.mus", formats::serializeMusic(big));
  std::vector<std::uint8_t> trailing = formats::serializeMusic([&] {
    formats::MusicFile s;
    s.events = tune.bytes();
    return s;
  }());
  trailing.insert(trailing.end(), {1, 2, 3});
  write("trailing.mus", trailing);
  write("zero", {});
  write("notes.txt", std::vector<std::uint8_t>(200, 'x'));
  // A hundred program changes to timbres the bank does not have, all in the first tick.
  formats::EventWriter many;
  many.delay(1);
  std::string hundred;
  for (int i = 0; i < 100; ++i) {
    // A delay precedes every event, so the delay(0) after each program change belongs to the next
    // one, and the last to the end. The numbers 100 to 199 fit in a byte.
    many.program(0, static_cast<std::uint8_t>(100 + i)).delay(0);
    hundred += "\r\nTimbre not found: " + std::to_string(100 + i);
  }
  many.end();
  writeSong("many.mus", many);
  std::vector<std::uint8_t> shortSong = formats::serializeMusic([&] {
    formats::MusicFile s;
    s.events = tune.bytes();
    return s;
  }());
  // One byte less than the header announces: 75 of 76.
  shortSong.pop_back();
  write("short.mus", shortSong);
  write("tiny.mus", {0, 1, 2});
  write("short.bnk", {1, 0, 2, 0});
  write("empty.bnk", formats::serializeBank({}));
  // A bank without timbres is enough here, because tune.mus has no program change and so looks for
  // none.
  write("ro.bnk", formats::serializeBank({}));
  ::chmod((root_ / "ro.bnk").c_str(), 0444);
  formats::EventWriter odd;
  // Program 9 is not in the bank, and 0xF1 is the 241 of the second message. The program change to
  // timbre 1 is valid and must add no line.
  odd.delay(0).program(0, 9).delay(0).raw({0xF1}).delay(3).program(1, 1).delay(0).end();
  writeSong("odd.mus", odd);

  struct Case {
    const char* name;
    std::vector<std::string> hostOptions;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  // Refusals go to standard error with status 1, each starting with "\n". Messages during playback
  // go to standard output, start with "\r\n" and leave the status 0. The swapped files show the
  // order of the checks: both are wrong, and the one given as the bank is reported.
  const std::vector<Case> cases = {
      {"no arguments", {}, {}, 1, "", kUsage},
      {"one argument", {}, {"tune.mus"}, 1, "", kUsage},
      {"missing bank",
       {},
       {"tune.mus", "none.bnk"},
       1,
       "",
       "\nUnable to open timbre bank file 'none.bnk'."},
      // The player never writes the bank: one the user may not write still plays.
      {"read-only bank", {}, {"tune.mus", "ro.bnk"}, 0, "", ""},
      {"bank shorter than its header",
       {},
       {"tune.mus", "short.bnk"},
       1,
       "",
       "\n'short.bnk' is not a timbre bank."},
      {"an empty bank file",
       {},
       {"tune.mus", "zero"},
       1,
       "",
       "\nTimbre bank file 'zero' is empty."},
      {"a foreign file as the bank",
       {},
       {"tune.mus", "notes.txt"},
       1,
       "",
       "\n'notes.txt' is not a timbre bank."},
      {"the two files swapped",
       {},
       {"bank.bnk", "tune.mus"},
       1,
       "",
       "\n'tune.mus' is a music file, not a timbre bank: the timbre bank comes second "
       "(fmtune MUSICFILE BANKFILE)."},
      {"the bank as the music file",
       {},
       {"bank.bnk", "bank.bnk"},
       1,
       "",
       "\n'bank.bnk' is a timbre bank, not a music file: the music file comes first "
       "(fmtune MUSICFILE BANKFILE)."},
      {"no memory for the bank",
       {"--dos-memory", "0"},
       {"tune.mus", "bank.bnk"},
       1,
       "",
       "\nError while reading timbre bank."},
      {"missing music",
       {},
       {"c:\\none.mus", "bank.bnk"},
       1,
       "",
       "\nUnable to open music file 'c:\\none.mus'."},
      {"no event data",
       {},
       {"empty.mus", "bank.bnk"},
       1,
       "",
       "\n'empty.mus' is not a music file: its header announces no event data."},
      {"an empty music file", {}, {"zero", "bank.bnk"}, 1, "", "\nMusic file 'zero' is empty."},
      {"bytes after the event data", {}, {"trailing.mus", "bank.bnk"}, 0, "", ""},
      {"no memory for the event data",
       {"--dos-memory", "1"},
       {"big.mus", "empty.bnk"},
       1,
       "",
       "\nMemory allocation error."},
      {"event data cut short",
       {},
       {"short.mus", "bank.bnk"},
       1,
       "",
       "\nMusic file 'short.mus' is cut short: it holds 75 bytes of the 76 its header and event "
       "data take."},
      {"header cut short",
       {},
       {"tiny.mus", "bank.bnk"},
       1,
       "",
       "\nMusic file 'tiny.mus' is cut short: it holds 3 bytes of the 70 its header and event "
       "data take."},
      {"a song that plays", {}, {"tune.mus", "bank.bnk"}, 0, "", ""},
      {"further arguments are ignored", {}, {"tune.mus", "bank.bnk", "x", "y"}, 0, "", ""},
      {"the two playback messages",
       {},
       {"odd.mus", "bank.bnk"},
       0,
       "\r\nTimbre not found: 9\r\nBad MIDI status byte: 241",
       ""},
      {"a hundred messages in one tick, every one whole",
       {},
       {"many.mus", "bank.bnk"},
       0,
       hundred,
       ""},
  };
  // Expectations rather than assertions, so one failing case doesn't hide those after it; the
  // trace names the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.hostOptions, c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(FmtuneProgram, HelpListsTheHostOptionsThenTheArgumentsAllOnStandardOutput) {
  Result r = run({"--help"}, {});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can only match at the start, so this tests a prefix.
  EXPECT_EQ(r.out.rfind("Usage: fmtune [HOST OPTIONS] [--] MUSICFILE BANKFILE\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n  BANKFILE "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(FmtuneProgram, OnlyTheUsageLineLeavesTheChipUntouched) {
  Result r = run({"--opl-log", "opl.log"}, {"tune.mus"});
  EXPECT_EQ(r.status, 1);
  // log() also expects the file to be readable, so a failed read can't pass for an untouched chip.
  EXPECT_TRUE(log().empty());
}

TEST_F(FmtuneProgram, RegisterWritesLandOnTheTicksOfTheSong) {
  formats::EventWriter e;
  // Counted in ticks, the first note starts at 10 and ends at 106, the second starts at 130, and
  // the song ends at 178 with that note still held.
  e.delay(10)
      .program(0, 1)
      .delay(0)
      .noteOn(0, 60, 127)
      .delay(96)
      .noteOff(0, 60)
      .delay(24)
      .noteOn(0, 72, 127)
      .delay(48)
      .end();
  writeSong("song.mus", e);
  Result r = run({"--opl-log", "opl.log"}, {"song.mus", "bank.bnk"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<pc::OplLogEntry> w = log();
  ASSERT_FALSE(w.empty());
  // The reset comes first, ending in wave select enabled. Each value is written at once after
  // its register number: one port access (3 master clocks) later.
  EXPECT_EQ(w.front(), (pc::OplLogEntry{w.front().sample, 0xBD, 0x00, w.front().clock, 3}));
  // The later searches start from this write, so that values written during the reset are not
  // taken for the song's.
  const pc::OplLogEntry* waveSelect = find(w, 0x01, 0x20);
  ASSERT_NE(waveSelect, nullptr);
  // The organ's modulator on voice 0 (slot 0): total level 24, feedback 4, EG and MULT 1.
  const pc::OplLogEntry* timbre = find(w, 0x40, 24, waveSelect->sample);
  ASSERT_NE(timbre, nullptr);
  EXPECT_NE(find(w, 0xC0, 0x08, timbre->sample), nullptr);
  EXPECT_NE(find(w, 0x20, 0x21, timbre->sample), nullptr);
  // Register 0xB0 holds key-on (0x20), the block times 4 and the top two bits of the F-number. Key
  // 60 in block 4 gives 0x20 + 0x10 + 1 = 0x31, and 0x11 once released. Key 72 is an octave
  // higher, in block 5: 0x35 and 0x15.
  const pc::OplLogEntry* on = find(w, 0xB0, 0x31, timbre->sample);
  const pc::OplLogEntry* off = on ? find(w, 0xB0, 0x11, on->sample) : nullptr;
  const pc::OplLogEntry* second = off ? find(w, 0xB0, 0x35, off->sample) : nullptr;
  const pc::OplLogEntry* end = second ? find(w, 0xB0, 0x15, second->sample) : nullptr;
  ASSERT_TRUE(on && off && second && end);
  // The song starts with the driver's melodic defaults again (136 writes, the last BDh) and
  // the tempo, which restarts the timer: ten ticks later the note comes, after the 16 writes
  // of the timbre (20 samples).
  auto waveIndex = static_cast<std::size_t>(waveSelect - w.data());
  // Guards the index below, which needs 137 entries from the wave select write on.
  ASSERT_GT(w.size(), waveIndex + 136);
  const pc::OplLogEntry& songStart = w[waveIndex + 136];
  EXPECT_EQ(songStart.reg, 0xBD);
  EXPECT_NEAR(static_cast<double>(on->sample - songStart.sample), 10 * kSamplesPerTick + 20, 3);
  // The key-on came some 20 samples after its tick, behind the timbre's writes, but the key-off
  // has none before it. The gap is thus nearer 49692 than 49712 samples, hence a wider tolerance
  // than for the next two.
  EXPECT_NEAR(static_cast<double>(off->sample - on->sample), 96 * kSamplesPerTick, 30);
  EXPECT_NEAR(static_cast<double>(second->sample - off->sample), 24 * kSamplesPerTick, 2);
  EXPECT_NEAR(static_cast<double>(end->sample - second->sample), 48 * kSamplesPerTick, 2);
  // At the end every melodic voice is released, voice 8 last.
  EXPECT_EQ(w.back().reg, 0xB8);
  EXPECT_EQ(w.back().value & 0x20, 0);
}

// Songs around and below 19 ticks a second, the slowest the timer chip counts: a note every 12
// ticks, whose key-ons in the register log are 12 x 60 / (tempo x ticks per beat) seconds
// apart, to a chip sample, from the first to the tenth.
TEST_F(FmtuneProgram, SlowSongsPlayAtTheirOwnTempo) {
  struct Case {
    std::uint16_t tempo;
    std::uint8_t ticksPerBeat;
  };
  // In ticks a second: 12, 18, 18.5, 19, 19.3 and 28.8, so the rates lie on both sides of the
  // limit.
  const Case cases[] = {{30, 24}, {60, 18}, {37, 30}, {57, 20}, {61, 19}, {72, 24}};
  constexpr int kNotes = 10;
  formats::EventWriter e;
  e.delay(1);
  // Every note is on channel 0 and so keys voice 0 again, which is why counting key-ons at 0xB0
  // alone finds all ten.
  for (int n = 0; n < kNotes; ++n) e.noteOn(0, static_cast<std::uint8_t>(60 + n), 100).delay(12);
  e.end();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tempo << " x " << int(c.ticksPerBeat));
    formats::MusicFile song;
    song.baseTempo = c.tempo;
    song.ticksPerBeat = c.ticksPerBeat;
    song.events = e.bytes();
    write("slow.mus", formats::serializeMusic(song));
    Result r = run({"--opl-log", "opl.log"}, {"slow.mus", "bank.bnk"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::int64_t> keyOns;
    for (const pc::OplLogEntry& w : log()) {
      if (w.reg == 0xB0 && (w.value & 0x20) != 0) keyOns.push_back(w.sample);
    }
    ASSERT_EQ(keyOns.size(), static_cast<std::size_t>(kNotes));
    // One chip sample is 24 timer clocks. At 30 x 24 there are 12 ticks a second, so notes are one
    // second or about 49716 samples apart.
    const double noteSamples =
        12.0 * 60.0 * pc::kClocksPerSecond / (c.tempo * c.ticksPerBeat) / 24.0;
    // Measured from one fixed key-on and not from note to note: a small error in each tick would
    // add up over eight intervals and exceed the single sample allowed.
    for (int n = 1; n < kNotes; ++n) {
      EXPECT_NEAR(static_cast<double>(keyOns[n] - keyOns[1]), (n - 1) * noteSamples, 1.0)
          << "note " << n;
    }
  }
}

TEST_F(FmtuneProgram, EscStopsTheSongAtOnce) {
  formats::EventWriter e;
  // The long delay lasts about 52 seconds at 96 ticks a second, so a release near 1 s can only
  // come from the key.
  e.delay(0).noteOn(0, 60, 127).delay(0).noteOn(1, 64, 127).longDelay(5000).end();
  writeSong("long.mus", e);
  // The "a" at half a second must do nothing: if it stopped the song, the release would come near
  // sample 24858 and miss the check below.
  Result r = run({"--opl-log", "opl.log", "--keys", "0.5:a,1:Esc"}, {"long.mus", "bank.bnk"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<pc::OplLogEntry> w = log();
  const pc::OplLogEntry* on = find(w, 0xB1, 0x31);
  ASSERT_NE(on, nullptr);
  const pc::OplLogEntry* off0 = find(w, 0xB0, 0x11, on->sample);
  const pc::OplLogEntry* off1 = find(w, 0xB1, 0x11, on->sample);
  ASSERT_TRUE(off0 && off1);
  // Esc at 1 s: the first poll after it, within a tick.
  EXPECT_NEAR(static_cast<double>(off0->sample), pc::Opl2::kSampleRateHz, kSamplesPerTick + 10);
  EXPECT_GT(off1->sample, off0->sample);
  EXPECT_EQ(w.back().reg, 0xB8) << "nothing written after the stop";
}

TEST_F(FmtuneProgram, TheWavHoldsTheNoteAndItsRelease) {
  formats::EventWriter e;
  // At 96 ticks a second the note is held for one second and followed by two of release. The
  // windows below lie inside these: 0.2 to 0.9 s and 2.2 to 2.9 s.
  e.delay(0)
      .program(0, 2)
      .delay(0)
      .noteOn(0, 69, 127)
      .longDelay(96)
      .noteOff(0, 69)
      .longDelay(192)
      .end();
  writeSong("la.mus", e);
  Result r = run({"--wav", "out.wav"}, {"la.mus", "bank.bnk"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::int16_t> samples = wav();
  // Without this length the released window could be empty, and its 0 would pass as a note that
  // died away.
  ASSERT_GT(samples.size(), static_cast<std::size_t>(2.5 * pc::Opl2::kSampleRateHz));
  double held = rms(samples, 0.2, 0.9);
  double released = rms(samples, 2.2, 2.9);
  EXPECT_GT(held, 800) << "the note sounds";
  EXPECT_LT(released, held / 20) << "and dies away after its release";
  // Key 69 is note 57 (A in block 4, F-number 579): about 441 Hz by the chip's formula. Count
  // rising zero crossings over half a second of the held note.
  int crossings = 0;
  auto from = static_cast<std::size_t>(0.3 * pc::Opl2::kSampleRateHz);
  auto to = static_cast<std::size_t>(0.8 * pc::Opl2::kSampleRateHz);
  // Counts a step from below zero to zero or above, so a run of zero samples counts once.
  for (std::size_t i = from + 1; i < to; ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
  // Half a second was counted, so twice the count is the frequency, in steps of 2 Hz. The divisor
  // is 2 to the power 20 less the block, here 16, which gives 439.2 Hz.
  EXPECT_NEAR(crossings * 2.0, 579 * 49716.0 / (1 << 16), 8.0);
}

// --fm-output dac: the same song, each sample the level the card's DAC made of the chip's sum,
// which for this loud note drops low bits.
TEST_F(FmtuneProgram, TheDacOutputIsTheSumThroughTheDac) {
  formats::EventWriter e;
  e.delay(0).program(0, 2).delay(0).noteOn(0, 69, 127).longDelay(96).noteOff(0, 69).end();
  writeSong("la.mus", e);
  Result r = run({"--wav", "out.wav"}, {"la.mus", "bank.bnk"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::int16_t> levels = wav();
  r = run({"--fm-output", "dac", "--wav", "out.wav"}, {"la.mus", "bank.bnk"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::int16_t> dac = wav();
  EXPECT_NE(dac, levels);
  pc::applyOpl2Dac(levels);
  EXPECT_EQ(dac, levels);
}

}  // namespace
