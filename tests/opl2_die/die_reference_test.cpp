// The chip against the YM3812 itself: each register log in data/ was played through a
// transistor-level model of the chip made from photographs of its die (nukeykt/YM3812-LLE), and
// NAME.raw.gz holds what that model put out, one signed 16-bit sample per chip sample (the chip's
// digital sum, clamped). They are measurements of the chip, not code.
// The logs' bus timing is the chip's own: a write lands at master clock 20 of its sample, or at
// the clock its fourth field names; sample 0 is the first the chip latches after its reset. Ours
// must give every sample, at the same index.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pc/opl2_dac.h"
#include "pc/opl2_log.h"
#include "pc/opl2_replay.h"

namespace {

const std::string kData = OPL2_DIE_DATA;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The "# end=N" comment: how many samples the die model made.
std::int64_t endOf(const std::string& log) {
  const std::size_t at = log.find("# end=");
  if (at == std::string::npos) return -1;
  std::int64_t end = -1;
  const char* first = log.data() + at + 6;
  std::from_chars(first, log.data() + log.size(), end);
  return end;
}

std::vector<std::int16_t> readDieSamples(const std::string& path) {
  std::vector<std::int16_t> samples;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return samples;
  unsigned char buffer[8192];
  int got = 0;
  std::vector<unsigned char> bytes;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  gzclose(file);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return samples;
}

// The first sample where the two differ, both values, and the writes that came last before it.
std::string firstDifference(const std::vector<std::int16_t>& ours,
                            const std::vector<std::int16_t>& die,
                            const std::vector<pc::OplLogEntry>& entries) {
  const auto [at, unused] = std::mismatch(ours.begin(), ours.end(), die.begin(), die.end());
  const auto index = static_cast<std::int64_t>(at - ours.begin());
  std::ostringstream text;
  text << "first difference at sample " << index << ": ours "
       << (index < static_cast<std::int64_t>(ours.size()) ? std::to_string(ours[index]) : "none")
       << ", the chip's "
       << (index < static_cast<std::int64_t>(die.size()) ? std::to_string(die[index]) : "none")
       << "; the last writes before it:";
  const auto after = std::find_if(entries.begin(), entries.end(),
                                  [index](const pc::OplLogEntry& e) { return e.sample > index; });
  for (auto e = after - std::min<std::ptrdiff_t>(8, after - entries.begin()); e != after; ++e) {
    text << "\n  " << pc::formatOplLogLine(*e).substr(0, pc::formatOplLogLine(*e).size() - 1);
  }
  return text.str();
}

class DieReference : public ::testing::TestWithParam<const char*> {};

TEST_P(DieReference, EverySampleIsTheChips) {
  const std::string name = GetParam();
  const std::string logText = readText(kData + "/" + name + ".log");
  const pc::OplLogReadResult log = pc::parseOplLog(logText);
  ASSERT_TRUE(log.ok()) << log.error;
  ASSERT_FALSE(log.entries.empty());
  const std::int64_t end = endOf(logText);
  const std::vector<std::int16_t> die = readDieSamples(kData + "/" + name + ".raw.gz");
  ASSERT_EQ(static_cast<std::int64_t>(die.size()), end) << name << ".raw.gz";

  std::vector<std::int16_t> ours = pc::renderOplLog(log.entries, end - log.entries.back().sample);
  ours.resize(static_cast<std::size_t>(end));
  EXPECT_TRUE(ours == die) << firstDifference(ours, die, log.entries);
}

// The DAC's level against the die's serial output: for the logs with a NAME.dac.raw.gz, the die
// model was played as above and its output pins captured (MO taken at each rise of SY, the word
// the 13 bits before SH falls: the mantissa from its lowest bit, then the exponent's), each word
// decoded as the DAC does and kept at the index of the sum it carries. dac_clip drives the sum
// past both ends of 16 bits and lets it die away through every exponent.
class DieReferenceDac : public ::testing::TestWithParam<const char*> {};

TEST_P(DieReferenceDac, EveryLevelIsTheChipsWord) {
  const std::string name = GetParam();
  const std::string logText = readText(kData + "/" + name + ".log");
  const pc::OplLogReadResult log = pc::parseOplLog(logText);
  ASSERT_TRUE(log.ok()) << log.error;
  const std::int64_t end = endOf(logText);
  const std::vector<std::int16_t> die = readDieSamples(kData + "/" + name + ".dac.raw.gz");
  ASSERT_EQ(static_cast<std::int64_t>(die.size()), end) << name << ".dac.raw.gz";

  std::vector<std::int16_t> ours = pc::renderOplLog(log.entries, end - log.entries.back().sample);
  ours.resize(static_cast<std::size_t>(end));
  pc::applyOpl2Dac(ours);
  EXPECT_TRUE(ours == die) << firstDifference(ours, die, log.entries);
  if (name == "dac_clip") {
    EXPECT_NE(std::find(die.begin(), die.end(), 32704), die.end());
    EXPECT_NE(std::find(die.begin(), die.end(), -32768), die.end());
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, DieReferenceDac,
                         ::testing::Values("dac_clip", "channels_additive", "csm_rhythm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// The status port against the die's: data/status_*.txt play timer writes and status reads
// ("W SAMPLE RR VV CLOCK", "R SAMPLE CLOCK VV" with VV the die's answer) at their clocks. The
// flags and IRQ bits (7-5) and the unused bits 4-3 must be the chip's. Bits 2-1 read as 1 on an
// OPL2, which programs use to tell it from an OPL3; the die model leaves them at 0, so they are
// not compared.
class DieReferenceStatus : public ::testing::TestWithParam<const char*> {};

TEST_P(DieReferenceStatus, EveryReadIsTheChips) {
  const std::string text = readText(kData + "/" + GetParam() + ".txt");
  ASSERT_FALSE(text.empty()) << GetParam();
  std::istringstream script(text);
  pc::Opl2 chip;
  std::vector<std::int16_t> scratch;
  auto renderTo = [&](std::int64_t sample) {
    scratch.resize(
        static_cast<std::size_t>(std::max<std::int64_t>(sample - chip.sampleIndex(), 0)));
    chip.generate(scratch);
  };
  int reads = 0;
  std::string last;  // the line before a difference, to point at it
  for (std::string line; std::getline(script, line);) {
    std::istringstream fields(line);
    std::string kind;
    std::int64_t sample = 0;
    fields >> kind >> sample;
    if (kind == "W") {
      unsigned reg = 0, value = 0;
      int clock = 0;
      fields >> std::hex >> reg >> value >> std::dec >> clock;
      ASSERT_TRUE(fields) << line;
      renderTo(sample);
      chip.writeRegister(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value), clock);
    } else if (kind == "R") {
      int clock = 0;
      unsigned die = 0;
      fields >> clock >> std::hex >> die;
      ASSERT_TRUE(fields) << line;
      renderTo(sample);
      const unsigned ours = chip.readStatus(clock);
      ASSERT_EQ(ours & 0xF8, die & 0xF8) << "read " << line << " (after " << last << ")";
      EXPECT_EQ(ours & 0x07, pc::Opl2::kStatusIdleBits);
      ++reads;
    }
    if (!kind.empty() && kind != "#") last = line;
  }
  EXPECT_GT(reads, 100);
}

INSTANTIATE_TEST_SUITE_P(Scripts, DieReferenceStatus,
                         ::testing::Values("status_timers", "status_edges", "status_deadlines",
                                           "status_testbit1", "status_testbit7"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// clang-format off
const char* const kLogs[] = {
    "tone_100_b6", "tone_1023_b2", "tone_343_b4", "tone_412_b1", "tone_577_b4", "tone_686_b5",
    "wave_0", "wave_1", "wave_2", "wave_3",
    "env_attack_4", "env_attack_7", "env_attack_10", "env_attack_13",
    "env_decay_5", "env_decay_7", "env_decay_9", "env_decay_11",
    "env_release_5", "env_release_7", "env_release_9", "env_release_11",
    "rhythm_bd", "rhythm_sd", "rhythm_tt", "rhythm_tc", "rhythm_hh", "rhythm",
    "music",
    "rand_00100", "rand_00101", "rand_00102", "rand_00103", "rand_00104",
    "rand_00105", "rand_00106", "rand_00107", "rand_00108", "rand_00109",
    // Made for this test and rendered by the die model the same way: one kind of voice on each
    // channel in turn (so each slot's timing), and logs above with their writes moved to other
    // clocks of their samples.
    "channels_fm", "channels_additive",
    "clocks_rand_00100", "clocks_rand_00103", "clocks_rhythm",
    // And with chip-wide writes (the depths and drum keys, NTS, WSE) and waveforms put in at
    // random moments while the voices sound.
    "globals_rand_00101", "globals_rand_00104", "globals_rand_00109",
    // And rhythm mode switched on and off while the drums and channels 6-8 sound: at every clock
    // of a sample both ways, at the last clocks of samples, and at random clocks.
    "rhythm_switch_clocks", "rhythm_switch_late", "rhythm_switch_random",
    // And WSE set or cleared close to a waveform write, in either order, at every clock of a
    // sample for every slot, as close as the bus allows.
    "wse_clocks",
    // CSM: timer 1 keying every operator, started, stopped and re-preset, the CSM bit switched,
    // with voices keyed by B0h and the drums by BDh among them, and the timer's writes at the
    // clocks around the moments the chip takes them; and under test bit 1 of 01h (the timers
    // counting at every turn), set and cleared at random clocks.
    "csm", "csm_voices", "csm_rhythm", "csm_edges", "csm_testbit1",
    // And writes closer together than the data sheet's rests: the next address written 0-84
    // clocks after a data write (and 0-12, where it may replace the value), which the chip may
    // keep from its register or replace.
    "close_writes", "close_writes_soon",
    // And the test bits of 01h set for a few samples and cleared again at random clocks while
    // voices, drums and noise sound: bit 0 (no attenuation), bit 2 (phases held at 0), bit 3
    // (vibrato and tremolo stepped every sample), bit 7 (the low-frequency counter held at 0, 1s
    // into the noise).
    "testbit0_rand_00100", "testbit0_rand_00104", "testbit2_rand_00101", "testbit2_rand_00105",
    "testbit3_rand_00107", "testbit3_rand_00109", "testbit7_rand_00103", "testbit7_rand_00106",
    // Nine additive voices at full level, clipping at both ends (the DAC's test above).
    "dac_clip",
    // Test bit 7 again, as each part of the chip sees it: nine voices with vibrato and tremolo at
    // both depths, the bit set at each clock of a sample and cleared three samples later at the
    // mirrored clock; set and cleared at random clocks far enough apart for the vibrato and
    // tremolo to have moved on; and at random clocks into a random stream.
    "testbit7_clocks", "testbit7_voices", "testbit7_rand_00108",
    // And timer 1 keying nine voices under CSM, the bit set at each clock of the sample before
    // one of its counts.
    "testbit7_csm",
    // And bits 7 and 3 set and cleared together and one after the other.
    "testbit73_voices",
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Logs, DieReference, ::testing::ValuesIn(kLogs),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
