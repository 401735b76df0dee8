// The FM chip on the machine's ports: writes land on the chip sample their time falls in.
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/opl2_replay.h"
#include "pc/ports.h"

namespace pc {
namespace {

// A sine tone on channel 0: carrier at full level, modulator silent.
const std::vector<std::pair<std::uint8_t, std::uint8_t>> kTone = {
    {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
    {0x80, 0x77}, {0x83, 0x77}, {0xA0, 0x98}, {0xC0, 0x01}, {0xB0, 0x31},
};

// Each write followed by the data sheet's rest of 23 us (28 timer clocks), as a program waits:
// a key-on written sooner could reach its slot before the voice's other registers do.
void writeTone(Machine& m) {
  for (auto [reg, value] : kTone) {
    m.out(pc::port::kOplAddress, reg);
    m.out(pc::port::kOplData, value);
    m.advance(28);
  }
}

// A data write at timer clock t lands at master clock 3t: sample t / 24, clock 3 (t mod 24).
TEST(Opl2Port, WritesLandOnTheSampleAndClockTheirTimeFallsIn) {
  MachineConfig config;
  config.portAccessClocks = 0;
  Machine m(config);
  std::vector<std::pair<std::int64_t, int>> landed;
  m.addOplWriteObserver(
      [&](const OplLogEntry& write) { landed.emplace_back(write.sample, write.clock); });
  for (Clocks t : {Clocks{0}, Clocks{23}, Clocks{24}, Clocks{24 * 1000 + 5}}) {
    m.advanceTo(t);
    m.out(pc::port::kOplAddress, 0xA0);
    m.out(pc::port::kOplData, 0x10);
  }
  EXPECT_EQ(landed,
            (std::vector<std::pair<std::int64_t, int>>{{0, 0}, {0, 69}, {1, 0}, {1000, 15}}));
}

TEST(Opl2Port, MachineOutputIsTheChipsOutputForTheSameWrites) {
  Machine m;
  std::vector<std::int16_t> heard;
  m.addAudioSink(
      [&](std::span<const std::int16_t> s) { heard.insert(heard.end(), s.begin(), s.end()); });
  std::vector<OplLogEntry> writes;
  m.addOplWriteObserver([&](const OplLogEntry& write) { writes.push_back(write); });
  m.advance(1000);
  writeTone(m);
  m.advance(kClocksPerSecond / 10);
  m.renderAudio();

  // The same writes on a chip of its own, at the samples and clocks the machine gave them.
  Opl2 chip;
  std::vector<std::int16_t> expected;
  std::int64_t at = 0;
  ASSERT_EQ(writes.size(), kTone.size());
  for (std::size_t i = 0; i < kTone.size(); ++i) {
    EXPECT_EQ(writes[i].reg, kTone[i].first);
    std::vector<std::int16_t> part(static_cast<std::size_t>(writes[i].sample - at));
    chip.generate(part);
    expected.insert(expected.end(), part.begin(), part.end());
    at = writes[i].sample;
    chip.writeRegister(kTone[i].first, kTone[i].second, writes[i].clock, writes[i].lead);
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

// How loud channel 0's tone is over `samples` samples: the number of samples beyond +-2000.
int loudSamples(std::span<const std::int16_t> samples) {
  int loud = 0;
  for (std::int16_t s : samples) loud += (s > 2000 || s < -2000) ? 1 : 0;
  return loud;
}

// The tone's carrier silenced (total level 3Fh), then the next address written `rest` timer
// clocks after that data write: the chip keeps a write from its register when the next address
// comes before the register's turn in the chip's ring (at most 76 master clocks, about 26 timer
// clocks, after the data). The run's log, with each write's address lead, replays it exactly.
TEST(Opl2Port, AnAddressWrittenTooSoonKeepsTheWriteBeforeFromItsRegister) {
  struct Case {
    Clocks rest;
    bool silenced;
  };
  for (const Case c : {Case{0, false}, Case{28, true}}) {
    Machine m;
    std::vector<std::int16_t> heard;
    m.addAudioSink(
        [&](std::span<const std::int16_t> s) { heard.insert(heard.end(), s.begin(), s.end()); });
    std::vector<OplLogEntry> writes;
    m.addOplWriteObserver([&](const OplLogEntry& write) { writes.push_back(write); });
    m.advance(1000);
    writeTone(m);
    m.out(pc::port::kOplAddress, 0x43);
    m.out(pc::port::kOplData, 0x3F);
    m.advance(c.rest);
    m.out(pc::port::kOplAddress, 0x20);
    m.out(pc::port::kOplData, 0x01);  // what the register holds already
    m.advance(kClocksPerSecond / 10);
    m.renderAudio();
    const std::size_t after = static_cast<std::size_t>(writes.back().sample) + 100;
    ASSERT_LT(after, heard.size());
    const std::span<const std::int16_t> late(heard.begin() + static_cast<std::ptrdiff_t>(after),
                                             heard.end());
    EXPECT_EQ(loudSamples(late) == 0, c.silenced) << "rest " << c.rest;
    EXPECT_EQ(writes[writes.size() - 2].lead, 3);
    EXPECT_EQ(renderOplLog(writes, static_cast<std::int64_t>(heard.size()) - writes.back().sample),
              heard)
        << "rest " << c.rest;
  }
}

TEST(Opl2Port, StatusShowsTheTimerAtTheTimeOfTheRead) {
  Machine m;
  m.out(pc::port::kOplAddress, 0x02);
  m.out(pc::port::kOplData, 0xFF);  // timer 1: one 80 us step to overflow
  m.out(pc::port::kOplAddress, 0x04);
  m.out(pc::port::kOplData, 0x21);  // start timer 1, mask timer 2
  std::uint8_t before = m.in(pc::port::kOplStatus);
  m.advance(kClocksPerSecond / 1000);  // 1 ms
  std::uint8_t after = m.in(pc::port::kOplStatus);
  EXPECT_EQ(before & 0xE0, 0x00);
  EXPECT_EQ(after & 0xE0, 0xC0);
}

// A status read at timer clock t reads at master clock 3t too. Timer 1 at FFh, started at once,
// overflows at clock 2 of sample 5; a read whose strobe begins at clock 67 of sample 4 or later
// sees it, one at clock 66 does not.
TEST(Opl2Port, StatusIsReadAtTheClockOfTheRead) {
  struct Case {
    Clocks readAt;
    std::uint8_t top;
  };
  const Case kCases[] = {
      {24 * 4 + 21, 0x00}, {24 * 4 + 22, 0x00}, {24 * 4 + 23, 0xC0}, {24 * 5, 0xC0}};
  for (const Case& c : kCases) {
    MachineConfig config;
    config.portAccessClocks = 0;
    Machine m(config);
    m.out(pc::port::kOplAddress, 0x02);
    m.out(pc::port::kOplData, 0xFF);
    m.out(pc::port::kOplAddress, 0x04);
    m.out(pc::port::kOplData, 0x01);
    m.advanceTo(c.readAt);
    EXPECT_EQ(m.in(pc::port::kOplStatus)&0xE0, c.top) << "read at timer clock " << c.readAt;
  }
}

}  // namespace
}  // namespace pc
