// Pitch: F-number, block and multiple give F * 49716 Hz * 2^BLOCK / 2^20 * MULT, and vibrato
// moves it by the chip's depth.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

double expectedHz(int fnum, int block, int mult) {
  static constexpr double kMultiple[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
  return fnum * kRateHz * std::ldexp(1.0, block) / std::ldexp(1.0, 20) * kMultiple[mult];
}

struct PitchCase {
  int fnum;
  int block;
  int mult;
};

TEST(Opl2Pitch, SustainedSineHasTheChipFrequency) {
  const PitchCase kCases[] = {
      {343, 4, 1},   // middle C as the music driver writes it, about 260 Hz
      {1023, 0, 1},  // lowest block, about 48.5 Hz
      {577, 2, 1},  {256, 5, 1}, {650, 6, 1},  {1023, 7, 1},  // up to 6.2 kHz
      {512, 3, 0},                                            // MULT 0 halves
      {300, 3, 2},  {400, 2, 5}, {345, 1, 10}, {345, 1, 11},  // 11 plays as 10
      {200, 2, 15},
  };
  for (const PitchCase& c : kCases) {
    pc::Opl2 chip;
    OperatorSetup carrier;
    carrier.mult = c.mult;
    setupCarrierVoice(chip, 0, carrier);
    setFrequency(chip, 0, c.fnum, c.block, true);
    const auto samples = render(chip, 49716);
    const double expected = expectedHz(c.fnum, c.block, c.mult);
    EXPECT_NEAR(zeroCrossingFrequencyHz(samples), expected, expected * 0.001)
        << "fnum " << c.fnum << " block " << c.block << " mult " << c.mult;
  }
}

// Vibrato: eight positions of 1024 samples; at positions 2 and 6 the F-number moves by its top
// three bits (bits 7-9), halved without DVB. F = 896 has 7 there: +-7 (13.5 cents) or +-3.
TEST(Opl2Pitch, VibratoReachesItsDepthAtBothEnds) {
  struct Case {
    bool deep;
    int offset;
  };
  for (const Case c : {Case{true, 7}, Case{false, 3}}) {
    pc::Opl2 chip;
    OperatorSetup carrier;
    carrier.vib = true;
    setupCarrierVoice(chip, 0, carrier);
    chip.writeRegister(0xBD, c.deep ? 0x40 : 0x00);
    setFrequency(chip, 0, 896, 6, true);
    const auto samples = render(chip, 8192);
    const std::span<const std::int16_t> all(samples);
    const double high = zeroCrossingFrequencyHz(all.subspan(2 * 1024, 1024));
    const double low = zeroCrossingFrequencyHz(all.subspan(6 * 1024, 1024));
    const double centre = zeroCrossingFrequencyHz(all.subspan(0, 1024));
    EXPECT_NEAR(high, expectedHz(896 + c.offset, 6, 1), expectedHz(896, 6, 1) * 0.0005)
        << "deep " << c.deep;
    EXPECT_NEAR(low, expectedHz(896 - c.offset, 6, 1), expectedHz(896, 6, 1) * 0.0005)
        << "deep " << c.deep;
    EXPECT_NEAR(centre, expectedHz(896, 6, 1), expectedHz(896, 6, 1) * 0.0005);
  }
}

}  // namespace
