/*
 * Turns the notes, volumes, pitch bends and timbres of the logical voices into register writes for
 * the FM chip, with all state in the run's FmDriver. A timbre goes from its record through
 * loadSlot, which stores it, to updateSlot, which writes it. A pitch joins the note with the
 * offset and row left by computeBend, and setFrequency writes it. fmInit has to come first, since
 * it sets the port and fills the tables setFrequency reads. The voice calls check the voice
 * number; the inner steps index their arrays unchecked.
 */
#include "fmtune/fm_driver.h"

#include "pc/machine.h"
#include "pc/run_state.h"

namespace fmtune {

namespace {

// Indexed by slot, not by register offset: the offsets skip 6, 7, 14 and 15, so slot 6 is at
// offset 8.
constexpr std::array<SlotInfo, kSlots> kSlotTable = {{
    {0, false, 0},
    {1, false, 1},
    {2, false, 2},
    {3, true, 0},
    {4, true, 1},
    {5, true, 2},
    {8, false, 3},
    {9, false, 4},
    {10, false, 5},
    {11, true, 3},
    {12, true, 4},
    {13, true, 5},
    {16, false, 6},
    {17, false, 7},
    {18, false, 8},
    {19, true, 6},
    {20, true, 7},
    {21, true, 8},
}};

// Modulator and carrier slot of each two-operator voice (melodic voices 0-8).
constexpr std::array<std::uint8_t, 9> kModulatorSlot = {0, 1, 2, 6, 7, 8, 12, 13, 14};
constexpr std::array<std::uint8_t, 9> kCarrierSlot = {3, 4, 5, 9, 10, 11, 15, 16, 17};

// Percussive mode, voices 6-10: the one slot that takes the timbre and the volume (the bass
// drum's carrier), and the key bit in register BDh.
constexpr std::array<std::uint8_t, 5> kRhythmSlot = {15, 16, 14, 17, 13};
constexpr std::array<std::uint8_t, 5> kRhythmKeyBit = {0x10, 0x08, 0x04, 0x02, 0x01};

constexpr unsigned kFirstRhythmVoice = 6;
constexpr unsigned kMelodicVoices = 9;

constexpr OperatorParams kModulatorDefault = {1, 1, 3, 15, 5, 0, 1, 3, 15, 0, 0, 0, 1};
constexpr OperatorParams kCarrierDefault = {0, 1, 1, 15, 7, 0, 2, 4, 0, 0, 0, 1, 0};
constexpr OperatorParams kBassDrum1 = {0, 0, 0, 10, 4, 0, 8, 12, 11, 0, 0, 0, 1};
constexpr OperatorParams kBassDrum2 = {0, 0, 0, 13, 4, 0, 6, 15, 0, 0, 0, 0, 1};
constexpr OperatorParams kSnareDrum = {0, 12, 0, 15, 11, 0, 8, 5, 0, 0, 0, 0, 0};
constexpr OperatorParams kTomTom = {0, 4, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0};
constexpr OperatorParams kTopCymbal = {0, 1, 0, 15, 11, 0, 5, 5, 0, 0, 0, 0, 0};
constexpr OperatorParams kHiHat = {0, 1, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0};

FmDriver& d() {
  return fmDriver();
}

// Whether the mode has this voice at all.
bool voiceExists(unsigned voice) {
  return voice < (d().percussive ? static_cast<unsigned>(kVoices) : kMelodicVoices);
}

bool isRhythmVoice(unsigned voice) {
  return d().percussive && voice >= kFirstRhythmVoice;
}

void writeBD() {
  writeRegister(0xBD, (d().percussive ? 0x20 : 0x00) | d().percussionKeys);
}

// The bytes of a timbre record's word: only its low byte is used.
std::uint8_t recordWord(std::span<const std::uint8_t, kTimbreRecordBytes> record, int word) {
  return record[static_cast<std::size_t>(word) * 2];
}

OperatorParams recordOperator(std::span<const std::uint8_t, kTimbreRecordBytes> record, int first) {
  OperatorParams params{};
  for (int i = 0; i < kOperatorParams; ++i)
    params[static_cast<std::size_t>(i)] = recordWord(record, first + i);
  return params;
}

}  // namespace

FmDriver& fmDriver() {
  return pc::RunState<FmDriver>::get();
}

void resetFmDriver() {
  fmDriver() = FmDriver{};
}

const std::array<SlotInfo, kSlots>& slotTable() {
  return kSlotTable;
}

FNumberTable buildFNumberTable() {
  FNumberTable table{};
  for (int row = 0; row < kFineSteps; ++row) {
    std::int32_t hundredths = 4 * row;
    // For row 0, v is 2083 here and 2745 on the next line, so the entry is 2749 >> 3 = 343; the
    // next semitone is 2909, giving 364. Row 24 starts at 363, just below it. The products stay
    // under 2^31, so 32 bits are enough.
    std::int32_t v = (hundredths * 6 + 10000) * 52088 / 250000;
    v = v * 16384 * 9 / 111875;  // eighths of an F-number
    auto& entries = table[static_cast<std::size_t>(row)];
    entries[0] = static_cast<std::uint16_t>((v + 4) >> 3);
    for (std::size_t s = 1; s < 12; ++s) {
      v = v * 106 / 100;
      entries[s] = static_cast<std::uint16_t>((v + 4) >> 3);
    }
  }
  return table;
}

// Selects the register at the port, then writes the value at port + 1. No other register write may
// fall between the two, as it would change the selection.
void writeRegister(unsigned reg, unsigned value) {
  pc::Machine& m = pc::machine();
  m.out(d().port, static_cast<std::uint8_t>(reg));
  m.out(static_cast<std::uint16_t>(d().port + 1), static_cast<std::uint8_t>(value));
  for (unsigned pass = 0; pass < d().writeDelay; ++pass) m.advance(kDelayPassClocks);
}

void fmInit(std::uint16_t port, std::uint16_t delay) {
  d().port = port;
  d().writeDelay = delay;
  fmReset();
}

void fmReset() {
  FmDriver& s = d();
  // The slot volumes are still 0 here, so every total level is written as 63; the song's own
  // setPercussive writes them again at full volume.
  setPercussive(false);
  writeBD();
  writeRegister(0x08, 0);
  for (unsigned channel = 0; channel < 9; ++channel) voiceOff(channel);
  setBendRange(1);
  s.slotVolume.fill(127);
  s.fNumbers = buildFNumberTable();
  for (int n = 0; n < kNotes; ++n) {
    s.octaveOfNote[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n / 12);
    s.semitoneOfNote[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n % 12);
  }
  s.semitoneOffset.fill(0);
  s.fineRow.fill(0);
  s.waveSelect = true;
  for (const SlotInfo& slot : kSlotTable) writeRegister(0xE0 + slot.offset, 0);
  writeRegister(0x01, 0x20);
}

void setPercussive(bool on) {
  if (on) {
    voiceOff(6);
    voiceOff(7);
    voiceOff(8);
    // Channel 8 gives the tom-tom its pitch, channel 7 the snare drum and hi-hat.
    setFrequency(8, 24, false);
    setFrequency(7, 31, false);
  }
  // Both fields are set before the slots are loaded: loadDefaultSlots picks its sets by
  // percussive, and updateSlot writes BDh from both. The slot volumes are kept; only the timbres
  // go back to defaults.
  d().percussionKeys = 0;
  d().percussive = on;
  loadDefaultSlots();
  writeBD();
}

void setBendRange(unsigned semitones) {
  if (semitones == 0) semitones = 1;
  if (semitones > 12) semitones = 12;
  // Bends already computed keep their offset, and the new range counts from the next
  // setVoicePitch. The cache in computeBend needs no clearing, as its key includes bendSteps.
  d().bendRange = static_cast<std::uint8_t>(semitones);
  d().bendSteps = static_cast<std::uint16_t>(semitones * kFineSteps);
}

void voiceOff(unsigned channel) {
  writeRegister(0xA0 + channel, 0);
  writeRegister(0xB0 + channel, 0);
}

std::uint8_t levelRegister(unsigned slot) {
  const SlotParams& p = d().slots[slot];
  int volume = d().slotVolume[slot];
  int total = p.params[kTotal] & 0x3F;
  // Scales the loudness 63 - total, not the attenuation, by volume / 127; the + 127 rounds to
  // nearest. For total 15, volume 127 gives 63 - 48 = 15 and volume 64 gives 63 - 24 = 39. Volume
  // 0 gives 63, the quietest level.
  int level = 63 - (2 * volume * (63 - total) + 127) / 254;
  return static_cast<std::uint8_t>((p.params[kKsl] << 6) | level);
}

void updateSlot(unsigned slot) {
  const SlotInfo& info = kSlotTable[slot];
  const OperatorParams& p = d().slots[slot].params;
  writeBD();
  writeRegister(0x08, 0);
  writeRegister(0x40 + info.offset, levelRegister(slot));
  // Feedback and connection belong to the channel, so only the modulator's values are written. A
  // kFm of 0 sets bit 0, which makes both operators sound directly.
  if (!info.carrier) {
    writeRegister(0xC0 + info.channel, (p[kFeedback] << 1) | (p[kFm] == 0 ? 1 : 0));
  }
  writeRegister(0x60 + info.offset, (p[kAttack] << 4) | (p[kDecay] & 0x0F));
  writeRegister(0x80 + info.offset, (p[kSustain] << 4) | (p[kRelease] & 0x0F));
  writeRegister(0x20 + info.offset, (p[kAm] != 0 ? 0x80 : 0) | (p[kVib] != 0 ? 0x40 : 0) |
                                        (p[kEg] != 0 ? 0x20 : 0) | (p[kKsr] != 0 ? 0x10 : 0) |
                                        (p[kMult] & 0x0F));
  if (d().waveSelect) writeRegister(0xE0 + info.offset, d().slots[slot].wave & 3);
}

void loadSlot(unsigned slot, const OperatorParams& params, unsigned wave) {
  d().slots[slot].params = params;
  d().slots[slot].wave = static_cast<std::uint8_t>(wave & 3);
  updateSlot(slot);
}

void loadDefaultSlots() {
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    loadSlot(slot, kSlotTable[slot].carrier ? kCarrierDefault : kModulatorDefault, 0);
  }
  if (d().percussive) {
    loadSlot(12, kBassDrum1, 0);
    loadSlot(15, kBassDrum2, 0);
    loadSlot(16, kSnareDrum, 0);
    loadSlot(14, kTomTom, 0);
    loadSlot(17, kTopCymbal, 0);
    loadSlot(13, kHiHat, 0);
  }
}

void setVoiceTimbre(unsigned voice, std::span<const std::uint8_t, kTimbreRecordBytes> record) {
  if (!voiceExists(voice)) return;
  OperatorParams first = recordOperator(record, 0);
  OperatorParams second = recordOperator(record, 13);
  unsigned firstWave = recordWord(record, 26);
  unsigned secondWave = recordWord(record, 27);
  if (!isRhythmVoice(voice)) {
    loadSlot(kModulatorSlot[voice], first, firstWave);
    loadSlot(kCarrierSlot[voice], second, secondWave);
  } else if (voice == kFirstRhythmVoice) {
    loadSlot(12, first, firstWave);
    loadSlot(15, second, secondWave);
  } else {
    loadSlot(kRhythmSlot[voice - kFirstRhythmVoice], first, firstWave);
  }
}

void setVoiceVolume(unsigned voice, unsigned volume) {
  if (!voiceExists(voice)) return;
  // A melodic voice's volume goes to the carrier alone; the modulator keeps its own slot volume,
  // so its level stays as it was.
  unsigned slot =
      isRhythmVoice(voice) ? kRhythmSlot[voice - kFirstRhythmVoice] : kCarrierSlot[voice];
  d().slotVolume[slot] = static_cast<std::uint8_t>(volume > 127 ? 127 : volume);
  writeRegister(0x40 + kSlotTable[slot].offset, levelRegister(slot));
}

void setFrequency(unsigned voice, int note, bool keyOn) {
  FmDriver& s = d();
  // The note is stored without the bend, so that noteOff and setVoicePitch can pass it in again
  // without adding the offset twice.
  s.note[voice] = static_cast<std::uint8_t>(note);
  s.keyOn[voice] = keyOn;
  int n = note + s.semitoneOffset[voice];
  if (n < 0) n = 0;
  if (n > kNotes - 1) n = kNotes - 1;
  auto index = static_cast<std::size_t>(n);
  unsigned fNumber = s.fNumbers[s.fineRow[voice]][s.semitoneOfNote[index]];
  unsigned block = s.octaveOfNote[index];
  // Note 48 without a bend is octave 4, semitone 0, F-number 343 (157h): A0h takes 57h and B0h,
  // with the key on, 20h + 10h + 1 = 31h.
  writeRegister(0xA0 + voice, fNumber & 0xFF);
  writeRegister(0xB0 + voice, (keyOn ? 0x20 : 0) + (block << 2) + ((fNumber >> 8) & 3));
}

void noteOn(unsigned voice, unsigned key) {
  if (!voiceExists(voice)) return;
  int note = static_cast<int>(key) - 12;
  if (note < 0) note = 0;
  if (!isRhythmVoice(voice)) {
    setFrequency(voice, note, true);
    return;
  }
  // These calls pass false because BDh starts the rhythm sounds; they only set the pitch. Voices
  // 7, 9 and 10 set none, so a tom-tom note also moves the pitch of the sounds that share channels
  // 7 and 8.
  if (voice == 6) {
    setFrequency(6, note, false);
  } else if (voice == 8) {
    setFrequency(8, note, false);
    setFrequency(7, note + 7, false);  // snare drum and hi-hat a fifth above the tom-tom
  }
  d().percussionKeys |= kRhythmKeyBit[voice - kFirstRhythmVoice];
  writeBD();
}

void noteOff(unsigned voice) {
  if (!voiceExists(voice)) return;
  if (!isRhythmVoice(voice)) {
    // Writes the same pitch again with the key bit clear, so the release fades at the note's
    // pitch; voiceOff would drop it to 0.
    setFrequency(voice, d().note[voice], false);
    return;
  }
  d().percussionKeys &= static_cast<std::uint8_t>(~kRhythmKeyBit[voice - kFirstRhythmVoice]);
  writeBD();
}

void computeBend(unsigned voice, unsigned bend) {
  FmDriver& s = d();
  std::int32_t product = (static_cast<std::int32_t>(bend) - 8192) * s.bendSteps;
  if (product != s.cachedProduct) {
    std::int32_t t = product / 8192;  // truncated toward zero
    std::int32_t offset;
    std::int32_t row;
    if (t >= 0) {
      offset = t / kFineSteps;
      row = t % kFineSteps;
    } else {
      // Rounds the semitone down and counts the row up from there, as rows only raise the pitch.
      // With a range of 1, bend 4096 gives t = -12, so offset -1 and row 13 (-25 + 13 steps); bend
      // 0 gives t = -25, so offset -1 and row 0.
      offset = -((24 - t) / kFineSteps);
      row = (-t) % kFineSteps;
      if (row != 0) row = kFineSteps - row;
    }
    s.cachedProduct = product;
    s.cachedOffset = static_cast<std::int16_t>(offset);
    s.cachedRow = static_cast<std::uint8_t>(row);
  }
  s.semitoneOffset[voice] = s.cachedOffset;
  s.fineRow[voice] = s.cachedRow;
}

void setVoicePitch(unsigned voice, unsigned bend) {
  if (!voiceExists(voice)) return;
  // Channels 7 and 8 are each shared by two rhythm sounds, so of these voices only the bass drum,
  // with channel 6 to itself, can bend.
  if (isRhythmVoice(voice) && voice != 6) return;
  computeBend(voice, bend > 16383 ? 16383 : bend);
  setFrequency(voice, d().note[voice], d().keyOn[voice]);
}

}  // namespace fmtune
