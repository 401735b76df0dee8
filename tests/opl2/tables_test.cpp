// The chip's ROMs and shift register against what is known of the real ones.
#include <gtest/gtest.h>

#include <random>

#include "pc/opl2_tables.h"

namespace {

using namespace pc::opl2;

// The first entries of the log-sine ROM as read from the chip's die, and its two ends.
TEST(Opl2Tables, LogSinRomMatchesTheChip) {
  const std::array<std::uint16_t, 16> kRomStart = {0x859, 0x6C3, 0x607, 0x58B, 0x52E, 0x4E4,
                                                   0x4A6, 0x471, 0x443, 0x41A, 0x3F5, 0x3D3,
                                                   0x3B5, 0x398, 0x37E, 0x365};
  for (std::size_t i = 0; i < kRomStart.size(); ++i) {
    EXPECT_EQ(logSinTable()[i], kRomStart[i]) << "entry " << i;
  }
  EXPECT_EQ(logSinTable()[255], 0);
  EXPECT_TRUE(std::is_sorted(logSinTable().rbegin(), logSinTable().rend()));
}

// The exp ROM holds round(1024 * (2^(j/256) - 1)); known entries 0, 3, 6, 8, 0x0B ... 0x3FA.
TEST(Opl2Tables, ExpTableIsTheRomPlusItsImpliedBit) {
  const std::array<int, 8> kRomStart = {0x000, 0x003, 0x006, 0x008, 0x00B, 0x00E, 0x011, 0x014};
  for (std::size_t j = 0; j < kRomStart.size(); ++j) {
    EXPECT_EQ(expTable()[255 - j], 2 * (1024 + kRomStart[j])) << "rom entry " << j;
  }
  EXPECT_EQ(expTable()[0], 2 * (1024 + 0x3FA));
  EXPECT_EQ(expTable()[0], 4084);
}

TEST(Opl2Tables, NineNoiseStepsAtOnceEqualNineSingleSteps) {
  std::mt19937 random(12345);
  for (int trial = 0; trial < 1000; ++trial) {
    const std::uint32_t start = random() & 0x7FFFFF;
    std::uint32_t single = start;
    for (int i = 0; i < 9; ++i) single = noiseStep(single);
    ASSERT_EQ(noiseStep9(start), single) << "from " << start;
  }
}

TEST(Opl2Tables, OneSampleOfNoiseStepsEqualsEighteenSingleSteps) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 1000; ++trial) {
    const std::uint32_t start = random() & 0x7FFFFF;
    std::uint32_t single = start;
    for (int i = 0; i < 18; ++i) single = noiseStep(single);
    ASSERT_EQ(noiseStep18(start), single) << "from " << start;
  }
}

TEST(Opl2Tables, SixtyFourSampleNoiseJumpEqualsItsSteps) {
  std::mt19937 random(777);
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint32_t start = random() & 0x7FFFFF;
    std::uint32_t single = start;
    for (int i = 0; i < 64 * 18; ++i) single = noiseStep(single);
    ASSERT_EQ(noiseJump64Samples(start), single) << "from " << start;
  }
}

// Any length of silence skips the noise register in one go; lengths past the period (2^23 - 1
// moves) come back round, so a jump of a whole period of samples leaves the register as it was.
TEST(Opl2Tables, NoiseJumpOfAnyLengthEqualsItsSamples) {
  std::mt19937 random(4242);
  const std::uint32_t start = random() & 0x7FFFFF;
  std::uint32_t stepped = start;
  std::int64_t done = 0;
  for (std::int64_t samples : {0, 1, 2, 63, 64, 65, 1000, 466033, 466034, 1000003}) {
    for (; done < samples; ++done) stepped = noiseStep18(stepped);
    ASSERT_EQ(noiseJumpSamples(start, samples), stepped) << samples << " samples";
  }
  constexpr std::int64_t kPeriodSamples = (1 << 23) - 1;
  EXPECT_EQ(noiseJumpSamples(start, kPeriodSamples), start);
  const std::int64_t year = std::int64_t{49716} * 86400 * 365;
  EXPECT_EQ(noiseJumpSamples(start, year), noiseJumpSamples(start, year % kPeriodSamples));
}

TEST(Opl2Tables, NoiseRegisterRunsThroughItsFullPeriod) {
  // x^23 + x^14 + 1 is primitive: the register returns to 1 after 2^23 - 1 steps, not before.
  std::uint32_t noise = 1;
  std::uint32_t steps = 0;
  do {
    noise = noiseStep(noise);
    ++steps;
  } while (noise != 1 && steps < (1u << 23));
  EXPECT_EQ(steps, (1u << 23) - 1);
}

// Rates of 48 and up step every sample; over 8 samples (the four counter values) rate 4h + l
// moves the level (4 + l) * 2^(h - 12) steps, as the datasheet's times say (each rate group twice
// as fast as the one before, the low bits adding quarters).
TEST(Opl2Tables, HighRatePatternsScaleWithTheLowRateBits) {
  for (int rate = 48; rate < 60; ++rate) {
    int total = 0;
    for (int sample = 0; sample < 8; ++sample) {
      const int shift = egShift(rate, sample % 2 == 1, 1, sample / 2);
      total += shift == 0 ? 0 : 1 << (shift - 1);
    }
    const int h = rate / 4;
    const int l = rate % 4;
    EXPECT_EQ(total, (4 + l) << (h - 12)) << "rate " << rate;
  }
}

}  // namespace
