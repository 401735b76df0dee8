// The music file: the header fields where the writer puts them, and what loading answers for
// every kind of file.
#include "fmtune/music_file.h"

#include <gtest/gtest.h>

#include "fmtune_fixture.h"
#include "formats/bank_writer.h"
#include "formats/music_writer.h"

namespace fmtune {
namespace {

// Checks the music file code from two sides: a header built by the formats writer is read back by
// the parser, and complete files are put in a temporary folder and loaded by name through the
// emulated DOS. The loading test runs a table of byte images through one machine with little
// memory, so each pass has to give back its data block and file handle before the next one starts.
TEST(MusicHeader, FieldsReadBackFromTheirOffsets) {
  formats::MusicFile song;
  song.ticksPerBeat = 0xA1;
  song.percussive = 0x07;
  song.bendRange = 0x0C;
  // The two bytes of this word differ, so a parser that took them in the wrong order would give
  // EFBEh.
  song.baseTempo = 0xBEEF;
  song.dataSize = 0x1234;
  std::vector<std::uint8_t> bytes = formats::serializeMusic(song);
  // With no events the file is the header alone. A wrong size has to stop the test here, because
  // the fixed-size span below covers that many bytes of the vector.
  ASSERT_EQ(bytes.size(), kMusicHeaderBytes);
  MusicHeader h = parseMusicHeader(
      std::span<const std::uint8_t, kMusicHeaderBytes>(bytes.data(), kMusicHeaderBytes));
  EXPECT_EQ(h.ticksPerBeat, 0xA1);
  EXPECT_EQ(h.percussive, 0x07);
  EXPECT_EQ(h.bendRange, 0x0C);
  EXPECT_EQ(h.baseTempo, 0xBEEF);
  EXPECT_EQ(h.dataSize, 0x1234);
}

class MusicFileTest : public testing::FmtuneTest {
 protected:
  MusicFileTest() : testing::FmtuneTest(config()) {}
  static pc::MachineConfig config() {
    pc::MachineConfig c = testing::configOn(folder_);
    c.dos.memoryKilobytes = 4;
    return c;
  }
  // Static because config() uses it to build the base class, before any ordinary member of this
  // class exists.
  inline static testing::TempFolder folder_;
};

TEST_F(MusicFileTest, WhatLoadingAnswers) {
  formats::MusicFile song;
  song.events = {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFC};
  std::vector<std::uint8_t> good = formats::serializeMusic(song);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0xAA);
  formats::MusicFile empty;
  formats::MusicFile huge;
  huge.events.assign(5000, 0);  // more than the 4 KB of DOS memory
  formats::BankFile bank;
  bank.timbres.resize(2);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    MusicLoad answer;
  };
  const std::vector<Case> cases = {
      {"a whole song", good, MusicLoad::Loaded},
      {"bytes after the data are not read", trailing, MusicLoad::Loaded},
      {"no event data", formats::serializeMusic(empty), MusicLoad::NoEvents},
      {"no memory for the data", formats::serializeMusic(huge), MusicLoad::NoMemory},
      {"data cut short", {good.begin(), good.end() - 1}, MusicLoad::ShortFile},
      {"header cut short", {good.begin(), good.begin() + 69}, MusicLoad::ShortFile},
      {"an empty file", {}, MusicLoad::Empty},
      {"a timbre bank", formats::serializeBank(bank), MusicLoad::TimbreBank},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("song.mus", c.bytes);
    MusicFile music;
    EXPECT_EQ(loadMusicFile("SONG.MUS", music), c.answer);
    if (c.answer == MusicLoad::Loaded) {
      std::span<const std::uint8_t> data = musicData(music);
      EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), song.events);
    }
    releaseMusicData(music);
    // A file can be opened and then refused, so the handle is closed whatever the answer was; a
    // negative value means there is none to close.
    if (music.file >= 0) machine_.dos().close(static_cast<std::uint16_t>(music.file));
  }
  MusicFile music;
  EXPECT_EQ(loadMusicFile("NONE.MUS", music), MusicLoad::CannotOpen);
}

}  // namespace
}  // namespace fmtune
