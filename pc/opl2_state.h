// What the YM3812 keeps of its slots and channels from one sample to the next: the chip's
// register pipeline sets it, the renderer moves it on (pc/opl2.h, pc/opl2_render.h).
#pragma once

#include <array>
#include <cstdint>

#include "pc/opl2_registers.h"

namespace pc::opl2 {

enum class EnvelopePhase : std::uint8_t { Attack, Decay, Sustain, Release };
// Where an operator's key-on comes from: the channel's KEYON bit, a rhythm bit or CSM.
inline constexpr std::uint8_t kKeyChannel = 1;
inline constexpr std::uint8_t kKeyRhythm = 2;
inline constexpr std::uint8_t kKeyCsm = 4;
// The test bits of 01h that the model plays (docs/fm-chip.md): every attenuation 0, every
// phase accumulator held at 0, the vibrato and tremolo stepped every sample, the
// low-frequency counter held at 0 and 1s into the noise.
inline constexpr std::uint8_t kTestNoAttenuation = 0x01;
inline constexpr std::uint8_t kTestHoldPhase = 0x04;
inline constexpr std::uint8_t kTestStepLfo = 0x08;
inline constexpr std::uint8_t kTestHoldLfo = 0x80;
// The bits that make blocks of one sample while a slot sees them.
inline constexpr std::uint8_t kTestOneSample = kTestHoldPhase | kTestStepLfo | kTestHoldLfo;

// The chip serves its 18 slots one after another, four master clocks each, and each slot reads
// its registers at its own moment of the sample. So an operator keeps its own view of every
// register it reads, its channel's and the chip-wide ones included, and a write reaches each
// operator at the sample its moment comes (pc/opl2_bus.h).
struct Operator {
  // Register fields.
  bool tremolo = false;       // AM
  bool vibrato = false;       // VIB
  bool sustained = false;     // EGT
  bool keyScaleRate = false;  // KSR
  std::uint8_t mult = 0;
  std::uint8_t keyScaleLevel = 0;  // KSL field 0..3
  std::uint8_t totalLevel = 0;     // TL, 0.75 dB steps
  std::uint8_t attackRate = 0, decayRate = 0, releaseRate = 0;
  std::uint8_t sustainLevel = 0;  // SL in 16-step units; 15 means 31 (93 dB)
  std::uint8_t waveSelect = 0;
  // Its channel's registers as this operator last saw them.
  std::uint16_t fnum = 0;     // 10-bit F-number
  std::uint8_t block = 0;     // octave 0..7
  bool additive = false;      // CNT, as the modulator sees it: 1 = both operators to the output
  std::uint8_t feedback = 0;  // FB, as the modulator sees it
  // The chip-wide registers as this operator last saw them.
  bool deepTremolo = false;     // DAM
  bool deepVibrato = false;     // DVB
  bool noteSelect = false;      // NTS
  std::uint8_t rhythmKeys = 0;  // BDh bits 4-0
  std::uint8_t testBits = 0;    // 01h, the test bits (kTest*)
  // 0 while test bit 7 holds the vibrato that this slot's phase step reads, else 7.
  std::uint8_t vibratoMask = 7;

  // Derived from the registers and the channel's frequency.
  std::array<std::uint32_t, 8> phaseStepByVibrato{};  // 19-bit phase step per vibrato position
  std::uint16_t attenuationBase = 0;          // 4 * TL + key scale level, in 0.1875 dB steps
  std::uint8_t tremoloMask = 0;               // 0xFF with AM, else 0
  std::array<std::uint8_t, 4> rateByPhase{};  // effective envelope rate 0..63 per phase
  const std::uint16_t* wave = nullptr;

  // The phase step in a block at vibrato position `vibrato`.
  std::uint32_t phaseStep(int vibrato) const { return phaseStepByVibrato[vibrato & vibratoMask]; }

  // State.
  std::uint32_t phase = 0;         // 19-bit accumulator; the top 10 bits address the wave
  std::uint16_t envelope = 0x1FF;  // attenuation 0..511 in 0.1875 dB steps
  EnvelopePhase envelopePhase = EnvelopePhase::Release;
  std::uint8_t key = 0;          // kKey* sources holding the key down
  std::int16_t out = 0;          // this sample's output
  std::int16_t previousOut = 0;  // the one before (feedback averages the two)
};

// A key-on seen in the release phase: the envelope restarts its attack, the phase restarts
// after the sample.
inline bool restarts(const Operator& op) {
  return op.key != 0 && op.envelopePhase == EnvelopePhase::Release;
}

struct Channel {
  std::uint8_t modulator = 0, carrier = 0;  // slot numbers
};

// Rhythm mode (BDh bit 5) is not read at one moment. The chip makes each of its choices about
// channels 6-8 at one slot turn of its pipeline and looks at the mode bit then; the bit is
// latched like the other chip-wide bits, so the choice at turn j of sample s (turns 18 and 19
// are slots 0 and 1 of sample s + 1) sees a write when W < 72 s + 4 j + 4 - 6. The turns:
//   12: the rhythm keys of all six slots; whether the hi-hat (13) takes feedback;
//   13: the hi-hat's phase (its own, or the one made of phase bits and noise); whether the
//       tom-tom (14) takes feedback;
//   14: whether the bass drum's modulator (12) is heard: not in rhythm mode, else if additive;
//   15: whether the hi-hat's output modulates the snare drum (16) and enters its feedback store,
//       and whether it is heard twice (rhythm mode) or, if additive, once;
//   16: the snare drum's phase; the same choices as at 15 for the tom-tom and the cymbal (17);
//   17: the cymbal's phase, and whether the bass drum's carrier (15) counts twice or once; the
//       cymbal's phase bits 3 and 5 are latched for the next hi-hat only in rhythm mode;
//   18, 19: whether the snare drum (16) and the cymbal (17) count twice or once.
// So the sample of a switch may mix the modes (Opl2Renderer::renderRhythmSwitch). When the mode
// comes on between turns 17 and 18, the cymbal bits' latch opens just as the phase of slot 0 of
// the next sample is on its way, and keeps that phase's bits. A write at clocks 0-1 of a sample
// still reaches turn 19 of the sample before. Found on the die model (the pipeline stage each
// choice is made at, from its signals), and checked on logs that switch the mode while all six
// slots sound: at every clock of a sample both ways, at clocks 60-71 and at random clocks
// (rhythm_switch_clocks, rhythm_switch_late, rhythm_switch_random; 288, 200 and 150 switches,
// every sample the die's).
inline constexpr int kFirstRhythmTurn = 12;
inline constexpr int kLastRhythmTurn = 19;
inline constexpr std::uint8_t kAllRhythm = 0xFF;  // a view with every turn in rhythm mode

// Whether the choice at `turn` sees rhythm mode in a view (bit j for turn 12 + j).
constexpr bool seesRhythm(std::uint8_t view, int turn) {
  return ((view >> (turn - kFirstRhythmTurn)) & 1) != 0;
}

// The slots and channels, and what the rendering of one sample leaves for the next.
struct Voices {
  std::array<Operator, kSlots> operators{};
  std::array<Channel, kChannels> channels{};
  // Rhythm mode as each of the chip's choices about channels 6-8 sees it: bit j for the choice
  // made at slot turn 12 + j. Between a write's first and last choice a sample may mix the modes.
  std::uint8_t rhythmView = 0;
  std::uint8_t topCymbalBit3 = 0;  // phase bits of the top cymbal, kept for the hi-hat
  std::uint8_t topCymbalBit5 = 0;
  std::int32_t lateSum = 0;     // the last sample's late slots, which the next output sample adds
  std::int16_t lateSlot17 = 0;  // slot 17's part of lateSum, counted once (0 when left out)
};

}  // namespace pc::opl2
