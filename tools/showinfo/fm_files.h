#pragma once
// The music player's files, read by the player's own loaders on the bound machine: a music file
// (its header, the events counted by kind, and its length when played by the player's own
// sequencer and tempo timer) and a timbre bank (its timbres by number and name).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fmtune/music_file.h"

namespace showinfo {

// The events of a music file, by kind, as the sequencer walks them.
struct EventCounts {
  long notesOn = 0;
  long notesOff = 0;  // note off, and note on with velocity 0
  long volumeChanges = 0;
  long controlChanges = 0;  // read and ignored
  long programChanges = 0;
  long channelPressures = 0;  // read and ignored
  long pitchBends = 0;
  long tempoChanges = 0;
  long otherSystemExclusive = 0;  // skipped
  long timingOverflows = 0;
  long badStatusBytes = 0;
  bool endOfSongEvent = false;  // the song ends by its event, not by the end of the data
  std::uint64_t ticks = 0;      // from the start to the end of the song
};

// Walks event data as the sequencer does, counting what it meets.
EventCounts countEvents(std::span<const std::uint8_t> data);

struct MusicCheck {
  bool loaded = false;
  fmtune::MusicHeader header;
  EventCounts events;
  bool played = false;  // the song ended within the time (and the ticks) it is given
  double seconds = 0;   // virtual time from the song's start to its end
};

// The longest a song is played for its length: a song that runs on longer is reported so.
inline constexpr double musicPlayLimitSeconds = 4 * 3600.0;

// The message the player gives when it cannot load the file, or what it complains of while the
// song plays ("Bad MIDI status byte: N", and "Timbre not found: N" when `bankPath` names the
// bank to play it with), or "".
std::string checkMusic(const std::string& path, MusicCheck& check,
                       const std::string& bankPath = "");

struct BankCheck {
  bool loaded = false;
  std::uint8_t headerBytes[2] = {0, 0};  // not interpreted by the player
  std::uint16_t recordOffset = 0;
  std::vector<std::string> names;  // by timbre number
};

std::string checkBank(const std::string& path, BankCheck& check);

}  // namespace showinfo
