// The register map: the slot layout with its holes, the ports, and the register file.
#include <gtest/gtest.h>

#include "opl2_test_support.h"

namespace {

using namespace opl2test;

// Both operators of `channel` at full level, added: a peak of twice 4084.
void playAdditive(pc::Opl2& chip, int channel) {
  setOperator(chip, modulatorOffset(channel), OperatorSetup{});
  setOperator(chip, carrierOffset(channel), OperatorSetup{});
  setFeedbackConnection(chip, channel, 0, true);
  setFrequency(chip, channel, 512, 4, true);
}

// Turning one operator down through its TL register (63: 47 dB, so 18 of 4084 remain) halves
// the channel: so each channel's two operators sit at the offsets of the chip's layout.
TEST(Opl2Registers, EachChannelOwnsTheSlotsOfTheLayout) {
  const int full = 2 * pc::Opl2::kFullScaleOperator;
  for (int channel = 0; channel < pc::Opl2::kChannels; ++channel) {
    for (const int offset : {modulatorOffset(channel), carrierOffset(channel)}) {
      pc::Opl2 chip;
      playAdditive(chip, channel);
      chip.writeRegister(static_cast<std::uint8_t>(0x40 + offset), 63);
      render(chip, 16);
      const int level = peak(render(chip, 4096));
      EXPECT_NEAR(level, full / 2 + 18, 2) << "channel " << channel << " offset " << offset;
    }
    pc::Opl2 chip;
    playAdditive(chip, channel);
    render(chip, 16);
    EXPECT_NEAR(peak(render(chip, 4096)), full, 2) << "channel " << channel;
  }
}

// Writes to the holes of the map change nothing that is heard.
TEST(Opl2Registers, HolesInTheMapAreIgnored) {
  std::vector<int> holes;
  for (int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
    for (int offset : {0x06, 0x07, 0x0E, 0x0F}) holes.push_back(base + offset);
    for (int offset = 0x16; offset < 0x20; ++offset) holes.push_back(base + offset);
  }
  for (int reg = 0xA9; reg <= 0xAF; ++reg) holes.push_back(reg);
  for (int reg = 0xB9; reg <= 0xBC; ++reg) holes.push_back(reg);
  for (int reg = 0xBE; reg <= 0xBF; ++reg) holes.push_back(reg);
  for (int reg = 0xC9; reg <= 0xDF; ++reg) holes.push_back(reg);
  for (int reg : {0x00, 0x05, 0x06, 0x07, 0x09, 0x10, 0x1F}) holes.push_back(reg);

  auto play = [&](bool writeHoles) {
    pc::Opl2 chip;
    for (int channel = 0; channel < pc::Opl2::kChannels; ++channel) playAdditive(chip, channel);
    render(chip, 100);
    if (writeHoles) {
      for (int reg : holes) chip.writeRegister(static_cast<std::uint8_t>(reg), 0xFF);
    }
    return render(chip, 4096);
  };
  EXPECT_EQ(play(true), play(false));
}

TEST(Opl2Registers, DataPortWritesTheAddressedRegister) {
  pc::Opl2 ported;
  pc::Opl2 direct;
  ported.writeAddress(0x20);
  ported.writeData(0x21);
  ported.writeData(0x01);  // the address stays latched
  direct.writeRegister(0x20, 0x01);
  EXPECT_EQ(ported.registerValue(0x20), 0x01);
  for (pc::Opl2* chip : {&ported, &direct}) {
    chip->writeRegister(0x23, 0x01);
    chip->writeRegister(0x63, 0xF0);
    chip->writeRegister(0x60, 0xF0);
    chip->writeRegister(0xA0, 0x44);
    chip->writeRegister(0xB0, 0x32);
  }
  EXPECT_EQ(render(ported, 2000), render(direct, 2000));
}

// Nine channels at full level overflow 16 bits: the sum is clipped, not wrapped.
TEST(Opl2Registers, SumOfNineChannelsIsClipped) {
  pc::Opl2 chip;
  for (int channel = 0; channel < pc::Opl2::kChannels; ++channel) playAdditive(chip, channel);
  render(chip, 16);
  const auto samples = render(chip, 4096);
  EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
  EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32768);
}

TEST(Opl2Registers, ResetSilencesAndClearsTheRegisters) {
  pc::Opl2 chip;
  playAdditive(chip, 0);
  chip.writeRegister(0x02, 0xFF);
  chip.writeRegister(0x04, 0x01);
  render(chip, 100);
  chip.reset();
  EXPECT_EQ(chip.sampleIndex(), 0);
  EXPECT_EQ(chip.registerValue(0x20), 0);
  EXPECT_EQ(chip.readStatus(), pc::Opl2::kStatusIdleBits);
  EXPECT_TRUE(chip.silent());
  EXPECT_LE(peak(render(chip, 4096)), 9);  // at most the -1 of each silent operator's half
}

}  // namespace
