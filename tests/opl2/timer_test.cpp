// The two timers and the status register at port 0x388.
#include <gtest/gtest.h>

#include "opl2_test_support.h"
#include "pc/opl2_timers.h"

namespace {

using namespace opl2test;

// Samples from the start until the status shows `flag`, one sample at a time.
int samplesUntil(pc::Opl2& chip, std::uint8_t flag, int limit) {
  std::int16_t sample = 0;
  for (int n = 1; n <= limit; ++n) {
    chip.generate(std::span(&sample, 1));
    if ((chip.readStatus() & flag) != 0) return n;
  }
  return -1;
}

// Timer 1 counts every 4 samples (80.5 us), timer 2 every 16 (322 us), from the preset up to
// 256; the first overflow comes within one count of (256 - preset) counts after the start.
TEST(Opl2Timer, TimersOverflowAfterTheirPeriod) {
  struct Case {
    int presetRegister;
    int preset;
    std::uint8_t start;
    std::uint8_t flag;
    int samplesPerCount;
  };
  const Case kCases[] = {
      {0x02, 0xFF, 0x01, pc::Opl2::kStatusTimer1, 4},
      {0x02, 0xF0, 0x01, pc::Opl2::kStatusTimer1, 4},
      {0x02, 0x00, 0x01, pc::Opl2::kStatusTimer1, 4},
      {0x03, 0xFF, 0x02, pc::Opl2::kStatusTimer2, 16},
      {0x03, 0x80, 0x02, pc::Opl2::kStatusTimer2, 16},
  };
  for (const Case& c : kCases) {
    pc::Opl2 chip;
    render(chip, 5);  // the counters' phase should not matter
    chip.writeRegister(static_cast<std::uint8_t>(c.presetRegister),
                       static_cast<std::uint8_t>(c.preset));
    chip.writeRegister(0x04, c.start);
    const int period = (256 - c.preset) * c.samplesPerCount;
    const int reached = samplesUntil(chip, c.flag, period + c.samplesPerCount);
    EXPECT_GT(reached, period - c.samplesPerCount) << "preset " << c.preset;
    EXPECT_LE(reached, period) << "preset " << c.preset;
    EXPECT_EQ(chip.readStatus(), c.flag | pc::Opl2::kStatusIrq | pc::Opl2::kStatusIdleBits);
  }
}

// The sequence a program uses to find the chip: reset the flags, start timer 1 at FFh with
// timer 2 masked, wait 80 us, expect C0h in the top bits.
TEST(Opl2Timer, DetectionSequenceSeesTimer1) {
  pc::Opl2 chip;
  chip.writeAddress(0x04);
  chip.writeData(0x60);
  chip.writeData(0x80);
  EXPECT_EQ(chip.readStatus() & 0xE0, 0x00);
  chip.writeAddress(0x02);
  chip.writeData(0xFF);
  chip.writeAddress(0x04);
  chip.writeData(0x21);
  render(chip, 5);  // a little over 80 us
  EXPECT_EQ(chip.readStatus() & 0xE0, 0xC0);
  chip.writeData(0x60);
  chip.writeData(0x80);
  EXPECT_EQ(chip.readStatus(), pc::Opl2::kStatusIdleBits);
}

TEST(Opl2Timer, MaskedTimerSetsNoFlagAndResetClearsFlags) {
  pc::Opl2 chip;
  chip.writeRegister(0x02, 0xFF);
  chip.writeRegister(0x03, 0xFF);
  chip.writeRegister(0x04, 0x43);  // timer 1 masked, both running
  render(chip, 64);
  EXPECT_EQ(chip.readStatus(),
            pc::Opl2::kStatusIrq | pc::Opl2::kStatusTimer2 | pc::Opl2::kStatusIdleBits);
  chip.writeRegister(0x04, 0x80);
  EXPECT_EQ(chip.readStatus(), pc::Opl2::kStatusIdleBits);
  render(chip, 64);  // still running after the reset
  EXPECT_EQ(chip.readStatus() & pc::Opl2::kStatusTimer2, pc::Opl2::kStatusTimer2);
  chip.writeRegister(0x04, 0x00);  // stopped (and timer 1 unmasked) from the next sample on
  render(chip, 2);                 // so the reset comes after the count that ends this sample
  chip.writeRegister(0x04, 0x80);
  render(chip, 64);
  EXPECT_EQ(chip.readStatus(), pc::Opl2::kStatusIdleBits);
}

// skip() runs the timers exactly as generate() does.
TEST(Opl2Timer, SkipAdvancesTimersLikeGenerate) {
  for (const std::int64_t length : {3, 17, 1000, 1021, 50000}) {
    pc::Opl2 skipped;
    pc::Opl2 generated;
    for (pc::Opl2* chip : {&skipped, &generated}) {
      chip->writeRegister(0x02, 0x10);
      chip->writeRegister(0x03, 0xF0);
      chip->writeRegister(0x04, 0x03);
    }
    skipped.skip(length);
    render(generated, static_cast<std::size_t>(length));
    std::int64_t toFlag[2] = {0, 0};
    int index = 0;
    for (pc::Opl2* chip : {&skipped, &generated}) {
      chip->writeRegister(0x04, 0x80);
      toFlag[index++] = samplesUntil(*chip, pc::Opl2::kStatusTimer1, 5000);
    }
    EXPECT_EQ(toFlag[0], toFlag[1]) << "after " << length;
  }
}

// CSM keys the operators while the chip is otherwise silent: skip() plays through those keys as
// generate() does, so that what follows sounds the same.
TEST(Opl2Timer, SkipKeepsTheCsmKeys) {
  OperatorSetup carrier;
  carrier.egt = false;
  carrier.rr = 3;  // each CSM key sounds for a while
  pc::Opl2 skipped;
  pc::Opl2 generated;
  for (pc::Opl2* chip : {&skipped, &generated}) {
    setupCarrierVoice(*chip, 0, carrier);
    setFrequency(*chip, 0, 0x200, 4, false);
    chip->writeRegister(0x02, 0x00);  // an overflow every 1024 samples
    chip->writeRegister(0x08, 0x80);
    chip->writeRegister(0x04, 0x01);
  }
  skipped.skip(5000);
  const std::vector<std::int16_t> played = render(generated, 5000);
  EXPECT_GT(peak(played), 2000) << "CSM sounds the voice";
  EXPECT_EQ(render(skipped, 3000), render(generated, 3000));
}

// The timers reach the same state whether they pass the starts of samples one by one or many at
// once, overflows and writes due on the way included: status and CSM key at each write's sample.
TEST(Opl2Timer, TimersAdvancedInJumpsMatchSampleBySample) {
  struct Write {
    std::int64_t sample;
    std::uint8_t reg, value;
    int clock;
  };
  const Write kWrites[] = {
      {3, 0x02, 0xFC, 20},   {3, 0x03, 0xFE, 60},   {5, 0x04, 0x03, 65},   {5, 0x08, 0x80, 69},
      {90, 0x02, 0xF0, 70},  {141, 0x04, 0x80, 62}, {200, 0x04, 0x41, 10}, {333, 0x04, 0x01, 71},
      {334, 0x08, 0x00, 2},  {600, 0x04, 0x00, 66}, {700, 0x08, 0x80, 30}, {701, 0x04, 0x01, 30},
      {2000, 0x04, 0x80, 0},
  };
  pc::Opl2Timers stepped;
  pc::Opl2Timers jumped;
  const int kJumps[] = {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  std::size_t jump = 0;
  for (const Write& w : kWrites) {
    while (jumped.sample() < w.sample) {
      const std::int64_t to =
          std::min<std::int64_t>(w.sample, jumped.sample() + kJumps[jump++ % 13]);
      while (stepped.sample() < to) stepped.advanceTo(stepped.sample() + 1);
      jumped.advanceTo(to);
      EXPECT_EQ(jumped.status(40), stepped.status(40)) << "sample " << to;
      EXPECT_EQ(jumped.csmKeysNow(), stepped.csmKeysNow()) << "sample " << to;
      EXPECT_EQ(jumped.nextCsmChance(), stepped.nextCsmChance()) << "sample " << to;
    }
    for (pc::Opl2Timers* t : {&stepped, &jumped}) {
      t->write(w.reg, w.value, w.sample * 72 + w.clock);
    }
  }
}

}  // namespace
