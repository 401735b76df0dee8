// The four waveforms on one operator, point by point over one period.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

// Register 01h bit 5 (WSE) lets the chip take a waveform from E0h: a waveform written while it
// is clear is ignored, and one taken stays when it is cleared later.
enum class WaveSelect { Enabled, ClearedBeforeTheWrite, ClearedAfterTheWrite };

struct WaveCase {
  int waveSelect;
  WaveSelect enable;
  double (*shape)(int phase);
  const char* name;
};

double sinePoint(int phase) {
  return std::sin((phase + 0.5) * std::numbers::pi / 512);
}

double quarterSinePoint(int phase) {
  return (phase & 0x100) != 0 ? 0.0 : std::abs(sinePoint(phase));
}

const WaveCase kWaves[] = {
    {0, WaveSelect::Enabled, [](int p) { return sinePoint(p); }, "sine"},
    {1, WaveSelect::Enabled, [](int p) { return std::max(sinePoint(p), 0.0); }, "half sine"},
    {2, WaveSelect::Enabled, [](int p) { return std::abs(sinePoint(p)); }, "absolute sine"},
    {3, WaveSelect::Enabled, quarterSinePoint, "quarter sine"},
    {3, WaveSelect::ClearedBeforeTheWrite, [](int p) { return sinePoint(p); },
     "quarter sine written without wave select: sine"},
    {3, WaveSelect::ClearedAfterTheWrite, quarterSinePoint,
     "quarter sine, wave select cleared after: quarter sine"},
};

// F-number 512 in block 1 moves the 10-bit phase by exactly one step per sample. The key-on
// reaches the carrier of channel 0 in the sample after the one it is written in; that sample
// still shows the old envelope and restarts the phase after it, so from sample 2 on, sample k
// shows phase k - 1 mod 1024 at full level.
TEST(Opl2Waveform, EachWaveformHasItsShape) {
  for (const WaveCase& wave : kWaves) {
    pc::Opl2 chip;
    OperatorSetup carrier;
    carrier.wave = wave.enable == WaveSelect::ClearedBeforeTheWrite ? 0 : wave.waveSelect;
    setupCarrierVoice(chip, 0, carrier);
    if (wave.enable != WaveSelect::Enabled) chip.writeRegister(0x01, 0x00);
    if (wave.enable == WaveSelect::ClearedBeforeTheWrite) {
      chip.writeRegister(static_cast<std::uint8_t>(0xE0 + carrierOffset(0)),
                         static_cast<std::uint8_t>(wave.waveSelect));
    }
    setFrequency(chip, 0, 512, 1, true);
    const auto samples = render(chip, 1026);
    int worst = 0;
    int worstPhase = 0;
    for (int phase = 0; phase < 1024; ++phase) {
      const double expected = pc::Opl2::kFullScaleOperator * wave.shape(phase);
      const int sample = samples[phase == 0 ? 1025 : phase + 1];
      const int error = static_cast<int>(std::lround(std::abs(sample - expected)));
      if (error > worst) {
        worst = error;
        worstPhase = phase;
      }
    }
    // The two ROMs round to 1/256 octave and 1/1024: within 0.15 % of full scale, plus one step
    // for the ones' complement of the negative half.
    EXPECT_LE(worst, 8) << wave.name << ": worst at phase " << worstPhase << ": "
                        << samples[worstPhase == 0 ? 1025 : worstPhase + 1];
  }
}

}  // namespace
