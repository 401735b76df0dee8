// What the sound path does to the chip's samples: nothing at its own rate and level, a clean
// resampling to other rates, and a gain whose clipping is counted.
#include "host/sound_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/sound_format.h"
#include "pc/opl2.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"
#include "tests/support/spectrum.h"

namespace {

// A held sine on channel 0: F-number 703, block 7, multiple 1 (4,266 Hz), carrier at full level;
// the writes two samples apart, so that each reaches its slot before the key-on does.
constexpr const char* kToneLog =
    "0 20 01\n2 23 01\n4 40 3F\n6 43 00\n8 60 F0\n10 63 F0\n"
    "12 80 00\n14 83 00\n16 C0 01\n18 A0 BF\n20 B0 3E\n";
constexpr double kToneHz = 703.0 * pc::Opl2::kSampleRateHz * 128 / (1 << 20);

std::vector<std::int16_t> tone(int seconds) {
  const auto samples = static_cast<std::int64_t>(seconds) * pc::Opl2::kSampleRateHz;
  std::vector<std::int16_t> out = pc::renderOplLog(pc::parseOplLog(kToneLog).entries, samples);
  out.resize(static_cast<std::size_t>(samples));
  return out;
}

std::vector<std::int16_t> convert(const std::vector<std::int16_t>& in, int toRateHz, double gainDb,
                                  std::int64_t* clipped = nullptr) {
  host::SoundConverter converter;
  EXPECT_TRUE(converter.open({pc::Opl2::kSampleRateHz, toRateHz, gainDb, false}))
      << converter.error();
  std::vector<std::int16_t> out;
  // In pieces, as the machine hands them out.
  for (std::size_t at = 0; at < in.size(); at += 1000) {
    const std::size_t count = std::min<std::size_t>(1000, in.size() - at);
    EXPECT_TRUE(converter.put(std::span(in).subspan(at, count), out));
  }
  EXPECT_TRUE(converter.finish(out));
  if (clipped != nullptr) *clipped = converter.clippedSamples();
  return out;
}

int peakOf(std::span<const std::int16_t> samples) {
  int peak = 0;
  for (const std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

TEST(SoundConverter, AtTheChipsRateAndLevelTheSamplesPassUnchanged) {
  const auto in = tone(1);
  std::int64_t clipped = -1;
  EXPECT_EQ(convert(in, pc::Opl2::kSampleRateHz, 0, &clipped), in);
  EXPECT_EQ(clipped, 0);
}

TEST(SoundConverter, ResamplingAddsNoSpurAboveMinus55Db) {
  const auto in = tone(3);
  const auto native = spectrum::worstSpur(std::span(in).subspan(pc::Opl2::kSampleRateHz / 2), 65536,
                                          pc::Opl2::kSampleRateHz, kToneHz);
  const auto out = convert(in, 48000, 0);
  // The whole length, to the sample's rounding.
  EXPECT_NEAR(static_cast<double>(out.size()), 3 * 48000.0, 1.0);
  const auto resampled = spectrum::worstSpur(std::span(out).subspan(24000), 65536, 48000, kToneHz);
  EXPECT_LT(resampled.levelDb, -55.0)
      << "at " << resampled.frequencyHz << " Hz; the chip's own: " << native.levelDb << " dB at "
      << native.frequencyHz << " Hz";
  // The tone keeps its level.
  EXPECT_NEAR(peakOf(std::span(out).subspan(24000)), peakOf(std::span(in).subspan(25000)), 200);
}

TEST(SoundConverter, GainScalesThePeakAndCountsClipping) {
  const auto in = tone(1);
  for (const int rateHz : {pc::Opl2::kSampleRateHz, 44100}) {
    std::int64_t clipped = -1;
    const auto base = convert(in, rateHz, 0, &clipped);
    EXPECT_EQ(clipped, 0) << rateHz;
    const auto louder = convert(in, rateHz, 6, &clipped);
    EXPECT_EQ(clipped, 0) << rateHz;
    // +6 dB is 1.995 times the amplitude.
    EXPECT_NEAR(static_cast<double>(peakOf(louder)) / peakOf(base), 1.9953, 0.02) << rateHz;
    const auto clipping = convert(in, rateHz, 20, &clipped);
    EXPECT_GT(clipped, 0) << rateHz;
    EXPECT_EQ(peakOf(clipping), 32768) << rateHz;
  }
}

TEST(SoundConverter, GainValues) {
  struct Case {
    const char* text;
    bool ok;
    double db;
  };
  const Case kCases[] = {{"0", true, 0},   {"6", true, 6},    {"-12.5", true, -12.5},
                         {"40", true, 40}, {"41", false, 0},  {"-61", false, 0},
                         {"", false, 0},   {"3dB", false, 0}, {"nan", false, 0}};
  for (const Case& c : kCases) {
    double db = 99;
    EXPECT_EQ(host::parseGainDb(c.text, db), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(db, c.db) << c.text;
    }
  }
}

}  // namespace
