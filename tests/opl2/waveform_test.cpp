// The four waveforms on one operator, point by point over one period.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

struct WaveCase {
  int waveSelect;
  bool enabled;  // register 01h bit 5
  double (*shape)(int phase);
  const char* name;
};

double sinePoint(int phase) {
  return std::sin((phase + 0.5) * std::numbers::pi / 512);
}

const WaveCase kWaves[] = {
    {0, true, [](int p) { return sinePoint(p); }, "sine"},
    {1, true, [](int p) { return std::max(sinePoint(p), 0.0); }, "half sine"},
    {2, true, [](int p) { return std::abs(sinePoint(p)); }, "absolute sine"},
    {3, true, [](int p) { return (p & 0x100) != 0 ? 0.0 : std::abs(sinePoint(p)); },
     "quarter sine"},
    {3, false, [](int p) { return sinePoint(p); }, "quarter sine without wave select: sine"},
};

// F-number 512 in block 1 moves the 10-bit phase by exactly one step per sample. The key-on
// sample still shows the old envelope and restarts the phase after it, so from sample 1 on,
// sample k shows phase k mod 1024 at full level.
TEST(Opl2Waveform, EachWaveformHasItsShape) {
  for (const WaveCase& wave : kWaves) {
    pc::Opl2 chip;
    OperatorSetup carrier;
    carrier.wave = wave.waveSelect;
    setupCarrierVoice(chip, 0, carrier);
    if (!wave.enabled) chip.writeRegister(0x01, 0x00);
    setFrequency(chip, 0, 512, 1, true);
    const auto samples = render(chip, 1025);
    int worst = 0;
    int worstPhase = 0;
    for (int phase = 0; phase < 1024; ++phase) {
      const double expected = pc::Opl2::kFullScaleOperator * wave.shape(phase);
      const int sample = samples[phase == 0 ? 1024 : phase];
      const int error = static_cast<int>(std::lround(std::abs(sample - expected)));
      if (error > worst) {
        worst = error;
        worstPhase = phase;
      }
    }
    // The two ROMs round to 1/256 octave and 1/1024: within 0.15 % of full scale, plus one step
    // each for the ones' complement of the negative half and the silent modulator's -1.
    EXPECT_LE(worst, 8) << wave.name << ": worst at phase " << worstPhase << ": "
                        << samples[worstPhase == 0 ? 1024 : worstPhase];
  }
}

}  // namespace
