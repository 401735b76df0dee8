// Modulator feedback and the two connections.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

constexpr int kFnum = 512;
constexpr int kBlock = 4;
const double kToneHz = kFnum * kRateHz * 16 / (1 << 20);

// Connection 1 sends both operators to the output, connection 0 only the carrier, which the
// modulator then bends.
TEST(Opl2Fm, ConnectionChoosesWhatIsHeard) {
  struct Case {
    bool additive;
    bool carrierHeard;
    int expectedPeakMin, expectedPeakMax;
    const char* name;
  };
  const Case kCases[] = {
      {true, false, 4080, 4090, "additive, carrier silent: the modulator alone"},
      {false, false, 0, 2, "FM, carrier silent: a quiet chip"},
      {true, true, 8160, 8170, "additive, both: twice the level"},
  };
  for (const Case& c : kCases) {
    pc::Opl2 chip;
    setOperator(chip, modulatorOffset(0), OperatorSetup{});
    setOperator(chip, carrierOffset(0), c.carrierHeard ? OperatorSetup{} : silentOperator());
    setFeedbackConnection(chip, 0, 0, c.additive);
    setFrequency(chip, 0, kFnum, kBlock, true);
    const int level = peak(render(chip, 8192));
    EXPECT_GE(level, c.expectedPeakMin) << c.name;
    EXPECT_LE(level, c.expectedPeakMax) << c.name;
  }
}

// A loud modulator spreads the carrier's power over side bands; a silent one leaves a sine.
TEST(Opl2Fm, ModulatorSpreadsTheCarriersSpectrum) {
  auto share = [](const OperatorSetup& modulator) {
    pc::Opl2 chip;
    setOperator(chip, modulatorOffset(0), modulator);
    setOperator(chip, carrierOffset(0), OperatorSetup{});
    setFeedbackConnection(chip, 0, 0, false);
    setFrequency(chip, 0, kFnum, kBlock, true);
    return powerShareAt(render(chip, 16384), kToneHz);
  };
  // A modulator's output swings the carrier's 10-bit phase by as many steps: at TL 50 (37.5 dB
  // down) by 0.33 radian, at TL 40 by 0.79 radian, at TL 0 by 25 radians.
  auto at = [&share](int tl) {
    OperatorSetup modulator;
    modulator.tl = tl;
    return share(modulator);
  };
  const double silent = share(silentOperator());
  EXPECT_GT(silent, 0.9999);
  EXPECT_LT(at(50), silent);
  EXPECT_GT(at(50), 0.95);
  EXPECT_LT(at(40), at(50));
  EXPECT_LT(at(0), 0.3);
}

// Feedback: with FB the modulator modulates itself (phase swing pi/16 at FB 1 up to 4 pi at
// FB 7). Up to FB 4 the sine turns richer step by step and the fundamental's share of the power
// falls; from FB 5 the operator is far from a sine, and at FB 7 close to noise.
TEST(Opl2Fm, FeedbackEnrichesTheModulator) {
  double previous = 1.0;
  for (int feedback = 0; feedback <= 7; ++feedback) {
    pc::Opl2 chip;
    setOperator(chip, modulatorOffset(0), OperatorSetup{});
    setOperator(chip, carrierOffset(0), silentOperator());
    setFeedbackConnection(chip, 0, feedback, true);
    setFrequency(chip, 0, kFnum, kBlock, true);
    const double share = powerShareAt(render(chip, 16384), kToneHz);
    if (feedback == 0) {
      EXPECT_GT(share, 0.9999);
    } else if (feedback <= 4) {
      EXPECT_LT(share, previous) << "FB " << feedback;
      EXPECT_GT(share, 0.5) << "FB " << feedback;
    } else {
      EXPECT_LT(share, 0.5) << "FB " << feedback;
    }
    if (feedback == 7) {
      EXPECT_LT(share, 0.05);
    }
    previous = share;
  }
}

}  // namespace
