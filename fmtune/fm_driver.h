#pragma once
// The FM chip driver: the YM3812 as 11 logical voices.
//
// In melodic mode voices 0-8 are the chip's nine two-operator channels. In percussive mode
// voices 0-5 are channels 0-5 and voices 6-10 the five rhythm sounds: bass drum (channel 6, both
// operators), snare drum (slot 16), tom-tom (slot 14), top cymbal (slot 17) and hi-hat (slot 13),
// keyed by the bits of register BDh. Voice numbers outside what the mode has (9 and 10 in
// melodic mode, 11 and up in either) are ignored by every operation.
//
// Registers written (see pc/opl2.h for the bits):
//   01h WSE   08h NTS   20h AM VIB EG KSR MULT   40h KSL TL   60h AR DR   80h SL RR
//   A0h FNUM low   B0h KEYON BLOCK FNUM high   BDh RHYTHM BD SD TOM TC HH   C0h FB CON   E0h WS
#include <array>
#include <cstdint>
#include <span>

#include "pc/ports.h"

namespace fmtune {

inline constexpr int kVoices = 11;
inline constexpr int kSlots = 18;
inline constexpr int kTimbreRecordBytes = 56;
using TimbreRecord = std::array<std::uint8_t, kTimbreRecordBytes>;

// The 13 values of one operator, in the order of the timbre records and the default sets.
enum OperatorParam : int {
  kKsl = 0,   // 40h bits 7-6
  kMult,      // 20h bits 3-0
  kFeedback,  // C0h bits 3-1, modulator only
  kAttack,    // 60h bits 7-4
  kSustain,   // 80h bits 7-4 (sustain level)
  kEg,        // 20h bit 5 (sustaining envelope)
  kDecay,     // 60h bits 3-0
  kRelease,   // 80h bits 3-0
  kTotal,     // 40h bits 5-0, scaled by the slot volume
  kAm,        // 20h bit 7
  kVib,       // 20h bit 6
  kKsr,       // 20h bit 4
  kFm,        // C0h bit 0 (inverted), modulator only
  kOperatorParams
};
using OperatorParams = std::array<std::uint8_t, kOperatorParams>;

struct SlotParams {
  OperatorParams params{};
  std::uint8_t wave = 0;
};

inline constexpr int kFineSteps = 25;  // pitch-bend rows of 4/100 semitone
inline constexpr int kNotes = 96;      // 8 octaves of 12 semitones
using FNumberTable = std::array<std::array<std::uint16_t, 12>, kFineSteps>;

struct FmDriver {
  std::uint16_t port = pc::port::kOplAddress;
  std::uint16_t writeDelay = 4;
  bool percussive = false;
  std::uint8_t percussionKeys = 0;  // the five key bits of register BDh
  std::array<SlotParams, kSlots> slots{};
  std::array<std::uint8_t, kSlots> slotVolume{};  // 0-127; 0 until fmReset sets 127
  std::array<std::uint8_t, kVoices> note{};       // last note written (key - 12)
  std::array<bool, kVoices> keyOn{};
  std::array<std::int16_t, kVoices> semitoneOffset{};
  std::array<std::uint8_t, kVoices> fineRow{};
  std::uint8_t bendRange = 0;
  std::uint16_t bendSteps = 0;  // bendRange x 25
  bool waveSelect = false;
  // One bend result shared by all voices: the product it was computed from (-1 matches none).
  std::int32_t cachedProduct = -1;
  std::int16_t cachedOffset = 0;
  std::uint8_t cachedRow = 0;
  FNumberTable fNumbers{};
  std::array<std::uint8_t, kNotes> octaveOfNote{};
  std::array<std::uint8_t, kNotes> semitoneOfNote{};
};
FmDriver& fmDriver();
void resetFmDriver();  // the state at program start, before fmInit

// The chip's slot layout: register offset, carrier flag and channel of each slot.
struct SlotInfo {
  std::uint8_t offset;
  bool carrier;
  std::uint8_t channel;
};
const std::array<SlotInfo, kSlots>& slotTable();

// The F-number table, in eighths of an F-number worked to whole ones, with the 106/100 semitone.
FNumberTable buildFNumberTable();

// Time one pass of the write-delay loop takes, in timer clocks (about 6 us, so the delay of 4
// that fmtune uses covers the chip's 23 us after a data write).
inline constexpr int kDelayPassClocks = 7;

void fmInit(std::uint16_t port, std::uint16_t delay);
void fmReset();
void setPercussive(bool on);
void setBendRange(unsigned semitones);
void setVoiceTimbre(unsigned voice, std::span<const std::uint8_t, kTimbreRecordBytes> record);
void setVoiceVolume(unsigned voice, unsigned volume);
void setVoicePitch(unsigned voice, unsigned bend);
void noteOn(unsigned voice, unsigned key);
void noteOff(unsigned voice);
void writeRegister(unsigned reg, unsigned value);

// Internal steps, open to tests.
void setFrequency(unsigned voice, int note, bool keyOn);
void voiceOff(unsigned channel);
void loadSlot(unsigned slot, const OperatorParams& params, unsigned wave);
void updateSlot(unsigned slot);
void loadDefaultSlots();
void computeBend(unsigned voice, unsigned bend);
// The 40h value of a slot: key scale level and its total level scaled by its volume.
std::uint8_t levelRegister(unsigned slot);

}  // namespace fmtune
