// Rhythm mode: each of the five instruments sounds when its bit in BDh is set and stops when it
// is cleared.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

struct Instrument {
  int bit;
  std::vector<int> offsets;  // operator offsets the instrument uses
  const char* name;
};

const Instrument kInstruments[] = {
    {0x10, {0x10, 0x13}, "bass drum"}, {0x08, {0x14}, "snare drum"}, {0x04, {0x12}, "tom-tom"},
    {0x02, {0x15}, "top cymbal"},      {0x01, {0x11}, "hi-hat"},
};

// Channels 6-8 tuned as a music driver would for its drums; every rhythm operator at full
// level with a quick release.
void setupRhythm(pc::Opl2& chip) {
  chip.writeRegister(0x01, 0x20);
  for (int offset : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) {
    OperatorSetup op;
    op.rr = 10;
    setOperator(chip, offset, op);
  }
  setFeedbackConnection(chip, 6, 0, false);
  setFrequency(chip, 6, 0x2AE, 2, false);
  setFrequency(chip, 7, 0x157, 3, false);
  setFrequency(chip, 8, 0x1C8, 3, false);
  chip.writeRegister(0xBD, 0x20);
  settle(chip);
}

// A released rhythm section dies away to silence.
constexpr double kQuietRms = 16.0;

TEST(Opl2Rhythm, EachInstrumentSoundsWhenKeyedAndStopsWhenReleased) {
  for (const Instrument& instrument : kInstruments) {
    pc::Opl2 chip;
    setupRhythm(chip);
    const double quiet = rms(render(chip, 4096));
    chip.writeRegister(0xBD, static_cast<std::uint8_t>(0x20 | instrument.bit));
    const double playing = rms(render(chip, 4096));
    chip.writeRegister(0xBD, 0x20);
    render(chip, 4096);  // the release
    const double released = rms(render(chip, 4096));
    EXPECT_LT(quiet, kQuietRms) << instrument.name;
    EXPECT_GT(playing, 1000.0) << instrument.name;
    EXPECT_LT(released, kQuietRms) << instrument.name;
  }
}

// The key bits do nothing outside rhythm mode, and leaving rhythm mode lets go of the drums.
TEST(Opl2Rhythm, RhythmKeysNeedRhythmMode) {
  pc::Opl2 chip;
  setupRhythm(chip);
  chip.writeRegister(0xBD, 0x1F);
  render(chip, 8);
  EXPECT_LT(rms(render(chip, 4096)), kQuietRms);
  chip.writeRegister(0xBD, 0x3F);
  EXPECT_GT(rms(render(chip, 4096)), 1000.0);
  chip.writeRegister(0xBD, 0x1F);
  render(chip, 4096);
  EXPECT_LT(rms(render(chip, 4096)), kQuietRms);
}

// The snare drum, hi-hat and top cymbal are noisy: their power is not at any one pitch. The
// tom-tom is a plain tone at its channel's frequency.
TEST(Opl2Rhythm, NoiseInstrumentsAreNoisyAndTheTomTomIsATone) {
  const double tomTomHz = 0x1C8 * kRateHz * 8 / (1 << 20);
  for (const Instrument& instrument : kInstruments) {
    if (instrument.bit == 0x10) continue;
    pc::Opl2 chip;
    setupRhythm(chip);
    chip.writeRegister(0xBD, static_cast<std::uint8_t>(0x20 | instrument.bit));
    render(chip, 64);
    const auto samples = render(chip, 16384);
    const double share = powerShareAt(samples, tomTomHz);
    if (instrument.bit == 0x04) {
      EXPECT_GT(share, 0.99) << instrument.name;
    } else {
      EXPECT_LT(share, 0.2) << instrument.name;
    }
  }
}

// Each rhythm instrument counts twice in the output sum: a full-level tom-tom peaks at
// 2 * 4084 (its negative crest at 2 * 4085) where a melodic operator gives 4084.
TEST(Opl2Rhythm, InstrumentsCountTwice) {
  pc::Opl2 chip;
  setupRhythm(chip);
  chip.writeRegister(0xBD, 0x24);
  render(chip, 64);
  const int level = peak(render(chip, 8192));
  EXPECT_GE(level, 2 * pc::Opl2::kFullScaleOperator - 4);
  EXPECT_LE(level, 2 * pc::Opl2::kFullScaleOperator + 10);
}

// The chip decides how often the cymbal slot (channel 8's carrier) counts at the second slot turn
// of the next sample, when the sample it was made for is being latched: so rhythm mode written
// at clock 0 or 1 of a sample already doubles the channel 8 tone of the sample before, which
// this sample outputs; from clock 2 on it does not.
TEST(Opl2Rhythm, ASwitchAtTheFirstClocksOfASampleDoublesTheCymbalSlotBefore) {
  auto setupTone = [](pc::Opl2& chip) {
    OperatorSetup never;
    never.ar = 0;  // never attacks: left out of the sum, and 0 as a modulator
    chip.writeRegister(0x01, 0x20);
    setOperator(chip, modulatorOffset(8), never);
    setOperator(chip, carrierOffset(8), OperatorSetup{});
    setFeedbackConnection(chip, 8, 0, true);
    setFrequency(chip, 8, 0x1C8, 3, true);
  };
  pc::Opl2 reference;
  setupTone(reference);
  const auto tone = render(reference, 4096);
  std::size_t at = 2048;
  while (std::abs(tone[at]) < 2000) ++at;
  struct Case {
    int clock;
    int times;  // how often the tone counts
  };
  for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 1}, Case{40, 1}, Case{71, 1}}) {
    pc::Opl2 chip;
    setupTone(chip);
    render(chip, at);
    chip.writeRegister(0xBD, 0x20, c.clock);
    EXPECT_EQ(render(chip, 1)[0], c.times * tone[at]) << "clock " << c.clock;
  }
}

}  // namespace
