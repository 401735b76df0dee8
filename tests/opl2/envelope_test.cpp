// Envelope times against the datasheet's table. The table gives, for the effective rate
// 4 * R + key scale, the attack time from key-on to full level and the decay (and release) time
// from 90 % to 10 % of the amplitude; rate 4 takes 2826.24 ms and 8212.48 ms at a 3.6 MHz clock,
// each rate group of four halves the time and the low two bits scale it by 4 / (4 + low).
// Rates 60-63 attack at once and decay at the speed of rate 60.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

constexpr double kAttackRate4Ms = 2826.24;
constexpr double kDecayRate4Ms = 8212.48;

double datasheetSamples(double rate4Ms, int rate) {
  const int high = std::min(rate / 4, 15);
  const int low = high == 15 ? 0 : rate % 4;
  return rate4Ms / kDatasheetSampleMs / std::ldexp(1.0, high - 1) * 4.0 / (4 + low);
}

// F-number 512, block 7, MULT 4 moves the phase by a quarter turn per sample, so every other
// sample sits on a crest and shows the envelope's amplitude exactly. Key code 15: the key scale
// adds 3 to the rate, or 15 with KSR.
constexpr int kFnum = 512;
constexpr int kBlock = 7;

struct Envelope {
  std::vector<double> amplitude;  // of full scale, per sample
};

Envelope measure(pc::Opl2& chip, std::size_t samples) {
  const auto out = render(chip, samples);
  Envelope envelope;
  envelope.amplitude.resize(samples);
  for (std::size_t i = 1; i < samples; ++i) {
    const int crest = std::max(std::abs(out[i]), std::abs(out[i - 1]));
    envelope.amplitude[i] = crest / static_cast<double>(pc::Opl2::kFullScaleOperator);
  }
  return envelope;
}

std::size_t firstAtOrAbove(const Envelope& e, double level, std::size_t from = 0) {
  for (std::size_t i = from; i < e.amplitude.size(); ++i) {
    if (e.amplitude[i] >= level) return i;
  }
  return e.amplitude.size();
}

std::size_t firstBelow(const Envelope& e, double level, std::size_t from = 0) {
  for (std::size_t i = from; i < e.amplitude.size(); ++i) {
    if (e.amplitude[i] < level) return i;
  }
  return e.amplitude.size();
}

struct RateCase {
  int rate;  // register field
  bool ksr;
  int effectiveRate() const { return rate * 4 + (ksr ? 15 : 3); }
};

TEST(Opl2Envelope, AttackTimeFollowsTheDatasheet) {
  struct AttackCase {
    RateCase rate;
    double tolerance;
  };
  // Below rate 48 the attack takes steps of level / 8 at the table's pace, and the first step
  // comes anywhere within one step period of the key-on. From 48 on, the steps grow to level / 4
  // and level / 2 instead of coming more often, and those compound a little more slowly than the
  // table's halving (9 % at rate 51, 17 % at rate 55).
  const AttackCase kCases[] = {{{1, false}, 0.03}, {{3, true}, 0.03},  {{5, false}, 0.03},
                               {{9, false}, 0.03}, {{12, false}, 0.2}, {{13, false}, 0.2}};
  for (const auto& [c, tolerance] : kCases) {
    pc::Opl2 chip;
    OperatorSetup carrier;
    carrier.mult = 4;
    carrier.ar = c.rate;
    carrier.ksr = c.ksr;
    setupCarrierVoice(chip, 0, carrier);
    const double expected = datasheetSamples(kAttackRate4Ms, c.effectiveRate());
    setFrequency(chip, 0, kFnum, kBlock, true);
    const Envelope e = measure(chip, static_cast<std::size_t>(expected * 1.2) + 64);
    const auto reached = static_cast<double>(firstAtOrAbove(e, 1.0));
    EXPECT_NEAR(reached, expected, expected * tolerance + 2)
        << "effective rate " << c.effectiveRate();
  }
}

TEST(Opl2Envelope, AttackAtRates60To63IsInstant) {
  for (const RateCase& c : {RateCase{15, false}, RateCase{14, true}}) {
    pc::Opl2 chip;
    OperatorSetup carrier;
    carrier.mult = 4;
    carrier.ar = c.rate;
    carrier.ksr = c.ksr;
    setupCarrierVoice(chip, 0, carrier);
    setFrequency(chip, 0, kFnum, kBlock, true);
    const Envelope e = measure(chip, 8);
    EXPECT_LE(firstAtOrAbove(e, 1.0), 2u) << "effective rate " << c.effectiveRate();
  }
}

enum class Fall { Decay, Release };

double fallTime(const RateCase& c, Fall fall) {
  pc::Opl2 chip;
  OperatorSetup carrier;
  carrier.mult = 4;
  carrier.ksr = c.ksr;
  if (fall == Fall::Decay) {
    carrier.dr = c.rate;
    carrier.sl = 15;
  } else {
    carrier.rr = c.rate;
  }
  setupCarrierVoice(chip, 0, carrier);
  setFrequency(chip, 0, kFnum, kBlock, true);
  const double expected = datasheetSamples(kDecayRate4Ms, c.effectiveRate());
  const auto length = static_cast<std::size_t>(expected * 1.3) + 512;
  if (fall == Fall::Release) {
    render(chip, 64);  // full level, held
    setFrequency(chip, 0, kFnum, kBlock, false);
  }
  const Envelope e = measure(chip, length);
  const std::size_t start = firstBelow(e, 0.9, 4);
  const std::size_t end = firstBelow(e, 0.1, start);
  return static_cast<double>(end) - static_cast<double>(start);
}

TEST(Opl2Envelope, DecayAndReleaseTimesFollowTheDatasheet) {
  const RateCase kFallRates[] = {{1, false},  {3, true},   {5, false}, {9, false},
                                 {12, false}, {13, false}, {15, false}};
  for (const RateCase& c : kFallRates) {
    const double expected = datasheetSamples(kDecayRate4Ms, c.effectiveRate());
    // 90 % to 10 % is 102 envelope steps, the datasheet's figure 100.25 of them.
    EXPECT_NEAR(fallTime(c, Fall::Decay), expected, expected * 0.03 + 2)
        << "decay, effective rate " << c.effectiveRate();
    EXPECT_NEAR(fallTime(c, Fall::Release), expected, expected * 0.03 + 2)
        << "release, effective rate " << c.effectiveRate();
  }
}

// The decay stops at the sustain level (SL * 3 dB) and holds there while EGT is set; without
// EGT the sound goes on falling at the release rate.
TEST(Opl2Envelope, SustainLevelHoldsOnlyWithEgt) {
  for (const bool egt : {true, false}) {
    pc::Opl2 chip;
    OperatorSetup carrier;
    carrier.mult = 4;
    carrier.dr = 12;
    carrier.sl = 4;  // 12 dB
    carrier.rr = 8;
    carrier.egt = egt;
    setupCarrierVoice(chip, 0, carrier);
    setFrequency(chip, 0, kFnum, kBlock, true);
    const Envelope e = measure(chip, 20000);
    const double levelDb = decibels(e.amplitude.back());
    if (egt) {
      EXPECT_NEAR(levelDb, -12.0, 0.2);
    } else {
      EXPECT_LT(levelDb, -40.0);
    }
  }
}

// A key-off keeps the level and releases from there; a new key-on restarts the attack from the
// level the release has reached, with the phase from zero.
TEST(Opl2Envelope, KeyOnDuringReleaseAttacksFromTheCurrentLevel) {
  pc::Opl2 chip;
  OperatorSetup carrier;
  carrier.mult = 4;
  carrier.ar = 4;
  carrier.rr = 6;
  setupCarrierVoice(chip, 0, carrier);
  setFrequency(chip, 0, kFnum, kBlock, true);
  Envelope e = measure(chip, 30000);
  // Full level; the silent modulator, in its attack at rate 0, is heard as 0 or -1.
  ASSERT_GE(*std::max_element(e.amplitude.end() - 4, e.amplitude.end()), 1.0);
  setFrequency(chip, 0, kFnum, kBlock, false);
  e = measure(chip, 3000);
  const double released = e.amplitude.back();
  EXPECT_LT(released, 0.5);
  EXPECT_GT(released, 0.01);
  setFrequency(chip, 0, kFnum, kBlock, true);
  e = measure(chip, 3000);
  EXPECT_GE(e.amplitude[3], released * 0.9);  // no jump back to silence
  EXPECT_GT(e.amplitude.back(), released);
}

}  // namespace
