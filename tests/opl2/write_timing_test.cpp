// Where in its sample a write lands decides which sample each slot first sees it in.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

// A full-level tone on channel 1 (its carrier is slot 4), two samples after its key-on.
void setupTone(pc::Opl2& chip) {
  setupCarrierVoice(chip, 1, OperatorSetup{});
  setFrequency(chip, 1, 0x157, 4, true);
  render(chip, 500);
}

// The carrier of channel 1 reads its total level at clocks 20-23 of each sample and needs it
// written 82 clocks before: a write at clocks 0-9 of sample S is heard from sample S + 1, one
// at clocks 10-71 from S + 2.
TEST(Opl2WriteTiming, AnOperatorWriteReachesItsSlotBySampleAndClock) {
  const std::uint8_t carrierLevel = static_cast<std::uint8_t>(0x40 + carrierOffset(1));
  struct Case {
    int clock;
    std::size_t firstQuietSample;  // counted from the write's sample
  };
  for (const Case c : {Case{0, 1}, Case{9, 1}, Case{10, 2}, Case{71, 2}}) {
    pc::Opl2 quieted;
    pc::Opl2 reference;
    setupTone(quieted);
    setupTone(reference);
    quieted.writeRegister(carrierLevel, 0x3F, c.clock);
    const auto ours = render(quieted, 8);
    const auto tone = render(reference, 8);
    for (std::size_t i = 0; i < 8; ++i) {
      if (i < c.firstQuietSample) {
        EXPECT_EQ(ours[i], tone[i]) << "clock " << c.clock << ", sample " << i;
      } else {
        EXPECT_LT(std::abs(ours[i]), 40) << "clock " << c.clock << ", sample " << i;
      }
    }
  }
}

// Writes closer together than the data sheet's rests are each applied at their own clock: a
// write at clock 0 and another to the same register at clock 20 of the same sample are seen one
// after the other, a sample apart.
TEST(Opl2WriteTiming, WritesCloserThanTheRestsLandAtTheirOwnClocks) {
  const std::uint8_t carrierLevel = static_cast<std::uint8_t>(0x40 + carrierOffset(1));
  pc::Opl2 chip;
  pc::Opl2 reference;
  setupTone(chip);
  setupTone(reference);
  chip.writeRegister(carrierLevel, 0x3F, 0);
  chip.writeRegister(carrierLevel, 0x00, 20);
  const auto ours = render(chip, 8);
  const auto tone = render(reference, 8);
  EXPECT_EQ(ours[0], tone[0]);
  EXPECT_LT(std::abs(ours[1]), 40);
  for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(ours[i], tone[i]) << "sample " << i;
}

// A key-on written at clock 0 of a sample is first heard 1 or 2 samples later, by channel: the
// carrier reads the key at its own turn of the sample and needs it some clocks before, and the
// carriers of channels 6-8 are heard a sample after they are made. (The die model, with the
// same voice and writes.)
TEST(Opl2WriteTiming, AKeyOnIsHeardWhenItsCarrierSeesIt) {
  constexpr std::array<std::size_t, 9> kFirstHeard = {2, 2, 1, 1, 1, 1, 2, 2, 2};
  for (int channel = 0; channel < pc::Opl2::kChannels; ++channel) {
    pc::Opl2 chip;
    setupCarrierVoice(chip, channel, OperatorSetup{});
    chip.writeRegister(static_cast<std::uint8_t>(0xA0 + channel), 0x57);
    render(chip, 10);
    chip.writeRegister(static_cast<std::uint8_t>(0xB0 + channel), 0x32, 0);
    const auto out = render(chip, 8);
    std::size_t first = 0;
    while (first < out.size() && out[first] == 0) ++first;
    EXPECT_EQ(first, kFirstHeard[static_cast<std::size_t>(channel)]) << "channel " << channel;
  }
}

}  // namespace
