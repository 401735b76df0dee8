#pragma once
// The event sequencer: walks the event data of a music file from the timer interrupt and turns
// it into calls on the FM driver.
//
// Event data: a first delay byte, then events, each followed by a delay byte (the end of song
// by none).
//   delay   00 same tick; 01-F7, F9-FF that many ticks; F8 240 ticks plus the next byte (which
//           is not taken when it is itself F8)
//   events  F8 timing overflow (as the delay F8); FC end of song; F0 system exclusive, with
//           F0 7F 00 I F xx a tempo change to baseTempo x (I + F/128); 80-EF a channel event
//           with a new status; 00-7F a channel event under the running status; other F* bytes
//           become the running status and are reported as bad
//   channel 8n note off (2), 9n note on (2), An volume (1), Bn control (2, ignored), Cn program
//           (1), Dn pressure (1, ignored), En pitch bend (2: low 7 bits, high 7 bits)
// The end of the data block is taken as the end of the song, wherever it falls.
#include <array>
#include <cstdint>
#include <span>

#include "fmtune/fm_driver.h"
#include "fmtune/music_file.h"
#include "fmtune/timbre_bank.h"

namespace fmtune {

struct SequencerState {
  std::span<const std::uint8_t> data;
  std::size_t eventPtr = 0;        // index of the next byte in `data`
  std::uint8_t runningStatus = 0;  // not reset by startSong
  std::uint16_t pendingDelay = 0;
  bool playing = false;
  std::array<std::uint8_t, kVoices> volumeCache{};
  const MusicHeader* header = nullptr;
  const TimbreBank* bank = nullptr;
};
SequencerState& sequencer();
void resetSequencer();

void startSong(const MusicHeader& header, std::span<const std::uint8_t> data, std::uint16_t size,
               const TimbreBank& bank);
// Runs every event now due; the ticks to the next call (0 after the end of song, 1 while not
// playing).
std::uint16_t processEvents();
void stopSong();

// The tempo that a tempo-change event selects: base x (integer + fraction / 128), in 16 bits.
std::uint16_t scaledTempo(std::uint16_t base, std::uint8_t integer, std::uint8_t fraction);

}  // namespace fmtune
