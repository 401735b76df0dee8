/*
 * Builds a song file from a fixed header and an event stream. The EventWriter methods all append
 * through raw, so call order is byte order, and serializeMusic copies the collected bytes behind
 * the header.
 */
#include "formats/music_writer.h"

#include <algorithm>

namespace formats {

namespace {
// Does not grow the buffer: at + 1 must already lie inside it.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
}  // namespace

std::vector<std::uint8_t> serializeMusic(const MusicFile& music) {
  // Header bytes not assigned below stay zero.
  std::vector<std::uint8_t> out(musicHeaderBytes + music.events.size(), 0);
  out[36] = music.ticksPerBeat;
  put16(out, 42, music.dataSize.value_or(static_cast<std::uint16_t>(music.events.size())));
  out[58] = music.percussive;
  out[59] = music.bendRange;
  put16(out, 60, music.baseTempo);
  std::copy(music.events.begin(), music.events.end(),
            out.begin() + static_cast<std::ptrdiff_t>(musicHeaderBytes));
  return out;
}

EventWriter& EventWriter::delay(std::uint8_t ticks) {
  return raw({ticks});
}

// 500 ticks become F8 F8 14h, as 2 x 240 + 20; exactly 480 become F8 F8 00, since the closing
// delay byte is written even when zero.
EventWriter& EventWriter::longDelay(std::uint32_t ticks) {
  if (ticks < 240) return delay(static_cast<std::uint8_t>(ticks));
  // k overflow bytes and a remainder n wait 240 k + n: each F8 followed by another F8 waits
  // 240 ticks and leaves it for the next position, the last one takes n with it.
  for (std::uint32_t k = ticks / 240; k > 0; --k) raw({0xF8});
  return delay(static_cast<std::uint8_t>(ticks % 240));
}

// The voice fills the low four bits of the status byte, so it must be 0 to 15; a larger one would
// alter the event kind.
EventWriter& EventWriter::noteOn(std::uint8_t voice, std::uint8_t key, std::uint8_t velocity) {
  return raw({static_cast<std::uint8_t>(0x90 | voice), key, velocity});
}

EventWriter& EventWriter::noteOff(std::uint8_t voice, std::uint8_t key) {
  return raw({static_cast<std::uint8_t>(0x80 | voice), key, 0});
}

EventWriter& EventWriter::volume(std::uint8_t voice, std::uint8_t level) {
  return raw({static_cast<std::uint8_t>(0xA0 | voice), level});
}

EventWriter& EventWriter::program(std::uint8_t voice, std::uint8_t timbre) {
  return raw({static_cast<std::uint8_t>(0xC0 | voice), timbre});
}

// Splits the bend into seven-bit halves, low first: 8192 gives 00 40h. Bits above the fourteenth
// are dropped.
EventWriter& EventWriter::pitchBend(std::uint8_t voice, std::uint16_t bend) {
  return raw({static_cast<std::uint8_t>(0xE0 | voice), static_cast<std::uint8_t>(bend & 0x7F),
              static_cast<std::uint8_t>((bend >> 7) & 0x7F)});
}

EventWriter& EventWriter::tempo(std::uint8_t integer, std::uint8_t fraction) {
  return raw({0xF0, 0x7F, 0x00, integer, fraction, 0xF7});
}

EventWriter& EventWriter::end() {
  return raw({0xFC});
}

EventWriter& EventWriter::raw(std::initializer_list<std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace formats
