// The same writes at the same samples give the same output however the rendering is cut up,
// and skip() leaves the chip where generate() would. Last, a regression hash of a fixed log.
#include <gtest/gtest.h>

#include "opl2_test_support.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"

namespace {

using namespace opl2test;

// A short piece using most of the chip: a melodic chord with vibrato, tremolo and feedback on
// several waveforms, then rhythm mode with all five drums, key-offs and a release.
const char* const kPiece = R"(# a fixed piece for the regression hash
0 01 20
0 BD C0
0 20 E1
0 23 21
0 40 1A
0 43 00
0 60 F3
0 63 F4
0 80 45
0 83 36
0 C0 0C
0 E0 01
0 A0 57
0 B0 31
100 21 41
100 24 A2
100 41 10
100 44 00
100 61 C2
100 64 D3
100 81 24
100 84 15
100 C1 07
100 E4 02
100 A1 81
100 B1 2A
4000 22 03
4000 25 01
4000 42 28
4000 45 04
4000 62 A5
4000 65 B5
4000 82 F0
4000 85 0F
4000 C2 0E
4000 E2 03
4000 A2 00
4000 B2 3E
12000 B0 11
12000 B1 0A
16000 30 00
16000 33 00
16000 31 01
16000 34 01
16000 32 01
16000 35 01
16000 50 0B
16000 53 00
16000 51 00
16000 54 00
16000 52 00
16000 55 00
16000 70 F8
16000 73 F6
16000 71 F7
16000 74 F7
16000 72 F5
16000 75 F5
16000 90 06
16000 93 04
16000 91 07
16000 94 07
16000 92 05
16000 95 05
16000 C6 08
16000 A6 AE
16000 B6 0A
16000 A7 57
16000 B7 0D
16000 A8 C8
16000 B8 0D
16000 BD 20
16000 BD 3F
20000 BD 20
24000 BD 31
26000 BD 2A
30000 B2 1E
)";

std::vector<pc::OplLogEntry> piece() {
  const pc::OplLogReadResult log = pc::parseOplLog(kPiece);
  EXPECT_TRUE(log.ok()) << log.error;
  return log.entries;
}

TEST(Opl2Determinism, OutputDoesNotDependOnHowItIsCutUp) {
  const auto entries = piece();
  const auto whole = pc::renderOplLog(entries, 20000);
  for (const std::size_t pieceSize : {1u, 7u, 63u, 64u, 65u, 1000u}) {
    pc::Opl2 chip;
    std::vector<std::int16_t> out;
    std::size_t next = 0;
    while (out.size() < whole.size()) {
      while (next < entries.size() &&
             entries[next].sample <= static_cast<std::int64_t>(out.size())) {
        chip.writeRegister(entries[next].reg, entries[next].value);
        ++next;
      }
      std::size_t count = std::min(pieceSize, whole.size() - out.size());
      if (next < entries.size()) {
        count = std::min<std::size_t>(count,
                                      static_cast<std::size_t>(entries[next].sample) - out.size());
      }
      std::vector<std::int16_t> part(count);
      chip.generate(part);
      out.insert(out.end(), part.begin(), part.end());
    }
    EXPECT_EQ(out, whole) << "pieces of " << pieceSize;
  }
}

// A silent chip skipped ahead is, from the next key-on, the chip that generated all the way.
TEST(Opl2Determinism, SkipWhileSilentMatchesGenerate) {
  const auto entries = piece();
  for (const std::int64_t gap : {5, 1000, 123457}) {
    pc::Opl2 skipped;
    pc::Opl2 generated;
    std::vector<std::int16_t> afterSkip;
    std::vector<std::int16_t> afterGenerate;
    for (pc::Opl2* chip : {&skipped, &generated}) {
      pc::playOplLog(*chip, entries, 0, [](std::span<const std::int16_t>) {});
      for (int channel = 0; channel < pc::Opl2::kChannels; ++channel) {
        chip->writeRegister(static_cast<std::uint8_t>(0xB0 + channel), 0x00);
      }
      for (int offset = 0; offset < 0x16; ++offset) {  // slot 2 has RR 0 and would never end
        chip->writeRegister(static_cast<std::uint8_t>(0x80 + offset), 0x0F);
      }
      chip->writeRegister(0xBD, 0xC0);
      render(*chip, 60000);  // every release over
      EXPECT_TRUE(chip->silent());
    }
    skipped.skip(gap);
    render(generated, static_cast<std::size_t>(gap));
    for (pc::Opl2* chip : {&skipped, &generated}) {
      chip->writeRegister(0xB0, 0x31);
      chip->writeRegister(0xB2, 0x3E);
    }
    EXPECT_EQ(render(skipped, 20000), render(generated, 20000)) << "gap " << gap;
  }
}

// Only a guard against unintended change, after the physical tests: the hash of the piece.
TEST(Opl2Determinism, RegressionHashOfAFixedPiece) {
  const auto samples = pc::renderOplLog(piece(), 20000);
  ASSERT_EQ(samples.size(), 50000u);
  EXPECT_GT(rms(samples), 1000.0);
  EXPECT_EQ(fnv1a(samples), 0x908bfbe05aa98627ull) << std::hex << fnv1a(samples);
}

}  // namespace
