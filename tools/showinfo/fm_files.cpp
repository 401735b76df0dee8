#include "tools/showinfo/fm_files.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "fmtune/bytes.h"
#include "fmtune/console_text.h"
#include "fmtune/fm_driver.h"
#include "fmtune/fmtune_main.h"
#include "fmtune/sequencer.h"
#include "fmtune/tempo_timer.h"
#include "fmtune/timbre_bank.h"
#include "pc/machine.h"

namespace showinfo {

namespace {

// The walk over event data, step by step as the sequencer takes it.
class EventWalk {
 public:
  explicit EventWalk(std::span<const std::uint8_t> data) : data_(data) {}

  EventCounts run() {
    if (data_.empty()) return counts_;
    // The first delay: the song's first events come after it, and never before the first tick.
    counts_.ticks = std::max<std::uint8_t>(data_[0], 1);
    at_ = 1;
    while (step()) {
    }
    return counts_;
  }

 private:
  bool available(std::size_t n) const { return data_.size() - at_ >= n; }

  // One event and the delay after it; false at the song's end.
  bool step() {
    if (!available(1)) return false;
    std::uint8_t byte = data_[at_];
    if (byte == fmtune::kOverflow) {
      ++at_;
      ++counts_.timingOverflows;
      counts_.ticks += overflowTicks();
      return true;
    }
    if (byte == fmtune::kEndOfSong) {
      counts_.endOfSongEvent = true;
      return false;
    }
    bool done = byte == fmtune::kSysex ? systemExclusive() : channelEvent();
    if (!done || !available(1)) return false;
    std::uint16_t delay = data_[at_++];
    if (delay == fmtune::kOverflow) delay = overflowTicks();
    counts_.ticks += delay;
    return true;
  }

  // An overflow's 240 ticks, and the byte after it unless that is itself an overflow.
  std::uint16_t overflowTicks() {
    std::uint16_t ticks = 240;
    if (available(1) && data_[at_] != fmtune::kOverflow)
      ticks = static_cast<std::uint16_t>(ticks + data_[at_++]);
    return ticks;
  }

  bool systemExclusive() {
    ++at_;
    if (available(2) && data_[at_] == 0x7F && data_[at_ + 1] == 0x00) {
      if (!available(5)) return false;
      at_ += 5;
      ++counts_.tempoChanges;
      return true;
    }
    ++counts_.otherSystemExclusive;
    while (at_ < data_.size()) {
      if (data_[at_++] == fmtune::kEndOfSysex) return true;
    }
    return false;
  }

  bool channelEvent() {
    if (data_[at_] >= 0x80) runningStatus_ = data_[at_++];
    auto kind = static_cast<std::uint8_t>(runningStatus_ & 0xF0);
    std::size_t length = 0;
    long* count = nullptr;
    switch (kind) {
      case 0x80:
        length = 2;
        count = &counts_.notesOff;
        break;
      case 0x90:
        length = 2;
        break;
      case 0xA0:
        length = 1;
        count = &counts_.volumeChanges;
        break;
      case 0xB0:
        length = 2;
        count = &counts_.controlChanges;
        break;
      case 0xC0:
        length = 1;
        count = &counts_.programChanges;
        break;
      case 0xD0:
        length = 1;
        count = &counts_.channelPressures;
        break;
      case 0xE0:
        length = 2;
        count = &counts_.pitchBends;
        break;
      default:
        return badStatus();
    }
    if (!available(length)) return false;
    if (kind == 0x90) count = data_[at_ + 1] == 0 ? &counts_.notesOff : &counts_.notesOn;
    ++*count;
    at_ += length;
    return true;
  }

  // On to the next status byte, and back one, so that the byte before it is the delay (an
  // overflow there is the delay itself).
  bool badStatus() {
    ++counts_.badStatusBytes;
    while (at_ < data_.size() && data_[at_] < 0x80) ++at_;
    if (at_ == data_.size()) return false;
    if (data_[at_] != fmtune::kOverflow && at_ > 0) --at_;
    return true;
  }

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  std::uint8_t runningStatus_ = 0;
  EventCounts counts_;
};

// The song played by the player's own sequencer and tempo timer, with the bank's timbres (or
// none) and no one listening to the chip, until it ends: the virtual time it took.
void playForLength(const fmtune::MusicFile& music, const fmtune::TimbreBank& bank,
                   MusicCheck& check) {
  pc::Machine& machine = pc::machine();
  fmtune::fmInit(fmtune::kFmPort, fmtune::kFmWriteDelay);
  fmtune::timerInstall();
  pc::Clocks start = machine.now();
  pc::Clocks limit = start + pc::secondsToClocks(musicPlayLimitSeconds);
  fmtune::startSong(music.header, fmtune::musicData(music), music.header.dataSize, bank);
  // Each tick is one timer interrupt at least (a slow one several), so the song ends within a
  // number of poll points that grows with its ticks, whatever its tempo.
  std::uint64_t pollsLeft = 20 * check.events.ticks + 100000;
  while (fmtune::sequencer().playing && machine.now() < limit && pollsLeft-- > 0)
    machine.pollPoint();
  check.played = !fmtune::sequencer().playing;
  check.seconds = static_cast<double>(machine.now() - start) / pc::kClocksPerSecond;
  if (fmtune::sequencer().playing) fmtune::stopSong();
  fmtune::timerRemove();
}

// The player's messages begin with a line end, for the console; a report wants the words.
std::string words(std::string_view message) {
  while (!message.empty() && message.front() == '\n') message.remove_prefix(1);
  return std::string(message);
}

// What the sequencer complained of while it played, each message once with its count: "Bad MIDI
// status byte: 240 (3 times); Timbre not found: 7". Without a bank every timbre is missing,
// which says nothing of the song, so those are left out then.
std::string complaints(std::string_view queued, bool withBank) {
  std::vector<std::pair<std::string, int>> seen;
  std::size_t at = 0;
  while (at < queued.size()) {
    std::size_t end = queued.find('\n', at);
    if (end == std::string_view::npos) end = queued.size();
    const std::string line(queued.substr(at, end - at));
    at = end + 1;
    if (line.empty() || (!withBank && line.starts_with("Timbre not found"))) continue;
    auto found =
        std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == line; });
    if (found != seen.end()) {
      ++found->second;
    } else {
      seen.emplace_back(line, 1);
    }
  }
  constexpr std::size_t shownMost = 5;
  std::string text;
  for (std::size_t i = 0; i < seen.size() && i < shownMost; ++i) {
    if (!text.empty()) text += "; ";
    text += seen[i].first;
    if (seen[i].second > 1) text += " (" + std::to_string(seen[i].second) + " times)";
  }
  if (seen.size() > shownMost) text += "; and " + std::to_string(seen.size() - shownMost) + " more";
  return text.empty() ? "" : "while it plays: " + text;
}

}  // namespace

EventCounts countEvents(std::span<const std::uint8_t> data) {
  return EventWalk(data).run();
}

std::string checkMusic(const std::string& path, MusicCheck& check, const std::string& bankPath) {
  fmtune::Player run;
  fmtune::TimbreBank noTimbres;
  std::optional<fmtune::TimbreBank> bank;
  if (!bankPath.empty()) {
    bank = fmtune::bankOpen(bankPath);
    if (bank && fmtune::bankLoad(*bank) != fmtune::BankLoad::Loaded) {
      fmtune::bankClose(*bank);
      bank.reset();
    }
  }
  fmtune::MusicFile music;
  fmtune::MusicLoad result = fmtune::loadMusicFile(path, music);
  check.header = music.header;
  if (result != fmtune::MusicLoad::Loaded) {
    if (bank) fmtune::bankClose(*bank);
    return words(fmtune::musicLoadMessage(result, path, music));
  }
  check.loaded = true;
  check.events = countEvents(fmtune::musicData(music));
  playForLength(music, bank ? *bank : noTimbres, check);
  fmtune::releaseMusicData(music);
  if (bank) fmtune::bankClose(*bank);
  return complaints(fmtune::consoleText().text, bank.has_value());
}

std::string checkBank(const std::string& path, BankCheck& check) {
  fmtune::Player run;
  std::optional<fmtune::TimbreBank> bank = fmtune::bankOpen(path);
  if (!bank) return words(fmtune::withPath(fmtune::kBankOpenMessage, path));
  fmtune::BankLoad result = fmtune::bankLoad(*bank);
  if (result != fmtune::BankLoad::Loaded) {
    fmtune::bankClose(*bank);
    return words(fmtune::bankLoadMessage(result, path));
  }
  check.loaded = true;
  std::span<const std::uint8_t> image = fmtune::bankImage(*bank);
  check.headerBytes[0] = image[0];
  check.headerBytes[1] = image[1];
  std::uint16_t count = fmtune::le16(image, 2);
  check.recordOffset = fmtune::le16(image, 4);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::size_t at = fmtune::kBankHeaderBytes + std::size_t{i} * fmtune::kBankNameBytes;
    std::string name;
    for (std::size_t k = 0; k < fmtune::kBankNameBytes && image[at + k] != 0; ++k) {
      name += static_cast<char>(image[at + k]);
    }
    check.names.push_back(name);
  }
  fmtune::bankClose(*bank);
  return "";
}

}  // namespace showinfo
