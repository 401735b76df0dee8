// The VGM encoder, read back as a player reads it.
#include "host/vgm.h"

#include <gtest/gtest.h>

#include "pc/clock.h"
#include "tests/support/vgm_read.h"

namespace host {
namespace {

using kit_testing::readVgm;
using kit_testing::VgmFile;
using kit_testing::VgmWrite;

constexpr std::int64_t kMasterPerSecond = 3 * pc::kClocksPerSecond;

TEST(Vgm, SamplesAreTheNearestToTheAbsoluteTime) {
  struct Case {
    std::int64_t masterClocks;
    std::int64_t sample;
  };
  const Case cases[] = {
      {0, 0},
      {40, 0},                                    // under half a VGM sample (81.2 master clocks)
      {41, 1},                                    // over half
      {kMasterPerSecond, 44100},                  // one second
      {kMasterPerSecond * 3600, 44100LL * 3600},  // an hour: nothing builds up
      {kMasterPerSecond / 2, 22050},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VgmEncoder::sampleAt(c.masterClocks), c.sample) << c.masterClocks;
}

TEST(Vgm, HeaderWritesAndWaitsReadBack) {
  VgmEncoder vgm;
  // Writes at times whose waits take every form: none, short, the two frame lengths, long ones
  // and one past 65,535 samples.
  const std::int64_t samples[] = {0, 0, 1, 17, 752, 1634, 1634 + 5000, 1634 + 5000 + 70000, 200000};
  std::vector<VgmWrite> expected;
  for (std::size_t i = 0; i < std::size(samples); ++i) {
    // The master clock nearest the sample's own time, a little off it, as a write seldom falls on
    // a sample exactly.
    const std::int64_t master = samples[i] * kMasterPerSecond / 44100 + 7;
    const auto reg = static_cast<std::uint8_t>(0x20 + i);
    const auto value = static_cast<std::uint8_t>(0xF0 - i);
    vgm.write(master, reg, value);
    expected.push_back({VgmEncoder::sampleAt(master), reg, value});
  }
  const std::int64_t end = 5 * kMasterPerSecond;
  std::vector<std::uint8_t> bytes = vgm.finish(end);

  VgmFile file = readVgm(bytes);
  ASSERT_EQ(file.error, "");
  EXPECT_EQ(file.version, 0x151u);
  EXPECT_EQ(file.ym3812Clock, 3579545u);
  EXPECT_EQ(file.eofOffset, bytes.size() - 4);
  EXPECT_EQ(file.totalSamples, 5u * 44100);
  EXPECT_EQ(file.samplesWaited, 5 * 44100);
  EXPECT_EQ(file.writes, expected);
}

TEST(Vgm, AnEmptyRunIsItsLengthOfSilence) {
  VgmEncoder vgm;
  VgmFile file = readVgm(vgm.finish(kMasterPerSecond / 10));
  ASSERT_EQ(file.error, "");
  EXPECT_TRUE(file.writes.empty());
  EXPECT_EQ(file.totalSamples, 4410u);
}

}  // namespace
}  // namespace host
