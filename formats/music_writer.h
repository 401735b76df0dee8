// Writer of fmtune's music files: the fixture builder of the tests and the sample show's music
// maker.
//
// A file is a 70-byte header and the event data. Events are written with an EventWriter, a few
// calls a song; the header's dataSize is the data's length unless a test sets its own, and the
// bytes of the result can be cut or changed freely:
//
//   formats::EventWriter e;
//   e.delay(0).program(0, 2).delay(0).noteOn(0, 60, 100).delay(48).noteOff(0, 60).delay(0).end();
//   formats::MusicFile song;
//   song.events = e.bytes();
//   std::vector<std::uint8_t> file = formats::serializeMusic(song);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace formats {

inline constexpr std::size_t musicHeaderBytes = 70;

struct MusicFile {
  std::uint8_t ticksPerBeat = 48;
  std::uint8_t percussive = 0;
  std::uint8_t bendRange = 2;
  std::uint16_t baseTempo = 120;
  std::optional<std::uint16_t> dataSize;  // default: events.size()
  std::vector<std::uint8_t> events;
};

std::vector<std::uint8_t> serializeMusic(const MusicFile& music);

// Event data, byte by byte, in the order written. Each event is written with its status byte;
// `raw` adds anything else (running status, broken events).
class EventWriter {
 public:
  EventWriter& delay(std::uint8_t ticks);
  // A delay after an event of any length: one F8 per 240 ticks, then the rest.
  EventWriter& longDelay(std::uint32_t ticks);
  EventWriter& noteOn(std::uint8_t voice, std::uint8_t key, std::uint8_t velocity);
  EventWriter& noteOff(std::uint8_t voice, std::uint8_t key);
  EventWriter& volume(std::uint8_t voice, std::uint8_t level);
  EventWriter& program(std::uint8_t voice, std::uint8_t timbre);
  EventWriter& pitchBend(std::uint8_t voice, std::uint16_t bend);   // 0-16383, 8192 centre
  EventWriter& tempo(std::uint8_t integer, std::uint8_t fraction);  // base x (I + F/128)
  EventWriter& end();
  EventWriter& raw(std::initializer_list<std::uint8_t> bytes);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace formats
