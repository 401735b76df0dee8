// The event sequencer: what each event does on the chip, running status, delays, tempo changes,
// system-exclusive blocks, the two playback messages and the ends of a song.
#include "fmtune/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fmtune/console_text.h"
#include "fmtune/tempo_timer.h"
#include "fmtune_fixture.h"
#include "formats/bank_writer.h"
#include "pc/ports.h"

namespace fmtune {
namespace {

using testing::Write;

// Runs short songs, written out as raw event bytes, through the sequencer and checks four things:
// the chip writes, the ticks each call asks to wait, the console text and the state left behind.
// SetUp puts a three-timbre bank on the virtual drive, loads it and resets the chip; play() then
// starts a song and steps it by calling processEvents directly, so no timer interrupt is needed.
// Expected writes are exact register values, so a changed order or one extra write can fail a
// test.
class SequencerTest : public testing::FmtuneTest {
 protected:
  // The folder goes to the base constructor, which runs before this class's own members exist;
  // that works only because folder_ is static.
  SequencerTest() : testing::FmtuneTest(testing::configOn(folder_)) {}

  void SetUp() override {
    formats::BankFile file;
    for (std::uint16_t i = 0; i < 3; ++i) {
      formats::Timbre t;
      t.name = "t" + std::to_string(i);
      // Total level and MULT differ in each timbre (0, 10, 20 and 1, 2, 3), so a register write
      // shows which timbre was loaded.
      t.carrier[formats::opTotal] = static_cast<std::uint16_t>(10 * i);
      t.carrier[formats::opMult] = static_cast<std::uint16_t>(i + 1);
      file.timbres.push_back(t);
    }
    folder_.write("bank.bnk", formats::serializeBank(file));
    bank_ = bankOpen("BANK.BNK").value();
    ASSERT_EQ(bankLoad(bank_), BankLoad::Loaded);
    fmInit(pc::port::kOplAddress, 4);
  }
  void TearDown() override { bankClose(bank_); }

  // Starts the song and runs processEvents until it stops (at most `calls` times); the values it
  // returned.
  std::vector<std::uint16_t> play(std::vector<std::uint8_t> events, int calls = 20) {
    // Kept in a member because tests go on calling processEvents after play() has returned.
    events_ = std::move(events);
    startSong(header_, events_, static_cast<std::uint16_t>(events_.size()), bank_);
    // Drops the writes startSong itself made, so a test sees only what the events did.
    takeWrites();
    std::vector<std::uint16_t> returned;
    // The playing check matters: a stopped song returns 1 on every call, which would pad the list.
    // The call limit lets a test pause mid-song and look at the state.
    for (int i = 0; i < calls && sequencer().playing; ++i) returned.push_back(processEvents());
    return returned;
  }

  static std::string queued() { return consoleText().text; }

  static int countOf(const std::vector<Write>& writes, std::uint8_t reg) {
    return static_cast<int>(std::count_if(writes.begin(), writes.end(),
                                          [reg](const Write& w) { return w.reg == reg; }));
  }

  // 120 beats of 48 ticks make 5760 ticks a minute. The data length is passed to startSong
  // separately, so dataSize stays 0.
  MusicHeader header_{
      .ticksPerBeat = 48, .dataSize = 0, .percussive = 0, .bendRange = 2, .baseTempo = 120};
  std::vector<std::uint8_t> events_;
  TimbreBank bank_;
  inline static testing::TempFolder folder_;
};

TEST_F(SequencerTest, ANoteAndTheEndInOneTick) {
  EXPECT_EQ(play({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFC}), (std::vector<std::uint16_t>{0}));
  std::vector<Write> w = takeWrites();
  // One volume write and two for the note, then two for each of the nine voices. B0h holds 31h
  // while keyed: key-on 20h, block 4 (10h) and the F-number's high bits (1); the release writes
  // the same pitch without 20h, giving 11h.
  ASSERT_GE(w.size(), 3u + 18u);
  // Volume 40h on the carrier, key 60 on; then the end of song releases voices 0 to 8.
  EXPECT_EQ(
      std::vector<Write>(w.begin(), w.begin() + 5),
      (std::vector<Write>{{0x43, 0x1F}, {0xA0, 0x57}, {0xB0, 0x31}, {0xA0, 0x57}, {0xB0, 0x11}}));
  EXPECT_EQ(w.size(), 3u + 18u);
  EXPECT_EQ(w.back(), (Write{0xB8, 0x01}));
  EXPECT_FALSE(sequencer().playing);
  EXPECT_EQ(tempoTimer().schedule.ticksPerMinute, 0u) << "the timer is back at its standard rate";
  EXPECT_TRUE(tempoTimer().chainAlways);
  EXPECT_EQ(processEvents(), 1) << "a stopped song asks for the next tick";
  EXPECT_EQ(sequencer().eventPtr, 5u) << "left on the end-of-song byte";
}

TEST_F(SequencerTest, StartSongSetsModeTempoAndTheFirstCountdown) {
  header_.percussive = 1;
  header_.bendRange = 30;
  events_ = {0x05, 0xFC};
  startSong(header_, events_, 2, bank_);
  EXPECT_TRUE(fmDriver().percussive);
  EXPECT_EQ(fmDriver().bendRange, 12);
  EXPECT_EQ(tempoTimer().schedule.ticksPerMinute, 120u * 48);
  EXPECT_EQ(tempoTimer().countdown, 5);
  EXPECT_EQ(sequencer().eventPtr, 1u);
  // The first delay is taken as a plain byte: F8h counts 248 ticks here, not the overflow it means
  // between events. A delay of 0 is raised to 1.
  for (std::uint8_t first : {0x00, 0x01, 0xF8}) {
    events_ = {first, 0xFC};
    startSong(header_, events_, 2, bank_);
    EXPECT_EQ(tempoTimer().countdown, std::max<int>(first, 1)) << int(first);
  }
}

// The cache holds the last velocity, not the level on the chip. After the volume event the second
// 40h still matches it, so that note sounds at 20h's level. 41h differs and is written, though it
// gives the same 1Fh as 40h.
TEST_F(SequencerTest, TheSameVelocityWritesNoVolumeAndAVolumeEventLeavesTheCache) {
  play({0x00, 0x90, 0x3C, 0x40, 0x01, 0xA0, 0x20, 0x01, 0x90, 0x3E, 0x40, 0x01, 0x90, 0x3E, 0x41,
        0x00, 0xFC});
  std::vector<Write> w = takeWrites();
  // 40h sent, then the volume event's 20h, no write for the second 40h, then 41h.
  std::vector<Write> levels;
  std::copy_if(w.begin(), w.end(), std::back_inserter(levels),
               [](const Write& x) { return x.reg == 0x43; });
  EXPECT_EQ(levels, (std::vector<Write>{{0x43, 0x1F}, {0x43, 0x2F}, {0x43, 0x1F}}));
  EXPECT_EQ(sequencer().volumeCache[0], 0x41);
}

TEST_F(SequencerTest, WhatEachEventSequenceReturnsAndPrints) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> events;
    std::vector<std::uint16_t> returns;
    std::string text;
  };
  // A delay of F8h counts 240 and adds the byte after it, so F8 10 gives 256; a second F8h there
  // is not added but starts the next call, which gives 240 + 5. After a bad status the sequencer
  // skips to the next status byte and takes the byte before it as the delay: F1 02 90 waits 2, and
  // F9 80 waits F9h itself. An F8h met while skipping is read as the delay instead. Data that runs
  // out returns 0 and stops the song, as the end event does.
  const std::vector<Case> cases = {
      {"running status", {0x00, 0x90, 0x3C, 0x40, 0x05, 0x3E, 0x40, 0x05, 0xFC}, {5, 5, 0}, ""},
      {"overflow and its extra byte", {0x00, 0x90, 0x3C, 0x40, 0xF8, 0x10, 0xFC}, {256, 0}, ""},
      {"two overflows", {0x00, 0x90, 0x3C, 0x40, 0xF8, 0xF8, 0x05, 0xFC}, {240, 245, 0}, ""},
      {"an overflow as an event", {0x00, 0xF8, 0x05, 0xFC}, {245, 0}, ""},
      {"an overflow at the end of the data", {0x00, 0x90, 0x3C, 0x40, 0xF8}, {240, 0}, ""},
      {"system exclusive blocks skipped whole",
       {0x00, 0xF0, 0x43, 0x10, 0x01, 0xF7, 0x03, 0xF0, 0x7F, 0x01, 0x05, 0xF7, 0x04, 0xFC},
       {3, 4, 0},
       ""},
      {"ignored control change and pressure",
       {0x00, 0xB0, 0x07, 0x7F, 0x02, 0xD0, 0x40, 0x03, 0xFC},
       {2, 3, 0},
       ""},
      {"a data byte first: bad status 0",
       {0x00, 0x3C, 0x40, 0x05, 0xFC},
       {5, 0},
       "\nBad MIDI status byte: 0"},
      {"a bad status byte",
       {0x00, 0xF1, 0x02, 0x90, 0x3C, 0x40, 0x00, 0xFC},
       {2, 0},
       "\nBad MIDI status byte: 241"},
      {"a bad status byte before a status byte",
       {0x00, 0xF9, 0x80, 0x3C, 0x00, 0x00, 0xFC},
       {0xF9, 0},
       "\nBad MIDI status byte: 249"},
      {"resync stops on an overflow",
       {0x00, 0x3C, 0xF8, 0x10, 0xFC},
       {256, 0},
       "\nBad MIDI status byte: 0"},
      {"timbre number equal to the count",
       {0x00, 0xC0, 0x03, 0x01, 0xC1, 0x02, 0x00, 0xFC},
       {1, 0},
       "\nTimbre not found: 3"},
      {"data ends without an end of song", {0x00, 0x90, 0x3C, 0x40, 0x05}, {5, 0}, ""},
      {"an event cut short", {0x00, 0x90, 0x3C}, {0}, ""},
      {"a tempo change cut short", {0x00, 0xF0, 0x7F, 0x00, 0x02}, {0}, ""},
      {"a block with no end", {0x00, 0xF0, 0x43, 0x10}, {0}, ""},
      {"data ends after a bad status", {0x00, 0x3C, 0x40}, {0}, "\nBad MIDI status byte: 0"},
      {"voices 11 to 15",
       {0x00, 0x9C, 0x3C, 0x40, 0x00, 0xCF, 0x01, 0x00, 0xAD, 0x10, 0x00, 0xEB, 0x00, 0x00, 0x01,
        0xFC},
       {1, 0},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Running status survives the end of a song, so without this reset a case that opens with a
    // data byte would depend on the case before it.
    resetSequencer();  // a new run: running status 0
    resetConsoleText();
    EXPECT_EQ(play(c.events), c.returns);
    EXPECT_EQ(queued(), c.text);
    EXPECT_FALSE(sequencer().playing);
  }
}

TEST_F(SequencerTest, ATimbreThatIsFoundLoadsAndOneThatIsNotLeavesTheVoice) {
  // One call stops between the two program changes, so the writes taken next belong to timbre 2
  // alone.
  play({0x00, 0xC1, 0x02, 0x01, 0xC1, 0x07, 0x01, 0xFC}, 1);
  std::vector<Write> w = takeWrites();
  // Timbre 2 on voice 1: its carrier (slot 4) has MULT 3 and TL 20.
  EXPECT_NE(std::find(w.begin(), w.end(), Write{0x24, 0x03}), w.end());
  EXPECT_NE(std::find(w.begin(), w.end(), Write{0x44, 0x14}), w.end());
  processEvents();
  EXPECT_EQ(queued(), "\nTimbre not found: 7");
  EXPECT_EQ(fmDriver().slots[4].params[kTotal], 20);
}

TEST_F(SequencerTest, PitchBendTakesSevenBitsOfEachByteAndVelocityZeroIsANoteOff) {
  // The bend is 127 + 127 x 128 = 16383, just under two semitones up, which moves the F-number
  // from 343 to 385. Two calls end right after it.
  play({0x00, 0x90, 0x3C, 0x40, 0x01, 0xE0, 0x7F, 0x7F, 0x01, 0x90, 0x3C, 0x00, 0x00, 0xFC}, 2);
  std::vector<Write> w = takeWrites();
  // Bend 16383 with range 2: key 60 sounds at F-number 385 in block 4, still keyed.
  EXPECT_EQ(std::vector<Write>(w.end() - 2, w.end()),
            (std::vector<Write>{{0xA0, 0x81}, {0xB0, 0x31}}));
  processEvents();
  w = takeWrites();
  ASSERT_GE(w.size(), 2u);
  // The note-off keeps the bent pitch and clears only the key bit. Velocity 0 sends no volume
  // write, or 43h would come first. The song ends in the same call, so more writes follow these
  // two.
  EXPECT_EQ(std::vector<Write>(w.begin(), w.begin() + 2),
            (std::vector<Write>{{0xA0, 0x81}, {0xB0, 0x11}}));
}

TEST_F(SequencerTest, TempoChangesScaleTheBaseTempo) {
  // 2 + 64/128 = 2.5 times 120: 300 beats a minute, 240 ticks a second.
  play({0x00, 0xF0, 0x7F, 0x00, 0x02, 0x40, 0xF7, 0x07, 0xF0, 0x7F, 0x00, 0x01, 0x00, 0x00, 0x07,
        0xFC},
       1);
  EXPECT_EQ(tempoTimer().schedule.ticksPerMinute, 300u * 48);
  processEvents();
  EXPECT_EQ(tempoTimer().schedule.ticksPerMinute, 120u * 48)
      << "the base tempo, not the one in force";
  EXPECT_EQ(scaledTempo(120, 2, 0x40), 300);
  // The fraction is in 128ths and the result is rounded down: 100 x 127 / 128 = 99.2.
  EXPECT_EQ(scaledTempo(100, 0, 0x7F), 99);
  // 131070 wraps to 131070 - 65536 = 65534.
  EXPECT_EQ(scaledTempo(65535, 2, 0), 65534) << "16 bits";
}

TEST_F(SequencerTest, StopInPercussiveModeReleasesEveryVoice) {
  header_.percussive = 1;
  play({0x00, 0x97, 0x3C, 0x40, 0x05, 0x96, 0x24, 0x40, 0x05, 0xFC}, 2);
  takeWrites();
  stopSong();
  std::vector<Write> w = takeWrites();
  // Voices 0 to 5 take two writes each; the five percussion voices share BDh and take one each.
  // Voice 6 goes first and clears 10h, leaving 28h; voice 7 clears 08h, leaving only the mode bit
  // 20h, which the other three write again.
  ASSERT_EQ(w.size(), 12u + 5u);
  EXPECT_EQ(w[0], (Write{0xA0, 0x57}));
  EXPECT_EQ(
      std::vector<Write>(w.begin() + 12, w.end()),
      (std::vector<Write>{{0xBD, 0x28}, {0xBD, 0x20}, {0xBD, 0x20}, {0xBD, 0x20}, {0xBD, 0x20}}));
  EXPECT_EQ(processEvents(), 1);
  EXPECT_TRUE(machine_.interruptsEnabled()) << "the interrupt state is put back";
}

TEST_F(SequencerTest, RunningStatusOutlivesTheSong) {
  play({0x00, 0x92, 0x3C, 0x40, 0x00, 0xFC});
  // The end-of-song byte FCh does not replace the running status, so the next song's leading 3Ch
  // 40h plays as a note on voice 2.
  EXPECT_EQ(sequencer().runningStatus, 0x92);
  resetConsoleText();
  play({0x00, 0x3C, 0x40, 0x00, 0xFC});
  EXPECT_EQ(queued(), "") << "the data byte plays under the last song's status";
}

}  // namespace
}  // namespace fmtune
