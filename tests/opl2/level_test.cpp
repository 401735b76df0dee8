// Attenuation in decibels: total level (0.75 dB steps), key scale level (the datasheet's table)
// and tremolo (1 dB and 4.8 dB).
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

// Peak of a held note; the same phase sequence for every setting, so ratios are pure
// attenuation.
int heldPeak(const OperatorSetup& carrier, int fnum, int block, std::size_t samples = 8192) {
  pc::Opl2 chip;
  setupCarrierVoice(chip, 0, carrier);
  setFrequency(chip, 0, fnum, block, true);
  render(chip, 16);
  return peak(render(chip, samples));
}

TEST(Opl2Level, TotalLevelAttenuatesInThreeQuarterDecibelSteps) {
  const int reference = heldPeak(OperatorSetup{}, 512, 4);
  // The negative crest is -4085 and the silent modulator's -1 adds to it.
  ASSERT_NEAR(reference, pc::Opl2::kFullScaleOperator, 2);
  for (const int tl : {1, 2, 4, 8, 16, 24, 32, 40, 48}) {
    OperatorSetup carrier;
    carrier.tl = tl;
    const double db = decibels(heldPeak(carrier, 512, 4) / static_cast<double>(reference));
    EXPECT_NEAR(db, -0.75 * tl, 0.02 * tl + 0.1) << "TL " << tl;
  }
}

// The datasheet's key scale levels at 3 dB per octave for block 7, by the top four F-number
// bits; each lower block takes 3 dB off, down to 0. KSL 2 gives half of it, KSL 3 twice.
constexpr double kKslBlock7Db[16] = {0,  9,     12,     13.875, 15,     16.125, 16.875, 17.625,
                                     18, 18.75, 19.125, 19.5,   19.875, 20.25,  20.625, 21};

double datasheetKslDb(int ksl, int block, int fnum) {
  static constexpr double kScale[4] = {0, 1, 0.5, 2};
  const double db = std::max(0.0, kKslBlock7Db[fnum >> 6] - 3.0 * (7 - block));
  return db * kScale[ksl];
}

TEST(Opl2Level, KeyScaleLevelFollowsTheDatasheetTable) {
  struct Case {
    int ksl;
    int block;
    int fnum;
  };
  const Case kCases[] = {
      {1, 7, 64 * 1 + 20}, {1, 7, 64 * 15 + 10}, {1, 5, 64 * 8 + 5}, {1, 2, 64 * 4 + 9},
      {2, 7, 64 * 15 + 3}, {2, 6, 64 * 3 + 40},  {3, 6, 64 * 4 + 1}, {3, 1, 64 * 15 + 33},
      {3, 4, 64 * 9 + 60}, {0, 7, 64 * 15 + 2},
  };
  for (const Case& c : kCases) {
    OperatorSetup carrier;
    const int reference = heldPeak(carrier, c.fnum, c.block);
    carrier.ksl = c.ksl;
    const double db = decibels(heldPeak(carrier, c.fnum, c.block) / static_cast<double>(reference));
    EXPECT_NEAR(-db, datasheetKslDb(c.ksl, c.block, c.fnum), 0.15)
        << "KSL " << c.ksl << " block " << c.block << " fnum " << c.fnum;
  }
}

// Tremolo: a 3.7 Hz triangle (13,440 samples) whose depth is 1 dB, or 4.8 dB with DAM.
TEST(Opl2Level, TremoloSwingsByItsDepth) {
  for (const bool deep : {false, true}) {
    pc::Opl2 chip;
    OperatorSetup carrier;
    carrier.am = true;
    carrier.mult = 4;
    setupCarrierVoice(chip, 0, carrier);
    chip.writeRegister(0xBD, deep ? 0x80 : 0x00);
    setFrequency(chip, 0, 512, 7, true);  // a crest every other sample
    const auto samples = render(chip, 13440);
    int loudest = 0;
    int quietest = pc::Opl2::kFullScaleOperator;
    for (std::size_t i = 16; i + 1 < samples.size(); i += 2) {
      const int crest = std::max(std::abs(samples[i]), std::abs(samples[i + 1]));
      loudest = std::max(loudest, crest);
      quietest = std::min(quietest, crest);
    }
    // The chip's steps make it 1.125 dB and 4.875 dB.
    EXPECT_NEAR(decibels(loudest / static_cast<double>(quietest)), deep ? 4.8 : 1.0, 0.15)
        << (deep ? "4.8 dB" : "1 dB");
  }
}

}  // namespace

namespace {

// An operator whose envelope has died away is left out of the sum: a released voice, and a chip
// that never played, give exactly 0 (where a silent operator on its own would show -1 on the
// negative half of its wave).
TEST(Opl2Level, DiedAwayOperatorsAreLeftOutOfTheSum) {
  pc::Opl2 chip;
  for (std::int16_t s : opl2test::render(chip, 1000)) ASSERT_EQ(s, 0);
  opl2test::OperatorSetup voice;
  voice.rr = 15;
  opl2test::setupCarrierVoice(chip, 0, voice);
  opl2test::setFrequency(chip, 0, 512, 4, true);
  EXPECT_GT(opl2test::peak(opl2test::render(chip, 2000)), 4000);
  opl2test::setFrequency(chip, 0, 512, 4, false);
  opl2test::render(chip, 2000);
  const auto released = opl2test::render(chip, 5000);
  EXPECT_TRUE(std::all_of(released.begin(), released.end(), [](std::int16_t s) { return s == 0; }));
}

}  // namespace
