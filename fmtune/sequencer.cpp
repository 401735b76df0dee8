#include "fmtune/sequencer.h"

#include <algorithm>
#include <string>

#include "fmtune/console_text.h"
#include "fmtune/tempo_timer.h"
#include "pc/machine.h"
#include "pc/run_state.h"

namespace fmtune {

namespace {

constexpr std::uint16_t kOverflowTicks = 240;

SequencerState& s() {
  return sequencer();
}

bool available(std::size_t count) {
  return s().data.size() - s().eventPtr >= count;
}
std::uint8_t at(std::size_t ahead) {
  return s().data[s().eventPtr + ahead];
}

// What one step of the walk came to.
enum class Step { Done, EndOfData };

// After a bad status byte: on to the next status byte, and back one, so that the byte before it
// is read as the delay; an F8 there is read as the delay itself.
Step resync() {
  SequencerState& q = s();
  while (q.eventPtr < q.data.size() && q.data[q.eventPtr] < 0x80) ++q.eventPtr;
  if (q.eventPtr == q.data.size()) return Step::EndOfData;
  if (q.data[q.eventPtr] != kOverflow && q.eventPtr > 0) --q.eventPtr;
  return Step::Done;
}

Step badStatus() {
  queueConsoleText("\nBad MIDI status byte: " + std::to_string(s().runningStatus));
  return resync();
}

void noteOnEvent(unsigned voice, std::uint8_t key, std::uint8_t velocity) {
  if (velocity == 0) {
    noteOff(voice);
    return;
  }
  // Voices the cache has no entry for are not cached; the driver ignores them.
  if (voice >= kVoices) {
    setVoiceVolume(voice, velocity);
  } else if (s().volumeCache[voice] != velocity) {
    setVoiceVolume(voice, velocity);
    s().volumeCache[voice] = velocity;
  }
  noteOn(voice, key);
}

void programChange(unsigned voice, std::uint8_t number) {
  TimbreRecord record{};
  std::uint16_t position = number;
  if (s().bank != nullptr && bankFind("", position, record, *s().bank)) {
    setVoiceTimbre(voice, record);
  } else {
    queueConsoleText("\nTimbre not found: " + std::to_string(number));
  }
}

// The data bytes each kind of channel event takes; -1 for kinds that are no channel event.
int dataBytesOf(std::uint8_t kind) {
  switch (kind) {
    case 0x80:
    case 0x90:
    case 0xB0:
    case 0xE0:
      return 2;
    case 0xA0:
    case 0xC0:
    case 0xD0:
      return 1;
    default:
      return -1;
  }
}

Step channelEvent() {
  SequencerState& q = s();
  if (at(0) >= 0x80) {
    q.runningStatus = at(0);
    ++q.eventPtr;
  }
  unsigned voice = q.runningStatus & 0x0F;
  auto kind = static_cast<std::uint8_t>(q.runningStatus & 0xF0);
  int length = dataBytesOf(kind);
  if (length < 0) return badStatus();
  if (!available(static_cast<std::size_t>(length))) return Step::EndOfData;
  std::uint8_t first = length > 0 ? at(0) : 0;
  std::uint8_t second = length > 1 ? at(1) : 0;
  q.eventPtr += static_cast<std::size_t>(length);
  switch (kind) {
    case 0x80:
      noteOff(voice);
      break;
    case 0x90:
      noteOnEvent(voice, first, second);
      break;
    case 0xA0:
      setVoiceVolume(voice, first);
      break;
    case 0xC0:
      programChange(voice, first);
      break;
    case 0xE0:
      setVoicePitch(voice, first + second * 128u);
      break;
    default:
      break;  // control change and channel pressure are not used
  }
  return Step::Done;
}

Step systemExclusive() {
  SequencerState& q = s();
  ++q.eventPtr;  // the F0
  if (available(2) && at(0) == 0x7F && at(1) == 0x00) {
    if (!available(5)) return Step::EndOfData;
    std::uint16_t tempo = scaledTempo(q.header->baseTempo, at(2), at(3));
    q.eventPtr += 5;  // 7F 00 I F and the closing byte, which is not looked at
    setTempo(tempo, q.header->ticksPerBeat);
    return Step::Done;
  }
  while (q.eventPtr < q.data.size()) {
    if (q.data[q.eventPtr++] == kEndOfSysex) return Step::Done;
  }
  return Step::EndOfData;
}

// The wait of a timing overflow, once its F8 is taken.
std::uint16_t overflowDelay() {
  std::uint16_t ticks = kOverflowTicks;
  if (available(1) && at(0) != kOverflow) {
    ticks = static_cast<std::uint16_t>(ticks + at(0));
    ++s().eventPtr;
  }
  return ticks;
}

std::uint16_t endOfSong() {
  stopSong();
  return 0;
}

}  // namespace

SequencerState& sequencer() {
  return pc::RunState<SequencerState>::get();
}

void resetSequencer() {
  sequencer() = SequencerState{};
}

std::uint16_t scaledTempo(std::uint16_t base, std::uint8_t integer, std::uint8_t fraction) {
  std::uint32_t whole = static_cast<std::uint32_t>(integer) * base;
  std::uint32_t part = (static_cast<std::uint32_t>(base) * fraction) >> 7;
  return static_cast<std::uint16_t>(whole + part);
}

void startSong(const MusicHeader& header, std::span<const std::uint8_t> data, std::uint16_t size,
               const TimbreBank& bank) {
  SequencerState& q = s();
  q.data = data.first(std::min<std::size_t>(data.size(), size));
  q.eventPtr = 0;
  q.header = &header;
  q.bank = &bank;
  q.volumeCache.fill(0);
  setPercussive(header.percussive != 0);
  setBendRange(header.bendRange);
  setTempo(header.baseTempo, header.ticksPerBeat);
  setCountdown(0);  // no tick runs the sequencer while it is set up
  std::uint8_t firstDelay = q.data.empty() ? 0 : q.data[0];
  q.eventPtr = q.data.empty() ? 0 : 1;
  q.pendingDelay = firstDelay;
  q.playing = true;
  setCountdown(firstDelay > 1 ? firstDelay : 1);
}

std::uint16_t processEvents() {
  SequencerState& q = s();
  if (!q.playing) return 1;
  for (;;) {
    if (!available(1)) return endOfSong();
    std::uint8_t byte = at(0);
    if (byte == kOverflow) {
      ++q.eventPtr;
      q.pendingDelay = overflowDelay();
      return q.pendingDelay;
    }
    if (byte == kEndOfSong) return endOfSong();
    Step step = byte == kSysex ? systemExclusive() : channelEvent();
    if (step == Step::EndOfData || !available(1)) return endOfSong();
    q.pendingDelay = at(0);
    ++q.eventPtr;
    if (q.pendingDelay == 0) continue;
    if (q.pendingDelay == kOverflow) q.pendingDelay = overflowDelay();
    return q.pendingDelay;
  }
}

void stopSong() {
  pc::Machine& m = pc::machine();
  // The timer interrupt is held off, so that no tick's register writes fall between these.
  bool enabled = m.interruptsEnabled();
  m.disableInterrupts();
  s().playing = false;
  for (unsigned voice = 0; voice < kVoices; ++voice) noteOff(voice);
  setTempo(0, 1);
  m.restoreInterrupts(enabled);
}

}  // namespace fmtune
