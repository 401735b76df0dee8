#pragma once
// The music file: a 70-byte header, then at offset 70 the event data (see sequencer.h).
//
// Header fields read (the other bytes are not interpreted; words little-endian):
//   36  byte  ticksPerBeat
//   42  word  dataSize     bytes of event data after the header
//   58  byte  percussive   0 melodic (9 voices), else percussive (6 melodic + 5 rhythm voices)
//   59  byte  bendRange    pitch-bend range in semitones (the driver takes 0 as 1, over 12 as 12)
//   60  word  baseTempo    beats per minute; also the base of tempo-change events
#include <cstdint>
#include <span>
#include <string>

namespace fmtune {

inline constexpr std::size_t kMusicHeaderBytes = 70;

// The event data's marker bytes.
inline constexpr std::uint8_t kOverflow = 0xF8;  // a delay of 240 ticks, more to follow
inline constexpr std::uint8_t kEndOfSong = 0xFC;
inline constexpr std::uint8_t kSysex = 0xF0;
inline constexpr std::uint8_t kEndOfSysex = 0xF7;

struct MusicHeader {
  std::uint8_t ticksPerBeat = 0;
  std::uint16_t dataSize = 0;
  std::uint8_t percussive = 0;
  std::uint8_t bendRange = 0;
  std::uint16_t baseTempo = 0;
};

MusicHeader parseMusicHeader(std::span<const std::uint8_t, kMusicHeaderBytes> bytes);

// A music file read whole: the header and the event data in a DOS block of its own.
struct MusicFile {
  MusicHeader header;
  int file = -1;
  std::uint16_t dataSegment = 0;
  std::uint32_t fileBytes = 0;
};

enum class MusicLoad {
  Loaded,
  CannotOpen,  // the file cannot be opened
  NoMemory,    // no block for the event data
  Empty,       // a file of no bytes
  ShortFile,   // the file ends (or a read fails) before the header and its dataSize bytes
  NoEvents,    // a whole header that announces no event data: no music file
  TimbreBank,  // a timbre bank, most likely named in the music file's place
};

// Opens the file, reads the header and the event data. The file stays open. The event data is
// followed by nothing the player reads: bytes after it are allowed.
MusicLoad loadMusicFile(const std::string& path, MusicFile& music);
// The bytes the file held and the bytes its header and event data need, after a ShortFile.
struct MusicShortfall {
  std::uint32_t held = 0;
  std::uint32_t needed = 0;
};
MusicShortfall musicShortfall(const MusicFile& music);
std::span<const std::uint8_t> musicData(const MusicFile& music);
// Releases the event data block.
void releaseMusicData(MusicFile& music);

}  // namespace fmtune
