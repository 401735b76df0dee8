// Helpers shared by the chip's tests: setting up voices through the registers as a program
// would, and measuring what comes out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <span>
#include <vector>

#include "pc/opl2.h"
#include "pc/opl2_registers.h"

namespace opl2test {

inline constexpr double kRateHz = pc::Opl2::kSampleRateHz;

// The datasheet's envelope times are given for a 3.6 MHz clock, where a sample lasts 20 us;
// in samples they hold for any clock.
inline constexpr double kDatasheetSampleMs = 0.020;

struct OperatorSetup {
  bool am = false;
  bool vib = false;
  bool egt = true;
  bool ksr = false;
  int mult = 1;
  int ksl = 0;
  int tl = 0;
  int ar = 15;
  int dr = 0;
  int sl = 0;
  int rr = 15;
  int wave = 0;
};

// Operator register offsets of a channel, from the chip's slot layout.
using pc::opl2::carrierOffset;
using pc::opl2::modulatorOffset;

inline void setOperator(pc::Opl2& chip, int offset, const OperatorSetup& op) {
  auto reg = [offset](int base) { return static_cast<std::uint8_t>(base + offset); };
  using namespace pc::opl2;
  chip.writeRegister(reg(0x20), kTremolo(op.am) | kVibrato(op.vib) | kSustained(op.egt) |
                                    kKeyScaleRate(op.ksr) | kMult(op.mult));
  chip.writeRegister(reg(0x40), kKeyScaleLevel(op.ksl) | kTotalLevel(op.tl));
  chip.writeRegister(reg(0x60), kAttackRate(op.ar) | kDecayRate(op.dr));
  chip.writeRegister(reg(0x80), kSustainLevel(op.sl) | kReleaseRate(op.rr));
  chip.writeRegister(reg(0xE0), kWaveform(op.wave));
}

// A register write reaches each slot at the slot's own moment, up to two samples later: a key-on
// written together with the voice's registers could overtake them, so the earlier writes are
// given those two samples first, as a program's writes take their time on the bus.
inline void settle(pc::Opl2& chip) {
  std::vector<std::int16_t> out(2);
  chip.generate(out);
}

inline void setFrequency(pc::Opl2& chip, int channel, int fnum, int block, bool keyOn) {
  if (keyOn) settle(chip);
  using namespace pc::opl2;
  chip.writeRegister(static_cast<std::uint8_t>(0xA0 + channel), kFnumLow(fnum));
  chip.writeRegister(static_cast<std::uint8_t>(0xB0 + channel),
                     kKeyOn(keyOn) | kBlock(block) | kFnumHigh(fnum >> 8));
}

inline void setFeedbackConnection(pc::Opl2& chip, int channel, int feedback, bool additive) {
  chip.writeRegister(static_cast<std::uint8_t>(0xC0 + channel),
                     pc::opl2::kFeedback(feedback) | pc::opl2::kAdditive(additive));
}

inline OperatorSetup silentOperator() {
  OperatorSetup op;
  op.tl = 63;
  op.ar = 0;
  return op;
}

// One channel sounding only its carrier, wave select enabled. The connection is additive: a
// silent modulator still gives -1 on its negative half, which in FM would nudge the carrier's
// phase; added to the output it is one step of 4084.
inline void setupCarrierVoice(pc::Opl2& chip, int channel, const OperatorSetup& carrier) {
  chip.writeRegister(0x01, 0x20);
  setOperator(chip, modulatorOffset(channel), silentOperator());
  setOperator(chip, carrierOffset(channel), carrier);
  setFeedbackConnection(chip, channel, 0, true);
}

inline std::vector<std::int16_t> render(pc::Opl2& chip, std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  chip.generate(out);
  return out;
}

inline int peak(std::span<const std::int16_t> samples) {
  int best = 0;
  for (std::int16_t s : samples) best = std::max(best, std::abs(static_cast<int>(s)));
  return best;
}

inline double rms(std::span<const std::int16_t> samples) {
  double sum = 0;
  for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

inline double decibels(double ratio) {
  return 20.0 * std::log10(ratio);
}

// Frequency from the rising zero crossings, each placed between its two samples by linear
// interpolation.
inline double zeroCrossingFrequencyHz(std::span<const std::int16_t> samples) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double fraction = -samples[i - 1] / static_cast<double>(samples[i] - samples[i - 1]);
      const double at = static_cast<double>(i - 1) + fraction;
      if (crossings == 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) / (last - first) * kRateHz;
}

// Share of a signal's power at one frequency (a single DFT bin over whole periods is not needed:
// the window is long enough for the leakage to be small).
inline double powerShareAt(std::span<const std::int16_t> samples, double frequencyHz) {
  double re = 0;
  double im = 0;
  double total = 0;
  double mean = 0;
  for (std::int16_t s : samples) mean += s;
  mean /= static_cast<double>(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double x = samples[i] - mean;
    const double angle = 2 * std::numbers::pi * frequencyHz * static_cast<double>(i) / kRateHz;
    re += x * std::cos(angle);
    im += x * std::sin(angle);
    total += x * x;
  }
  const double n = static_cast<double>(samples.size());
  return total == 0 ? 0.0 : 2.0 * (re * re + im * im) / (n * total);
}

inline std::uint64_t fnv1a(std::span<const std::int16_t> samples) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    for (int byte = 0; byte < 2; ++byte) {
      hash ^= (u >> (8 * byte)) & 0xFF;
      hash *= 0x100000001B3ull;
    }
  }
  return hash;
}

}  // namespace opl2test
