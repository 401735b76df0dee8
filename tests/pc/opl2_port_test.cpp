// The FM chip on the machine's ports: writes land on the chip sample their time falls in.
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"

namespace pc {
namespace {

// A sine tone on channel 0: carrier at full level, modulator silent.
const std::vector<std::pair<std::uint8_t, std::uint8_t>> kTone = {
    {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
    {0x80, 0x77}, {0x83, 0x77}, {0xA0, 0x98}, {0xC0, 0x01}, {0xB0, 0x31},
};

void writeTone(Machine& m) {
  for (auto [reg, value] : kTone) {
    m.out(0x388, reg);
    m.out(0x389, value);
  }
}

TEST(Opl2Port, WritesLandOnTheSampleTheirTimeFallsIn) {
  MachineConfig config;
  config.portAccessClocks = 0;
  Machine m(config);
  std::vector<std::int64_t> samples;
  m.addOplWriteObserver([&](std::int64_t sample, std::uint8_t, std::uint8_t) { samples.push_back(sample); });
  for (Clocks t : {Clocks{0}, Clocks{23}, Clocks{24}, Clocks{24 * 1000 + 5}}) {
    m.advanceTo(t);
    m.out(0x388, 0xA0);
    m.out(0x389, 0x10);
  }
  EXPECT_EQ(samples, (std::vector<std::int64_t>{0, 0, 1, 1000}));
}

TEST(Opl2Port, MachineOutputIsTheChipsOutputForTheSameWrites) {
  Machine m;
  std::vector<std::int16_t> heard;
  m.addAudioSink([&](std::span<const std::int16_t> s) { heard.insert(heard.end(), s.begin(), s.end()); });
  std::vector<std::int64_t> writeSamples;
  m.addOplWriteObserver([&](std::int64_t sample, std::uint8_t, std::uint8_t) { writeSamples.push_back(sample); });
  m.advance(1000);
  writeTone(m);
  m.advance(kClocksPerSecond / 10);
  m.renderAudio();

  // The same writes on a chip of its own, at the samples the machine gave them.
  Opl2 chip;
  std::vector<std::int16_t> expected;
  std::int64_t at = 0;
  for (std::size_t i = 0; i < kTone.size(); ++i) {
    std::vector<std::int16_t> part(static_cast<std::size_t>(writeSamples[i] - at));
    chip.generate(part);
    expected.insert(expected.end(), part.begin(), part.end());
    at = writeSamples[i];
    chip.writeRegister(kTone[i].first, kTone[i].second);
  }
  std::vector<std::int16_t> rest(heard.size() - expected.size());
  chip.generate(rest);
  expected.insert(expected.end(), rest.begin(), rest.end());

  EXPECT_EQ(static_cast<std::int64_t>(heard.size()), m.now() / 24);
  EXPECT_EQ(heard, expected);
  int loud = 0;
  for (std::int16_t s : heard) loud += (s > 2000 || s < -2000) ? 1 : 0;
  EXPECT_GT(loud, 1000) << "the tone sounds";
}

TEST(Opl2Port, StatusShowsTheTimerAtTheTimeOfTheRead) {
  Machine m;
  m.out(0x388, 0x02);
  m.out(0x389, 0xFF);  // timer 1: one 80 us step to overflow
  m.out(0x388, 0x04);
  m.out(0x389, 0x21);  // start timer 1, mask timer 2
  std::uint8_t before = m.in(0x388);
  m.advance(kClocksPerSecond / 1000);  // 1 ms
  std::uint8_t after = m.in(0x388);
  EXPECT_EQ(before & 0xE0, 0x00);
  EXPECT_EQ(after & 0xE0, 0xC0);
}

}  // namespace
}  // namespace pc
