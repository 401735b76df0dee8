#include "pc/opl2.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "pc/opl2_tables.h"

namespace pc {

namespace {

constexpr unsigned field(std::uint8_t value, int lowBit, int width) {
  return (value >> lowBit) & ((1u << width) - 1u);
}

// The slot of each operator register offset (the low five bits of 20h-35h, 40h-55h, 60h-75h,
// 80h-95h, E0h-F5h); -1 marks the holes, where the chip has no operator.
constexpr std::array<std::int8_t, 32> kSlotOfOffset = {
    0,  1,  2,  3,  4,  5,  -1, -1,  // 00h-07h
    6,  7,  8,  9,  10, 11, -1, -1,  // 08h-0Fh
    12, 13, 14, 15, 16, 17, -1, -1,  // 10h-17h
    -1, -1, -1, -1, -1, -1, -1, -1,  // 18h-1Fh
};

// Slots 0-2 are the modulators of channels 0-2, slots 3-5 their carriers, and so on in threes.
constexpr int modulatorSlot(int channel) {
  return (channel / 3) * 6 + channel % 3;
}

// Rhythm mode takes channels 6-8: the bass drum is channel 6 (both slots), the hi-hat and snare
// drum are the two slots of channel 7, the tom-tom and top cymbal those of channel 8.
constexpr int kBassDrumModulator = 12;
constexpr int kHiHat = 13;
constexpr int kTomTom = 14;
constexpr int kSnareDrum = 16;
constexpr int kTopCymbal = 17;

constexpr std::uint32_t advanceNoiseOneSample(std::uint32_t noise) {
  return opl2::noiseStep18(noise);
}

// When a write reaches each slot. The chip serves slot k (0-17) at master clocks 4k + 4 to
// 4k + 7 of each sample (slot 17's turn is the first four clocks of the next one), counting from
// the start of the sample as the reference bus counts it; there it reads its registers, steps its
// envelope and phase and starts its operator. A write whose data strobe begins at master clock W
// (72 per sample, from the start of sample 0) is seen by slot k in sample s when
//   W < 72 s + 4 k + 4 - lead,
// where the lead is how long before the slot's turn the value must have been written. Found by
// playing one write at each of the 72 clocks of a sample into the die model, for every slot, and
// noting the first sample whose turn of the slot reads the new value:
//   operator registers (20h-95h, E0h): 82 clocks for every slot -- the value goes into the
//     register ring at the slot's turn and is read at the next one;
//   channel registers (A0h-C8h: F-number, block, key, connection): 82 clocks for slots 0-2, 22
//     for 3-8, 34 for 9-14, 46 for 15-17 (the channel ring turns twice per sample and is read at
//     three taps);
//   feedback (C0h bits 3-1), read for the modulator: 82 for slots 0-2, 94 for 6-8, 34 for 12-14;
//   chip-wide registers (BDh, 08h), latched as the data strobe is seen: 6 clocks; the test bits
//     0 and 2 of 01h too (the testbit0_* and testbit2_* logs: 45-50 settings each, at random
//     clocks, every sample the die's with a lead of 6 and none with 2-5 or 7-10).
constexpr int kOperatorLead = 82;
constexpr std::array<std::uint8_t, 18> kChannelLead = {82, 82, 82, 22, 22, 22, 22, 22, 22,
                                                       34, 34, 34, 34, 34, 34, 46, 46, 46};
constexpr std::array<std::uint8_t, 18> kFeedbackLead = {82, 82, 82, 0,  0,  0,  94, 94, 94,
                                                        0,  0,  0,  34, 34, 34, 0,  0,  0};
constexpr int kChipWideLead = 6;
//   test bit 7 of 01h, as each slot's phase step reads the vibrato it holds: 10 clocks (slot k
//     at clock 4k - 7 or earlier of a sample: the die model's vibrato counter as each slot's
//     step read it, for a write at each clock of a sample).
constexpr int kVibratoHoldLead = 10;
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
// So the sample of a switch may mix the modes (renderRhythmSwitch). When the mode comes on between
// turns 17 and 18, the cymbal bits' latch opens just as the phase of slot 0 of the next sample is
// on its way, and keeps that phase's bits. A write at clocks 0-1 of a sample still reaches turn
// 19 of the sample before. Found on the die model (the pipeline stage each choice is made at,
// from its signals), and checked on logs that switch the mode while all six slots sound: at
// every clock of a sample both ways, at clocks 60-71 and at random clocks (rhythm_switch_clocks,
// rhythm_switch_late, rhythm_switch_random; 288, 200 and 150 switches, every sample the die's).
constexpr int kFirstRhythmTurn = 12;
constexpr int kLastRhythmTurn = 19;
constexpr std::uint8_t kAllRhythm = 0xFF;  // a view with every turn in rhythm mode

// Whether the choice at `turn` sees rhythm mode in a view (bit j for turn 12 + j).
constexpr bool seesRhythm(std::uint8_t view, int turn) {
  return ((view >> (turn - kFirstRhythmTurn)) & 1) != 0;
}

// The reset ends at master clock 65 of sample 0 (the first sample is latched 7 clocks later, as
// the die model shows from its reset input); the bus can write from then on, the address first,
// so the first data strobe comes 20 clocks later at the earliest.
constexpr std::int64_t kFirstWriteClock = 85;

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

constexpr std::int64_t firstSampleSeeing(std::int64_t clock, int slot, int leadClocks) {
  return floorDiv(clock + leadClocks - 4 * slot - 4, Opl2::kClocksPerSample) + 1;
}

// The bus, as the die model shows it (a data write at each clock of a sample, for every slot
// and every channel, followed by the next address write 0-84 clocks after its strobe ended;
// an address write followed by its data 0-12 clocks after; the registers read from the ring).
// The chip takes in each strobe by a pulse of two internal clocks (8 master clocks), which
// begins at the first clock 2 mod 4 that is at least 5 clocks after the strobe begins; while
// the pulse lasts, what it latches follows the bus, so a strobe that begins before the pulse
// of the one before has ended (at its clock 8 or sooner) replaces that one's byte with its own.
constexpr std::int64_t writePulse(std::int64_t strobe) {
  const std::int64_t earliest = strobe + 5;
  return earliest + ((2 - earliest) % 4 + 4) % 4;
}
constexpr int kWritePulseClocks = 8;

// The operator and channel registers live in a ring that passes each slot's place once a
// sample: slot k's at clock 4k + 4 (channel c's registers at channel c's place, clock 4c + 4).
// A data write enters it at the first pass at least 6 clocks after its pulse begins, and at
// every pass after it until the next address write's pulse begins; the value entered is the one
// latched one clock after the pass. So an address write whose pulse begins at that first pass
// or sooner keeps the data out of the ring, and the register keeps its value.
constexpr std::int64_t firstRingPass(std::int64_t dataClock, int place) {
  const std::int64_t earliest = writePulse(dataClock) + 6;
  const std::int64_t pass = 4 * place + 4;
  return earliest + ((pass - earliest) % Opl2::kClocksPerSample + Opl2::kClocksPerSample) %
                        Opl2::kClocksPerSample;
}

// The chip's low-frequency counter moves once per sample and already stands at 7 when sample 0
// is made: it runs through the reset, which only the envelope counter and tremolo obey. Both the
// tremolo and the vibrato follow it (the die model's counters, read at every sample of the
// first 30,000 after reset).
constexpr int kLfoAtSampleZero = 7;

// The envelope generator's global counter moves after every odd sample: sample s sees the count
// s / 2, and the odd samples are those on which rates below 48 may step (the die model: the
// counter, the shift it gives and its two low bits at every sample of the first 30,000). The
// counter is 18 bits wide and adds serially: when it wraps, the carry out of its top bit comes
// back into its bottom bit, so after 0 it shows 2, not 1, and from then on it repeats every
// 2^18 - 1 counts (the die model at samples 524,288-524,400; the log music runs past it).
constexpr std::int64_t kEgCounterWrap = std::int64_t{1} << 18;
constexpr std::int64_t egCountAt(std::int64_t sample) {
  const std::int64_t steps = sample >> 1;
  if (steps < kEgCounterWrap) return steps;
  const std::int64_t sinceWrap = (steps - kEgCounterWrap) % (kEgCounterWrap - 1);
  return sinceWrap == 0 ? 0 : sinceWrap + 1;
}
struct EgCounterState {
  bool oddSample;
  int add;
  int low;
};
constexpr EgCounterState egCounterOfCount(std::int64_t count, bool odd) {
  const auto counter = static_cast<std::uint64_t>(count);
  EgCounterState state{odd, 0, static_cast<int>(counter & 3)};
  state.add = (counter & 0x1FFF) == 0 ? 0 : std::countr_zero(counter) + 1;
  return state;
}
constexpr EgCounterState egCounterAt(std::int64_t sample) {
  return egCounterOfCount(egCountAt(sample), (sample & 1) != 0);
}

// The tremolo follows a counter of its own (Opl2::tremoloPass) that steps once per 64 counts of
// the low-frequency counter (3.7 Hz), in the sample in which the count minus 1 reaches a multiple
// of 64 (samples 58, 122, ... after a reset): up from 0 to 105 and down again, 0.1875 dB a step;
// a quarter of its value (0..26, 4.875 dB) at the deep setting, a sixteenth (0..6, 1.125 dB)
// otherwise. The counts here are unwrapped: `lfo` counts from where the counter last stood at 0
// with the tremolo (test bit 7 of 01h holds both there).
constexpr bool tremoloStepsAt(std::int64_t lfo) {
  return lfo >= 2 && ((lfo - 1) & 63) == 0;
}

// The vibrato has eight positions, one per 1024 counts (6.1 Hz).
constexpr int vibratoPositionAt(std::int64_t lfo) {
  return static_cast<int>((lfo >> 10) & 7);
}

// The noise register powers on at 0 and a register of 0 takes in a 1; it moves once per slot,
// also while the reset is held, and has moved 128 times when sample 0 is made (the die model's
// register at each sample after a reset of eight samples from power-on).
constexpr int kNoiseMovesBeforeSampleZero = 128;
constexpr std::uint32_t noiseAtSampleZero() {
  std::uint32_t noise = 0;
  for (int i = 0; i < kNoiseMovesBeforeSampleZero; ++i) {
    noise = noise == 0 ? std::uint32_t{1} << 22 : opl2::noiseStep(noise);
  }
  return noise;
}

constexpr std::uint64_t firstSamples(int samples) {
  return samples >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << samples) - 1;
}

}  // namespace

namespace {

// One sample of an operator's envelope generator. Returns the attenuation that this sample's
// output uses (the level before the step, plus total level, key scale level and tremolo);
// `restart` is a key-on seen in the release phase. `muted` tells whether the chip leaves this
// sample's output out of the sum: outside the attack, at 8 steps from the bottom or less (the
// envelope generator's mute, which also parks the level at 511).
template <typename Op>
inline int stepEnvelope(Op& op, const std::uint8_t* shiftRow, int tremolo, bool restart,
                        bool& muted) {
  using Phase = decltype(op.envelopePhase);
  const int attenuation = op.envelope + op.attenuationBase + (tremolo & op.tremoloMask);
  const int current = op.envelope;
  const int rate = op.rateByPhase[static_cast<int>(restart ? Phase::Attack : op.envelopePhase)];
  const int shift = shiftRow[rate];
  const bool off = (current & 0x1F8) == 0x1F8;
  muted = op.envelopePhase != Phase::Attack && !restart && off;
  int next = current;
  if (restart && rate >= 60) next = 0;  // rates 60-63 attack at once
  if (muted) next = 0x1FF;
  int step = 0;
  switch (op.envelopePhase) {
    case Phase::Attack:
      if (current == 0) {
        op.envelopePhase = Phase::Decay;
      } else if (op.key != 0 && shift > 0 && rate < 60) {
        step = ~current >> (4 - shift);  // falls by about level / 2^(4 - shift)
      }
      break;
    case Phase::Decay:
      if ((current >> 4) == op.sustainLevel) {
        op.envelopePhase = Phase::Sustain;
      } else if (!off && !restart && shift > 0) {
        step = 1 << (shift - 1);
      }
      break;
    case Phase::Sustain:
    case Phase::Release:
      if (!off && !restart && shift > 0) step = 1 << (shift - 1);
      break;
  }
  op.envelope = static_cast<std::uint16_t>((next + step) & 0x1FF);
  if (restart) op.envelopePhase = Phase::Attack;
  if (op.key == 0) op.envelopePhase = Phase::Release;
  return attenuation > 0x1FF ? 0x1FF : attenuation;
}

// An envelope attenuation (0.1875 dB steps) as the operator adds it to a wave point.
inline std::uint16_t inWaveSteps(int attenuation) {
  return static_cast<std::uint16_t>(std::min(attenuation << 3, opl2::kMaxAttenuation));
}

// Fills a run of attenuations four at a time (the loop is too hot for a plain fill).
inline void fillAttenuation(std::uint16_t* first, std::uint16_t* last, std::uint16_t value) {
  const std::uint64_t four = value * 0x0001000100010001ull;
  for (; last - first >= 4; first += 4) std::memcpy(first, &four, sizeof four);
  for (; first < last; ++first) *first = value;
}

template <typename Op>
inline bool restarts(const Op& op) {
  return op.key != 0 && op.envelopePhase == decltype(op.envelopePhase)::Release;
}

// True when the envelope may change this sample whatever the counter says: a restart, the end of
// the attack or of the decay, a key-off not yet seen, or a level to park at 511. Otherwise only
// a step of the counter moves it.
template <typename Op>
inline bool envelopeMayTurn(const Op& op) {
  using Phase = decltype(op.envelopePhase);
  const Phase phase = op.envelopePhase;
  return (op.key != 0 && phase == Phase::Release) || (phase == Phase::Attack && op.envelope == 0) ||
         (phase == Phase::Decay && (op.envelope >> 4) == op.sustainLevel) ||
         (op.key == 0 && phase != Phase::Release) ||
         (phase != Phase::Attack && (op.envelope & 0x1F8) == 0x1F8 && op.envelope != 0x1FF);
}

}  // namespace

Opl2::Opl2() {
  reset();
}

void Opl2::reset() {
  registers_.fill(0);
  address_ = 0;
  operators_ = {};
  channels_ = {};
  for (int channel = 0; channel < kChannels; ++channel) {
    channels_[channel].modulator = static_cast<std::uint8_t>(modulatorSlot(channel));
    channels_[channel].carrier = static_cast<std::uint8_t>(modulatorSlot(channel) + 3);
  }
  pendingWrites_.clear();
  ringWriteClock_ = -1;
  ringWritePlace_ = -1;
  lastStrobeClock_ = -1;
  dataWrites_ = 0;
  waveSelectEnabled_ = false;
  rhythmView_ = 0;
  timers_.reset();
  sampleIndex_ = 0;
  noise_ = noiseAtSampleZero();
  lfoOrigin_ = -kLfoAtSampleZero;
  lfoHeldNext_ = false;
  lfoWasHeld_ = false;
  lfoHoldClock_ = -kClocksPerSample;
  tremoloValue_ = 0;
  tremoloDown_ = false;
  tremoloAtEnd_ = true;
  tremoloTestSteps_ = 0;
  vibratoTestStep_ = false;
  vibratoTestSteps_ = 0;
  topCymbalBit3_ = 0;
  topCymbalBit5_ = 0;
  lateSum_ = 0;
  lateSlot17_ = 0;
  block_ = {};
  attenuation_ = {};
  muted_ = {};
  modulatorOut_ = {};
  carrierOut_ = {};
  chains_ = {};
  waveIndex_ = {};
  heldAttenuation_ = {};
  rhythmIndex_ = {};
  rhythmOut_ = {};
  for (int slot = 0; slot < kSlots; ++slot) updateOperator(slot);
}

void Opl2::writeAddress(std::uint8_t value) {
  address_ = value;
}

void Opl2::writeAddress(std::uint8_t value, int clock) {
  addressStrobe(value,
                sampleIndex_ * kClocksPerSample + std::clamp(clock, 0, kClocksPerSample - 1));
}

void Opl2::writeData(std::uint8_t value, int clock) {
  dataStrobe(address_, value,
             sampleIndex_ * kClocksPerSample + std::clamp(clock, 0, kClocksPerSample - 1));
}

std::uint8_t Opl2::readStatus(int clock) const {
  // The next start's count is kept by test bit 7 when slot 17's phase step sees the bit in this
  // sample (prepareBlock), which a write earlier in it may still be on its way to tell.
  bool held = operators_[kSlots - 1].vibratoMask == 0;
  for (const PendingWrite& write : pendingWrites_) {
    if (write.kind == WriteKind::VibratoHold && write.slot == kSlots - 1 &&
        write.sample <= sampleIndex_) {
      held = (write.value & kTestHoldLfo) != 0;
    }
  }
  return timers_.status(std::clamp(clock, 0, kClocksPerSample - 1), held);
}

void Opl2::writeRegister(std::uint8_t reg, std::uint8_t value, int clock, int lead) {
  const std::int64_t at =
      sampleIndex_ * kClocksPerSample + std::clamp(clock, 0, kClocksPerSample - 1);
  addressStrobe(reg, lead < 0 ? kRestedAddress : at - lead);
  dataStrobe(reg, value, at);
}

// A strobe only changes the write before when it comes after that write's data strobe; one
// named at the same clock or sooner is taken to have come with the rests.
void Opl2::addressStrobe(std::uint8_t value, std::int64_t clock) {
  address_ = value;
  if (ringWritePlace_ >= 0 && clock > lastStrobeClock_) strobeAfterRingWrite(value, clock, true);
  ringWritePlace_ = -1;
  lastStrobeClock_ = std::max(clock, lastStrobeClock_);
}

void Opl2::strobeAfterRingWrite(std::uint8_t value, std::int64_t clock, bool address) {
  const std::int64_t pass = firstRingPass(ringWriteClock_, ringWritePlace_);
  const bool keptOut = address && writePulse(clock) <= pass;
  const bool replaced =
      clock <= std::min(pass + 1, writePulse(ringWriteClock_) + kWritePulseClocks);
  if (!keptOut && !replaced) return;
  std::size_t kept = 0;
  for (const PendingWrite& write : pendingWrites_) {
    if (write.write != dataWrites_) {
      pendingWrites_[kept++] = write;
    } else if (!keptOut) {
      pendingWrites_[kept] = write;
      pendingWrites_[kept++].value = value;
    }
  }
  pendingWrites_.resize(kept);
}

// The test register acts at once, the timers' registers at their own moments (Opl2Timers);
// everything the slots read goes on its way to each slot (queueWrite).
void Opl2::dataStrobe(std::uint8_t reg, std::uint8_t value, std::int64_t clock) {
  if (ringWritePlace_ >= 0 && clock > lastStrobeClock_) strobeAfterRingWrite(value, clock, false);
  ringWritePlace_ = -1;
  lastStrobeClock_ = std::max(clock, lastStrobeClock_);
  ++dataWrites_;
  const std::int64_t at = std::max(clock, kFirstWriteClock);
  if (reg == 0x01 && (value & ~registers_[reg] & kTestHoldLfo) != 0) lfoHoldClock_ = at;
  registers_[reg] = value;
  ringWriteClock_ = at;
  const int slot = kSlotOfOffset[reg & 0x1F];
  const int channel = reg & 0x0F;
  switch (reg & 0xE0) {
    case 0x00:
      switch (reg) {
        case 0x01:
          // WSE acts at once (see E0h); the test bits are latched as the other chip-wide bits are,
          // and the phase steps see bit 7 later (prepareBlock).
          write01(value);
          timers_.write(reg, value, at);  // test bit 1
          for (int s = 0; s < kSlots; ++s) {
            queueWrite(at, s, kChipWideLead, WriteKind::ChipWide, reg, value);
            queueWrite(at, s, kVibratoHoldLead, WriteKind::VibratoHold, reg, value);
          }
          break;
        case 0x02:
        case 0x03:
        case 0x04:
          timers_.write(reg, value, at);
          break;
        case 0x08:
          // CSM (bit 7) is the timers'; NTS (bit 6, what each slot sees of it) picks the F-number
          // bit that splits the keyboard for the key scale rate (bit 9, or bit 8 when set).
          timers_.write(reg, value, at);
          for (int s = 0; s < kSlots; ++s) {
            queueWrite(at, s, kChipWideLead, WriteKind::ChipWide, reg, value);
          }
          break;
        default:
          break;  // no register
      }
      break;
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
      if (slot >= 0) {
        queueWrite(at, slot, kOperatorLead, WriteKind::Operator, reg, value);
        ringWritePlace_ = slot;
      }
      break;
    case 0xE0:
      // The chip takes a waveform only while WSE is set; one taken stays when WSE is cleared.
      // It looks at WSE when the value enters the slot's register ring, at most 82 clocks after
      // the data write (firstRingPass); with the data sheet's rests the next data write comes
      // later (measured with the die: docs/fm-chip.md), so WSE now is what the ring sees.
      if (slot >= 0 && waveSelectEnabled_) {
        queueWrite(at, slot, kOperatorLead, WriteKind::Operator, reg, value);
        ringWritePlace_ = slot;
      }
      break;
    case 0xA0:
      if (reg == 0xBD) {
        for (int s = 0; s < kSlots; ++s) {
          queueWrite(at, s, kChipWideLead, WriteKind::ChipWide, reg, value);
        }
        for (int turn = kFirstRhythmTurn; turn <= kLastRhythmTurn; ++turn) {
          queueWrite(at, turn, kChipWideLead, WriteKind::RhythmMode, reg, value);
        }
        // Turn 19 comes in the next sample: a write at its first two clocks still decides how
        // often the cymbal slot of the sample before counts.
        if (firstSampleSeeing(at, kLastRhythmTurn, kChipWideLead) < sampleIndex_) {
          const int was = seesRhythm(rhythmView_, kLastRhythmTurn) ? 2 : 1;
          lateSum_ += ((field(value, 5, 1) != 0 ? 2 : 1) - was) * lateSlot17_;
        }
      } else if (channel < kChannels) {
        for (const int s : {channels_[channel].modulator, channels_[channel].carrier}) {
          queueWrite(at, s, kChannelLead[s], WriteKind::Channel, reg, value);
        }
        ringWritePlace_ = channel;
      }
      break;
    case 0xC0:
      // Only the modulator reads C0h: the connection decides whether it is heard or modulates,
      // the feedback is its own.
      if ((reg & 0xF0) == 0xC0 && channel < kChannels) {
        const int s = channels_[channel].modulator;
        queueWrite(at, s, kChannelLead[s], WriteKind::Channel, reg, value);
        queueWrite(at, s, kFeedbackLead[s], WriteKind::Feedback, reg, value);
        ringWritePlace_ = channel;
      }
      break;
    default:
      break;
  }
}

void Opl2::queueWrite(std::int64_t clock, int slot, int leadClocks, WriteKind kind,
                      std::uint8_t reg, std::uint8_t value) {
  pendingWrites_.push_back({dataWrites_,
                            std::max(firstSampleSeeing(clock, slot, leadClocks), sampleIndex_),
                            static_cast<std::int8_t>(slot), kind, reg, value});
}

std::int64_t Opl2::nextPendingSample() const {
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  for (const PendingWrite& write : pendingWrites_) next = std::min(next, write.sample);
  return next;
}

void Opl2::applyDueWrites() {
  std::size_t kept = 0;
  for (const PendingWrite& write : pendingWrites_) {
    if (write.sample > sampleIndex_) {
      pendingWrites_[kept++] = write;
      continue;
    }
    const int slot = write.slot;
    const std::uint8_t value = write.value;
    switch (write.kind) {
      case WriteKind::Operator:
        switch (write.reg & 0xE0) {
          case 0x20:
            write20(slot, value);
            break;
          case 0x40:
            write40(slot, value);
            break;
          case 0x60:
            write60(slot, value);
            break;
          case 0x80:
            write80(slot, value);
            break;
          default:
            writeE0(slot, value);
            break;
        }
        break;
      case WriteKind::Channel:
        switch (write.reg & 0xF0) {
          case 0xA0:
            writeA0(slot, value);
            break;
          case 0xB0:
            writeB0(slot, value);
            break;
          default:
            writeC0(slot, value);
            break;
        }
        break;
      case WriteKind::Feedback:
        operators_[slot].feedback = static_cast<std::uint8_t>(field(value, 1, 3));
        break;
      case WriteKind::ChipWide:
        if (write.reg == 0xBD) {
          writeBD(slot, value);
        } else if (write.reg == 0x01) {
          operators_[slot].testBits = value & (kTestNoAttenuation | kTestOneSample);
        } else {
          operators_[slot].noteSelect = field(value, 6, 1) != 0;
          updateOperator(slot);
        }
        break;
      case WriteKind::RhythmMode:
        writeRhythmMode(slot, field(value, 5, 1) != 0);
        break;
      case WriteKind::VibratoHold:
        operators_[slot].vibratoMask = (value & kTestHoldLfo) != 0 ? 0 : 7;
        break;
    }
  }
  pendingWrites_.resize(kept);
}

// 01h: bit 5 (WSE) lets the E0h registers choose the waveform. Of the test bits, each slot sees
// bits 0, 2 and 7 from the sample its moment comes, as it sees BDh (Operator::testBits).
void Opl2::write01(std::uint8_t value) {
  waveSelectEnabled_ = field(value, 5, 1) != 0;
}

void Opl2::write20(int slot, std::uint8_t value) {
  Operator& op = operators_[slot];
  op.tremolo = field(value, 7, 1) != 0;
  op.vibrato = field(value, 6, 1) != 0;
  op.sustained = field(value, 5, 1) != 0;
  op.keyScaleRate = field(value, 4, 1) != 0;
  op.mult = static_cast<std::uint8_t>(field(value, 0, 4));
  updateOperator(slot);
}

void Opl2::write40(int slot, std::uint8_t value) {
  Operator& op = operators_[slot];
  op.keyScaleLevel = static_cast<std::uint8_t>(field(value, 6, 2));
  op.totalLevel = static_cast<std::uint8_t>(field(value, 0, 6));
  updateOperator(slot);
}

void Opl2::write60(int slot, std::uint8_t value) {
  Operator& op = operators_[slot];
  op.attackRate = static_cast<std::uint8_t>(field(value, 4, 4));
  op.decayRate = static_cast<std::uint8_t>(field(value, 0, 4));
  updateOperator(slot);
}

// 80h: a sustain level of 15 means 93 dB, not 45 dB: the chip widens it to 31 steps of 3 dB.
void Opl2::write80(int slot, std::uint8_t value) {
  Operator& op = operators_[slot];
  const auto level = static_cast<std::uint8_t>(field(value, 4, 4));
  op.sustainLevel = level == 15 ? 31 : level;
  op.releaseRate = static_cast<std::uint8_t>(field(value, 0, 4));
  updateOperator(slot);
}

void Opl2::writeE0(int slot, std::uint8_t value) {
  operators_[slot].waveSelect = static_cast<std::uint8_t>(field(value, 0, 2));
  updateOperator(slot);
}

void Opl2::writeA0(int slot, std::uint8_t value) {
  Operator& op = operators_[slot];
  op.fnum = static_cast<std::uint16_t>((op.fnum & 0x300) | value);
  updateOperator(slot);
}

void Opl2::writeB0(int slot, std::uint8_t value) {
  Operator& op = operators_[slot];
  op.fnum = static_cast<std::uint16_t>((op.fnum & 0xFF) | (field(value, 0, 2) << 8));
  op.block = static_cast<std::uint8_t>(field(value, 2, 3));
  setKey(slot, kKeyChannel, field(value, 5, 1) != 0);
  updateOperator(slot);
}

// BDh as one slot sees it: the two depths and the five rhythm keys.
void Opl2::writeBD(int slot, std::uint8_t value) {
  Operator& op = operators_[slot];
  op.deepTremolo = field(value, 7, 1) != 0;
  op.deepVibrato = field(value, 6, 1) != 0;
  op.rhythmKeys = static_cast<std::uint8_t>(field(value, 0, 5));
  updateRhythmKey(slot);
  updateOperator(slot);
}

// Rhythm mode as the choice made at slot turn `turn` sees it; leaving it lets go of the rhythm
// keys.
void Opl2::writeRhythmMode(int turn, bool on) {
  const auto bit = static_cast<std::uint8_t>(1u << (turn - kFirstRhythmTurn));  // see seesRhythm
  rhythmView_ = static_cast<std::uint8_t>(on ? (rhythmView_ | bit) : (rhythmView_ & ~bit));
  if (turn != kFirstRhythmTurn) return;
  for (int slot = kBassDrumModulator; slot < kSlots; ++slot) updateRhythmKey(slot);
}

void Opl2::updateRhythmKey(int slot) {
  // The BDh bit that keys each slot of channels 6-8: bass drum (both slots), hi-hat, tom-tom,
  // bass drum, snare drum, top cymbal.
  static constexpr std::array<std::int8_t, kSlots> kRhythmBit = {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                 -1, -1, -1, 4,  0,  2,  4,  3,  1};
  const int bit = kRhythmBit[slot];
  if (bit < 0) return;
  setKey(
      slot, kKeyRhythm,
      seesRhythm(rhythmView_, kFirstRhythmTurn) && field(operators_[slot].rhythmKeys, bit, 1) != 0);
}

void Opl2::writeC0(int slot, std::uint8_t value) {
  operators_[slot].additive = field(value, 0, 1) != 0;
}

void Opl2::setKey(int slot, std::uint8_t source, bool on) {
  Operator& op = operators_[slot];
  op.key = static_cast<std::uint8_t>(on ? (op.key | source) : (op.key & ~source));
}

void Opl2::updateOperator(int slot) {
  Operator& op = operators_[slot];

  // Phase step per sample, 19-bit phase: ((F << BLOCK) / 2) * MULT, so a note sounds at
  // F * 49716 Hz * 2^BLOCK / 2^20 * MULT. Vibrato moves F by up to its top three bits (7 cents,
  // 14 cents with DVB) in the pattern 0, 1/2, 1, 1/2, 0, -1/2, -1, -1/2.
  for (int position = 0; position < 8; ++position) {
    int fnum = op.fnum;
    if (op.vibrato) {
      int range = (op.fnum >> 7) & 7;
      if ((position & 3) == 0) {
        range = 0;
      } else if ((position & 1) != 0) {
        range >>= 1;
      }
      range >>= op.deepVibrato ? 0 : 1;
      fnum += (position & 4) != 0 ? -range : range;
    }
    const auto base = static_cast<std::uint32_t>((fnum << op.block) >> 1);
    op.phaseStepByVibrato[position] = (base * opl2::kMultTableX2[op.mult]) >> 1;
  }

  int keyScaleLevel = opl2::kKslTable[op.fnum >> 6] * 4 - (8 - op.block) * 32;
  keyScaleLevel = std::max(keyScaleLevel, 0);
  op.attenuationBase = static_cast<std::uint16_t>(
      op.totalLevel * 4 + (keyScaleLevel >> opl2::kKslShift[op.keyScaleLevel]));
  op.tremoloMask = op.tremolo ? 0xFF : 0x00;

  // Key scale rate: the block and one F-number bit make a 4-bit key code; KSR adds all of it to
  // the rate, otherwise its top two bits.
  const int keyCode = (op.block << 1) | ((op.fnum >> (op.noteSelect ? 8 : 9)) & 1);
  const int keyScale = op.keyScaleRate ? keyCode : keyCode >> 2;
  auto effectiveRate = [keyScale](int rate) {
    return static_cast<std::uint8_t>(rate == 0 ? 0 : std::min(rate * 4 + keyScale, 63));
  };
  op.rateByPhase[static_cast<int>(EnvelopePhase::Attack)] = effectiveRate(op.attackRate);
  op.rateByPhase[static_cast<int>(EnvelopePhase::Decay)] = effectiveRate(op.decayRate);
  // A sustained (EGT) sound holds in the sustain phase; a percussive one releases through it.
  op.rateByPhase[static_cast<int>(EnvelopePhase::Sustain)] =
      op.sustained ? 0 : effectiveRate(op.releaseRate);
  op.rateByPhase[static_cast<int>(EnvelopePhase::Release)] = effectiveRate(op.releaseRate);

  op.wave = opl2::waveTables()[op.waveSelect].data();
}

void Opl2::prepareBlock(int samples) {
  const std::int64_t first = sampleIndex_;
  // Test bit 7 of 01h holds the low-frequency counter at 0, and the tremolo and vibrato with it.
  // The counter moves at the start of a sample, and stands at 0 from the start of each sample
  // that slot 17's turn of the sample before saw the bit in (a write at clock 65 or earlier);
  // cleared, it starts again from 0 as after a reset, at 1 in the next sample. Each slot's phase
  // step reads the vibrato at its own turn (Operator::vibratoMask). The tremolo's counter takes
  // in 0s from the moment of the set, one bit every 4 clocks, so the value shown in the sample
  // after a set at clock W keeps its low (W - 30) / 4 bits (none for W up to 33), and is 0 from
  // the next on (the die model's counters at every clock around a set and a clear at each clock
  // of a sample; the testbit7_clocks and testbit7_voices logs, every sample the die's).
  const bool lfoHeld = lfoHeldNext_;
  lfoHeldNext_ = (operators_[kSlots - 1].testBits & kTestHoldLfo) != 0;
  const std::int64_t setAt = lfoHoldClock_ - (first - 1) * kClocksPerSample;
  const bool setJustNow = lfoHeld && !lfoWasHeld_ && setAt >= 0 && setAt < kClocksPerSample;
  lfoWasHeld_ = lfoHeld;
  std::int64_t lfo = first - lfoOrigin_;
  // Test bit 3 of 01h steps the vibrato and the tremolo once every sample, besides their own
  // steps (a sample with both steps once). The vibrato's step is taken at the moment slot 17's
  // turn reads the bit and shows from the next sample. The tremolo's counter is serial: it adds
  // its step bit by bit, bit k at the moment slot k's turn reads the bit, and shows the sum in
  // the next sample; counting down, the step is all ones, so a bit set or cleared in the middle
  // of that pass adds part of it (76 became 107 at sample 1305 of testbit3_rand_00107). The
  // testbit3_rand_00107 and _00109 logs, every sample the die's, and the die model's tremolo and
  // vibrato counters ours at the start of each block over their first 40,000 samples.
  if (!lfoHeld || setJustNow) {
    if (vibratoTestStep_ && (lfo & 1023) != 0) vibratoTestSteps_ = (vibratoTestSteps_ + 1) & 7;
    const unsigned steps = (tremoloStepsAt(lfo) ? 0x1FFu : 0u) | tremoloTestSteps_;
    if (steps != 0) tremoloPass(steps);
  }
  if (lfoHeld) {
    const auto kept = setJustNow ? std::clamp<std::int64_t>((setAt - 30) / 4, 0, 9) : 0;
    tremoloValue_ &= static_cast<std::uint16_t>((1u << kept) - 1);
    tremoloDown_ = false;
    tremoloAtEnd_ = true;
    vibratoTestSteps_ = 0;
    lfoOrigin_ = first;
    lfo = 0;
  }
  // With bit 7 as well, the steps bit 3 adds where a slot sees both are lost: the counters take in
  // 0s there (testbit73_voices: both set, one of them or both cleared, every sample the die's).
  auto stepsLfo = [](const Operator& op) {
    return (op.testBits & (kTestStepLfo | kTestHoldLfo)) == kTestStepLfo;
  };
  vibratoTestStep_ = stepsLfo(operators_[kSlots - 1]);
  tremoloTestSteps_ = 0;
  for (int slot = 0; slot < 9; ++slot) {
    if (stepsLfo(operators_[slot])) tremoloTestSteps_ |= 1u << slot;
  }
  samples = std::min(samples, kBlockSamples - static_cast<int>((lfo - 1) & 63));
  samples = std::min(samples, 1024 - static_cast<int>(lfo & 1023));
  if (!pendingWrites_.empty()) {
    samples = static_cast<int>(std::min<std::int64_t>(samples, nextPendingSample() - first));
  }
  for (const Operator& op : operators_) {
    if (restarts(op) || (op.testBits & kTestOneSample) != 0) samples = 1;
  }
  // The timers count with the counter, but take their count at the start of a sample from it
  // before the hold that slot 17's phase step sees (the start after a set at clock 62-65 still
  // counts: the timers and CSM of testbit7_csm, every sample the die's).
  timers_.setLowFrequencyOrigin(operators_[kSlots - 1].vibratoMask == 0 ? first + 1 : lfoOrigin_);
  if (vibratoTestStep_ || tremoloTestSteps_ != 0) samples = 1;  // test bit 3's last steps
  if (lfoHeld) samples = 1;
  if (rhythmView_ != 0 && rhythmView_ != kAllRhythm) samples = 1;  // a switch of rhythm mode
  samples = static_cast<int>(std::min<std::int64_t>(samples, timers_.nextCsmChance() - first));
  const std::int64_t end = first + samples;
  block_.samples = samples;
  const int tremolo = tremoloValue_ & 127;
  block_.tremolo = {tremolo >> 4, tremolo >> 2};
  block_.vibratoPosition = (vibratoPositionAt(lfo) + vibratoTestSteps_) & 7;
  setCounterSets(first, samples);
  if (testFeedsNoise()) {
    // Test bit 7 also feeds a 1 into the noise register at each move that a slot makes while it
    // sees the bit, in place of the register's own bit (one sample: see above; the drums of
    // testbit7_rand_00103 are the die's with move k taken as slot k's, and not with move k
    // taken as slot k + 1, 3, 9 or 17's).
    block_.noise[0] = noise_;
    for (int move = 0; move < kSlots; ++move) {
      const bool fed = (operators_[move].testBits & kTestHoldLfo) != 0;
      noise_ = fed ? (noise_ >> 1) | (std::uint32_t{1} << 22) : opl2::noiseStep(noise_);
    }
  } else if (rhythmView_ != 0) {
    for (int i = 0; i < samples; ++i) {
      block_.noise[i] = noise_;
      noise_ = advanceNoiseOneSample(noise_);
    }
  } else if (samples == kBlockSamples) {
    noise_ = opl2::noiseJump64Samples(noise_);
  } else {
    for (int i = 0; i < samples; ++i) noise_ = advanceNoiseOneSample(noise_);
  }
  timers_.advanceTo(end);
  sampleIndex_ = end;
}

// One pass of the tremolo's counter, adding `steps` (bit k: a step at bit k). It turns at either
// end: first, when the value it shows has just come to 0 or to one with the bits of 105 set
// (the die model's counter), then it adds 1 going up and the steps going down.
void Opl2::tremoloPass(unsigned steps) {
  const unsigned shown = tremoloValue_ & 127u;
  const bool atEnd = shown == 0 || (shown & 105u) == 105u;
  if (atEnd && !tremoloAtEnd_) tremoloDown_ = !tremoloDown_;
  tremoloAtEnd_ = atEnd;
  tremoloValue_ =
      static_cast<std::uint16_t>((tremoloValue_ + (tremoloDown_ ? steps : steps & 1u)) & 0x1FFu);
}

// A whole block starts where the tremolo steps, on an even sample, so it sees 32 counts of the
// envelope counter, two samples each; their pattern depends only on the first count modulo 32,
// but for the one count that is a multiple of 32.
void Opl2::setCounterSets(std::int64_t first, int samples) {
  struct CounterSets {
    std::uint64_t odd = 0;
    std::array<std::uint64_t, 14> withAdd{};
    std::array<std::uint64_t, 4> withLow{};
  };
  auto collect = [](auto stateOf, int count) {
    CounterSets sets;
    for (int i = 0; i < count; ++i) {
      const EgCounterState eg = stateOf(i);
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (eg.oddSample) sets.odd |= bit;
      sets.withAdd[eg.add] |= bit;
      sets.withLow[eg.low] |= bit;
    }
    return sets;
  };
  CounterSets sets;
  const std::int64_t count = egCountAt(first);
  if (samples == kBlockSamples && (first & 1) == 0 &&
      egCountAt(first + kBlockSamples - 1) == count + kBlockSamples / 2 - 1) {
    // Built from first counts 32..63, whose multiple of 32 is 64 (an egAdd of 7).
    static const std::array<CounterSets, 32> kByResidue = [&collect] {
      std::array<CounterSets, 32> table{};
      for (int r = 0; r < 32; ++r) {
        table[r] = collect([r](int i) { return egCounterOfCount(32 + r + i / 2, (i & 1) != 0); },
                           kBlockSamples);
      }
      return table;
    }();
    constexpr int kAddOf64 = 7;
    const int residue = static_cast<int>(count & 31);
    const int toMultiple = (32 - residue) & 31;
    const std::uint64_t special = std::uint64_t{3} << (2 * toMultiple);
    sets = kByResidue[residue];
    sets.withAdd[kAddOf64] &= ~special;
    sets.withAdd[egCounterOfCount(count + toMultiple, false).add] |= special;
  } else {
    sets = collect([first](int i) { return egCounterAt(first + i); }, samples);
  }
  block_.oddSamples = sets.odd;
  block_.samplesWithAdd = sets.withAdd;
  block_.samplesWithLow = sets.withLow;
}

// Test bit 0 of 01h puts out every operator at attenuation 0 (envelope, total level, key scale
// level and tremolo all ignored); the envelope goes on stepping beneath it, and an operator whose
// envelope is done is still left out of the sum (the die model's envelope output; the
// testbit0_rand_00100 and _00104 logs, every sample the die's).
void Opl2::runEnvelope(int slot, const opl2::EgShiftRows& rows) {
  stepEnvelopeRow(slot, rows);
  if ((operators_[slot].testBits & kTestNoAttenuation) != 0) {
    attenuation_[slot][0] = 0;
    heldAttenuation_[slot] = true;
  }
}

void Opl2::stepEnvelopeRow(int slot, const opl2::EgShiftRows& rows) {
  auto rowAt = [this, &rows](int i) {
    const EgCounterState eg = egCounterAt(sampleIndex_ - block_.samples + i);
    return rows[eg.oddSample ? 1 : 0][eg.add][eg.low].data();
  };
  Operator& op = operators_[slot];
  std::uint16_t* attenuation = attenuation_[slot].data();
  const int tremolo = block_.tremolo[op.deepTremolo ? 1 : 0];
  const int samples = block_.samples;
  heldAttenuation_[slot] = false;
  std::uint64_t muted = 0;
  auto step = [&](int i, bool restart) {
    bool mutedNow = false;
    attenuation[i] = inWaveSteps(stepEnvelope(op, rowAt(i), tremolo, restart, mutedNow));
    if (mutedNow) muted |= std::uint64_t{1} << i;
  };
  int i = 0;
  while (i < samples) {
    if (envelopeMayTurn(op)) {
      step(i, restarts(op));
      ++i;
      continue;
    }
    // Nothing but a counter step can move the level: hold it until one comes.
    const int rate = op.rateByPhase[static_cast<int>(op.envelopePhase)];
    const int held = std::min(op.envelope + op.attenuationBase + (tremolo & op.tremoloMask), 0x1FF);
    const std::uint16_t value = inWaveSteps(held);
    const bool heldMuted =
        op.envelopePhase != EnvelopePhase::Attack && (op.envelope & 0x1F8) == 0x1F8;
    // An attack at rates 60-63 is instant at the key-on and never steps after it.
    const bool never = rate == 0 || (op.envelope == 0x1FF && heldMuted) ||
                       (op.envelopePhase == EnvelopePhase::Attack && rate >= 60);
    const std::uint64_t steps = never ? 0 : stepMask(rate) >> i;
    if (steps == 0 && i == 0) {
      // The common case: one level for the whole block. Only the first entry is written; every
      // reader of a held row looks there.
      attenuation[0] = value;
      heldAttenuation_[slot] = true;
      muted_[slot] = heldMuted ? firstSamples(samples) : 0;
      return;
    }
    const int next = steps == 0 ? samples : i + std::countr_zero(steps);
    fillAttenuation(attenuation + i, attenuation + next, value);
    if (heldMuted) muted |= firstSamples(next) & ~firstSamples(i);
    i = next;
    if (i < samples) {
      step(i, false);
      ++i;
    }
  }
  muted_[slot] = muted;
}

// The same rule as opl2::egShift, for a whole block at once.
std::uint64_t Opl2::stepMask(int rate) const {
  if (rate < 4) return 0;
  const int rateHi = rate >> 2;
  const int rateLow = rate & 3;
  if (rateHi < 12) {
    std::uint64_t mask = block_.samplesWithAdd[12 - rateHi];
    if ((rateLow & 2) != 0) mask |= block_.samplesWithAdd[13 - rateHi];
    if ((rateLow & 1) != 0) mask |= block_.samplesWithAdd[14 - rateHi];
    return mask & block_.oddSamples;
  }
  const std::uint64_t all =
      block_.samples == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << block_.samples) - 1;
  if (rateHi > 12) return all;
  // Rate group 12 steps where the pattern has a 1 and on every odd sample.
  std::uint64_t mask = block_.oddSamples;
  for (int low = 0; low < 4; ++low) {
    if (opl2::kEgIncrementStep[rateLow][low] != 0) mask |= block_.samplesWithLow[low];
  }
  return mask;
}

namespace {

// The loops that only compute go over whole groups of kGroupSamples: a fixed inner length that
// the compiler turns into vector instructions. The two table look-ups of each operator sample
// (wave, then exp) go one by one. Scratch rows hold a whole block, so a group may run past the
// block's last sample; what it computes there is never used.
constexpr int kGroupSamples = 8;
constexpr int kRowSamples = 64;
constexpr int wholeGroups(int samples) {
  return (samples + kGroupSamples - 1) / kGroupSamples;
}

// The scratch rows of Opl2 (kRowSamples is its block length, checked in renderModulators).
using IndexRow = std::array<std::uint16_t, kRowSamples>;
using OutputRow = std::array<std::int16_t, kRowSamples>;

// The step times 0..7, so that a group's phases are one addition away from its first.
inline std::array<std::uint32_t, kGroupSamples> phaseRamp(std::uint32_t step) {
  std::array<std::uint32_t, kGroupSamples> ramp{};
  for (int j = 0; j < kGroupSamples; ++j) ramp[j] = step * static_cast<std::uint32_t>(j);
  return ramp;
}

// The wave index of each sample: the top ten bits of the 19-bit phase.
template <typename Index>
inline void phaseIndices(std::uint32_t phase, std::uint32_t step, int groups,
                         std::array<Index, kRowSamples>& index) {
  const auto ramp = phaseRamp(step);
  for (int g = 0; g < groups; ++g) {
    for (int j = 0; j < kGroupSamples; ++j) {
      index[g * kGroupSamples + j] = static_cast<Index>(((phase + ramp[j]) >> 9) & 0x3FF);
    }
    phase += step * kGroupSamples;
  }
}

// The same, moved by the modulator's output (its ones' complement negative half included).
inline void modulatedPhaseIndices(std::uint32_t phase, std::uint32_t step, int groups,
                                  const OutputRow& modulation, IndexRow& index) {
  const auto ramp = phaseRamp(step);
  for (int g = 0; g < groups; ++g) {
    // A copy, so that the compiler need not fear that `index` overlaps `modulation`.
    std::array<std::int16_t, kGroupSamples> moves{};
    std::copy_n(modulation.begin() + g * kGroupSamples, kGroupSamples, moves.begin());
    for (int j = 0; j < kGroupSamples; ++j) {
      index[g * kGroupSamples + j] = static_cast<std::uint16_t>(
          (((phase + ramp[j]) >> 9) + static_cast<std::uint32_t>(moves[j])) & 0x3FF);
    }
    phase += step * kGroupSamples;
  }
}

}  // namespace

// What an operator puts out at each sample: the wave point, attenuated, through the exp table.
// An attenuation held for the block moves the table instead.
void Opl2::lookUp(int slot, const IndexRow& index, int groups, OutputRow& out) const {
  const std::int16_t* output = opl2::outputTable().data();
  const std::uint16_t* wave = operators_[slot].wave;
  const IndexRow& attenuation = attenuation_[slot];
  if (heldAttenuation_[slot]) {
    const std::int16_t* attenuated = output + attenuation[0];
    for (int i = 0; i < groups * kGroupSamples; ++i) out[i] = attenuated[wave[index[i]]];
  } else {
    for (int i = 0; i < groups * kGroupSamples; ++i) {
      out[i] = output[std::uint32_t{wave[index[i]]} + attenuation[i]];
    }
  }
}

// Feedback: the sum of the modulator's last two outputs over 2^(9 - FB), so that FB = 1 swings
// the phase by pi/16 and FB = 7 by 4 pi. The sum is an integer, so multiplying by 2^FB and
// shifting by 9 is the one arithmetic shift by 9 - FB.
void Opl2::renderModulators(int channels) {
  static_assert(kRowSamples == kBlockSamples);
  const int vibrato = block_.vibratoPosition;
  const int groups = wholeGroups(block_.samples);
  std::array<int, kChannels> withFeedback{};
  int chains = 0;
  for (int c = 0; c < channels; ++c) {
    const Channel& ch = channels_[c];
    if (operators_[ch.modulator].feedback != 0) {
      withFeedback[chains++] = c;
      continue;
    }
    // Without feedback every sample stands alone.
    const Operator& op = operators_[ch.modulator];
    phaseIndices(op.phase, op.phaseStep(vibrato), groups, waveIndex_);
    lookUp(ch.modulator, waveIndex_, groups, modulatorOut_[c]);
  }
  // Each chain waits for its own last output, so the chains run side by side, as many per pass
  // as stay in registers, and the passes share them out evenly.
  using ChainPass = void (Opl2::*)(const int*);
  static constexpr auto kChainPasses = []<int... N>(std::integer_sequence<int, N...>) {
    return std::array<std::array<ChainPass, sizeof...(N)>, 2>{
        {{&Opl2::runFeedbackChains<N + 1, false>...}, {&Opl2::runFeedbackChains<N + 1, true>...}}};
  }
  (std::make_integer_sequence<int, kChainsPerPass>{});
  const int passes = (chains + kChainsPerPass - 1) / kChainsPerPass;
  for (int pass = 0, first = 0; pass < passes; ++pass) {
    const int count = (chains - first + (passes - pass) - 1) / (passes - pass);
    const bool held =
        std::all_of(&withFeedback[first], &withFeedback[first + count],
                    [this](int c) { return heldAttenuation_[channels_[c].modulator]; });
    (this->*kChainPasses[held ? 1 : 0][count - 1])(&withFeedback[first]);
    first += count;
  }
  // The last two outputs are the next block's feedback history.
  for (int c = 0; c < channels; ++c) {
    Operator& op = operators_[channels_[c].modulator];
    const OutputRow& out = modulatorOut_[c];
    op.previousOut = block_.samples >= 2 ? out[block_.samples - 2] : op.out;
    op.out = out[block_.samples - 1];
  }
}

// Each chain keeps its last two outputs in registers. With every attenuation held for the block
// (the usual case) each chain has its own attenuated table and one look-up less to add.
template <int N, bool Held>
void Opl2::runFeedbackChains(const int* channels) {
  const std::int16_t* output = opl2::outputTable().data();
  const int samples = block_.samples;
  const int vibrato = block_.vibratoPosition;
  std::array<const std::uint16_t*, N> wave{};
  std::array<const std::int16_t*, N> attenuated{};
  std::array<int, N> shift{};
  std::array<int, N> last{};
  std::array<int, N> previous{};
  for (int k = 0; k < N; ++k) {
    const Channel& ch = channels_[channels[k]];
    const Operator& op = operators_[ch.modulator];
    wave[k] = op.wave;
    attenuated[k] = output + attenuation_[ch.modulator][0];
    shift[k] = 9 - op.feedback;
    last[k] = op.out;
    previous[k] = op.previousOut;
    phaseIndices(op.phase, op.phaseStep(vibrato), wholeGroups(samples), chains_.phase[k]);
    if (!Held && heldAttenuation_[ch.modulator]) {
      chains_.attenuation[k].fill(attenuation_[ch.modulator][0]);
    } else if (!Held) {
      chains_.attenuation[k] = attenuation_[ch.modulator];
    }
  }
  auto link = [&]<int K>(int i) {
    const int feedback = (previous[K] + last[K]) >> shift[K];
    previous[K] = last[K];
    const auto index = (chains_.phase[K][i] + static_cast<std::uint32_t>(feedback)) & 0x3FF;
    if constexpr (Held) {
      last[K] = attenuated[K][wave[K][index]];
    } else {
      last[K] = output[std::uint32_t{wave[K][index]} + chains_.attenuation[K][i]];
    }
    chains_.out[K][i] = static_cast<std::int16_t>(last[K]);
  };
  for (int i = 0; i < samples; ++i) {
    [&]<int... K>(std::integer_sequence<int, K...>) {
      (link.template operator()<K>(i), ...);
    }
    (std::make_integer_sequence<int, N>{});
  }
  for (int k = 0; k < N; ++k) {
    std::copy_n(chains_.out[k].begin(), samples, modulatorOut_[channels[k]].begin());
  }
}

// In FM the modulator's output moves the carrier's phase; in additive mode it is heard beside
// the carrier (mixBlock).
void Opl2::renderCarriers(int channels) {
  const int vibrato = block_.vibratoPosition;
  const int groups = wholeGroups(block_.samples);
  for (int c = 0; c < channels; ++c) {
    const Channel& ch = channels_[c];
    const Operator& op = operators_[ch.carrier];
    const std::uint32_t phase = op.phase;
    const std::uint32_t step = op.phaseStep(vibrato);
    if (operators_[ch.modulator].additive) {
      phaseIndices(phase, step, groups, waveIndex_);
    } else {
      modulatedPhaseIndices(phase, step, groups, modulatorOut_[c], waveIndex_);
    }
    lookUp(ch.carrier, waveIndex_, groups, carrierOut_[c]);
  }
}

namespace {

// The ring of the hi-hat and top cymbal, from the hi-hat's phase bits 2, 3, 7 and the cymbal's
// 3, 5 (phases as wave indices).
inline std::uint32_t rhythmRing(std::uint32_t hh, std::uint32_t tc) {
  return (((hh >> 2) ^ (hh >> 7)) | ((hh >> 3) ^ (tc >> 5)) | ((tc >> 3) ^ (tc >> 5))) & 1;
}
// The wave index each instrument plays from: the ring with noise bit 13 of the sample's noise
// register (hi-hat), the hi-hat's bit 8 with noise bit 16 (snare drum), the ring at the crest
// (top cymbal).
inline std::uint16_t rhythmHiHatIndex(std::uint32_t ring, std::uint32_t noise) {
  return static_cast<std::uint16_t>((ring << 9) |
                                    (((ring ^ (noise >> 13)) & 1) != 0 ? 0xD0 : 0x34));
}
inline std::uint16_t rhythmSnareIndex(std::uint32_t hh, std::uint32_t noise) {
  const std::uint32_t bit8 = (hh >> 8) & 1;
  return static_cast<std::uint16_t>((bit8 << 9) | ((bit8 ^ (noise >> 16)) & 1) << 8);
}
inline std::uint16_t rhythmCymbalIndex(std::uint32_t ring) {
  return static_cast<std::uint16_t>((ring << 9) | 0x100);
}

}  // namespace

// The hi-hat, snare drum, tom-tom and top cymbal. The hi-hat, snare drum and top cymbal do not
// use their own phase: the chip builds one from phase bits of the hi-hat (2, 3, 7, 8) and top
// cymbal (3, 5) operators and the noise bit that the slot sees (after 13 and 16 moves of the
// noise register in the sample). The hi-hat's slot comes before the top cymbal's, so it sees the
// cymbal's bits of the sample before. The top cymbal's own phase is its ring bit over bit 8 of
// the wave index, the crest of the wave (the die model's phase for that slot). The hi-hat and
// the tom-tom take neither feedback nor modulation, and the feedback history of channels 7 and 8
// stands still while rhythm mode lasts (the chip's feedback store skips those slots then).
void Opl2::renderRhythmChannels() {
  const int samples = block_.samples;
  const int groups = wholeGroups(samples);
  const int vibrato = block_.vibratoPosition;
  Operator& hiHat = operators_[kHiHat];
  Operator& tomTom = operators_[kTomTom];
  const Operator& topCymbal = operators_[kTopCymbal];
  const std::uint32_t hhStep = hiHat.phaseStep(vibrato);
  const std::uint32_t tcStep = topCymbal.phaseStep(vibrato);
  const auto hhRamp = phaseRamp(hhStep);
  const auto tcRamp = phaseRamp(tcStep);
  IndexRow& hhIndex = rhythmIndex_[0];
  IndexRow& sdIndex = rhythmIndex_[1];
  IndexRow& ttIndex = rhythmIndex_[2];
  IndexRow& tcIndex = rhythmIndex_[3];
  std::uint32_t hhPhase = hiHat.phase;
  std::uint32_t tcPhase = topCymbal.phase;
  for (int g = 0; g < groups; ++g) {
    std::array<std::uint32_t, kGroupSamples> noise{};
    std::copy_n(block_.noise.begin() + g * kGroupSamples, kGroupSamples, noise.begin());
    for (int j = 0; j < kGroupSamples; ++j) {
      const int i = g * kGroupSamples + j;
      const std::uint32_t hh = (hhPhase + hhRamp[j]) >> 9;
      const std::uint32_t tc = (tcPhase + tcRamp[j]) >> 9;
      const std::uint32_t tcBefore = (tcPhase + tcRamp[j] - tcStep) >> 9;
      hhIndex[i] = rhythmHiHatIndex(rhythmRing(hh, tcBefore), noise[j]);
      sdIndex[i] = rhythmSnareIndex(hh, noise[j]);
      tcIndex[i] = rhythmCymbalIndex(rhythmRing(hh, tc));
    }
    hhPhase += hhStep * kGroupSamples;
    tcPhase += tcStep * kGroupSamples;
  }
  // The first sample's cymbal bits are those kept from the last block: its phase may have
  // restarted since, or its step changed.
  const std::uint32_t tcKept =
      (std::uint32_t{topCymbalBit3_} << 3) | (std::uint32_t{topCymbalBit5_} << 5);
  hhIndex[0] = rhythmHiHatIndex(rhythmRing(hiHat.phase >> 9, tcKept), block_.noise[0]);
  phaseIndices(tomTom.phase, tomTom.phaseStep(vibrato), groups, ttIndex);

  lookUp(kHiHat, hhIndex, groups, rhythmOut_[0]);
  lookUp(kSnareDrum, sdIndex, groups, rhythmOut_[1]);
  lookUp(kTomTom, ttIndex, groups, rhythmOut_[2]);
  lookUp(kTopCymbal, tcIndex, groups, rhythmOut_[3]);
  const std::uint32_t tcLast =
      (topCymbal.phase + tcStep * static_cast<std::uint32_t>(samples - 1)) >> 9;
  topCymbalBit3_ = static_cast<std::uint8_t>((tcLast >> 3) & 1);
  topCymbalBit5_ = static_cast<std::uint8_t>((tcLast >> 5) & 1);
}

void Opl2::renderBlock(std::int16_t* out) {
  const int samples = block_.samples;
  // A key-on seen in the release phase restarts the phase after the block's one sample.
  std::array<bool, kSlots> restart{};
  const opl2::EgShiftRows& egShiftRows = opl2::egShiftRows();
  for (int slot = 0; slot < kSlots; ++slot) {
    restart[slot] = restarts(operators_[slot]);
    runEnvelope(slot, egShiftRows);
  }
  // Every modulator first, then every carrier: only a modulator with feedback depends on its
  // own last sample.
  // Channel 6 is the same voice in both modes, only heard differently.
  const bool melodic = rhythmView_ == 0;
  const bool rhythm = rhythmView_ == kAllRhythm;
  const int twoOperatorChannels = melodic ? kChannels : 7;
  renderModulators(twoOperatorChannels);
  renderCarriers(twoOperatorChannels);
  if (rhythm) {
    renderRhythmChannels();
  } else if (!melodic) {
    renderRhythmSwitch();
  }
  // Test bit 2 of 01h holds the phase accumulator at 0 as a key-on does, every sample it is seen
  // (blocks are one sample then): each sample plays the phase step of the sample before, the
  // first one the accumulated phase (the testbit2_rand_00101 and _00105 logs, every sample the
  // die's, drums and noise included).
  for (int slot = 0; slot < kSlots; ++slot) {
    Operator& op = operators_[slot];
    const std::uint32_t step = op.phaseStep(block_.vibratoPosition);
    const std::uint32_t start = restart[slot] || (op.testBits & kTestHoldPhase) != 0 ? 0 : op.phase;
    op.phase = (start + step * static_cast<std::uint32_t>(samples)) & 0x7FFFF;
  }
  if (!seesRhythm(rhythmView_, 17) && seesRhythm(rhythmView_, 18)) {
    // Rhythm mode came on between turns 17 and 18: the cymbal bits take slot 0's next phase.
    const std::uint32_t next = operators_[0].phase >> 9;
    topCymbalBit3_ = static_cast<std::uint8_t>((next >> 3) & 1);
    topCymbalBit5_ = static_cast<std::uint8_t>((next >> 5) & 1);
  }
  mixBlock(out);
}

// The one sample in which a switch of rhythm mode has reached some of the chip's choices about
// channels 7 and 8 and not yet the others (see kFirstRhythmTurn): each of their slots takes its
// phase, modulation and feedback store as the choice at its turn sees the mode. The outputs go
// to the melodic rows (modulatorOut_, carrierOut_), and mixBlock counts them.
void Opl2::renderRhythmSwitch() {
  auto seen = [this](int turn) { return seesRhythm(rhythmView_, turn); };
  const std::int16_t* output = opl2::outputTable().data();
  auto look = [&](int slot, std::uint32_t index) {
    return output[std::uint32_t{operators_[slot].wave[index & 0x3FF]} + attenuation_[slot][0]];
  };
  auto own = [this](int slot) { return (operators_[slot].phase >> 9) & 0x3FF; };
  auto feedback = [](const Operator& op) {
    return op.feedback == 0
               ? 0u
               : static_cast<std::uint32_t>((op.previousOut + op.out) >> (9 - op.feedback));
  };
  auto store = [](Operator& op, std::int16_t out) {
    op.previousOut = op.out;
    op.out = out;
  };
  Operator& hiHat = operators_[kHiHat];
  Operator& tomTom = operators_[kTomTom];
  const std::uint32_t noise = block_.noise[0];
  const std::uint32_t hh = own(kHiHat);
  const std::uint32_t tc = own(kTopCymbal);
  const std::uint32_t tcKept =
      (std::uint32_t{topCymbalBit3_} << 3) | (std::uint32_t{topCymbalBit5_} << 5);

  const std::uint32_t hiHatPhase = seen(13) ? rhythmHiHatIndex(rhythmRing(hh, tcKept), noise) : hh;
  const std::int16_t hiHatOut = look(kHiHat, hiHatPhase + (seen(12) ? 0 : feedback(hiHat)));
  const std::int16_t tomTomOut = look(kTomTom, own(kTomTom) + (seen(13) ? 0 : feedback(tomTom)));
  if (!seen(15)) store(hiHat, hiHatOut);
  if (!seen(16)) store(tomTom, tomTomOut);

  const std::uint32_t snarePhase = seen(16) ? rhythmSnareIndex(hh, noise) : own(kSnareDrum);
  const bool hiHatModulates = !seen(15) && !hiHat.additive;
  const std::int16_t snareOut =
      look(kSnareDrum, snarePhase + (hiHatModulates ? static_cast<std::uint32_t>(hiHatOut) : 0));
  if (seen(17)) {
    topCymbalBit3_ = static_cast<std::uint8_t>((tc >> 3) & 1);
    topCymbalBit5_ = static_cast<std::uint8_t>((tc >> 5) & 1);
  }
  const std::uint32_t cymbalPhase = seen(17) ? rhythmCymbalIndex(rhythmRing(hh, tc)) : tc;
  const bool tomTomModulates = !seen(16) && !tomTom.additive;
  const std::int16_t cymbalOut =
      look(kTopCymbal, cymbalPhase + (tomTomModulates ? static_cast<std::uint32_t>(tomTomOut) : 0));

  modulatorOut_[7][0] = hiHatOut;
  modulatorOut_[8][0] = tomTomOut;
  carrierOut_[7][0] = snareOut;
  carrierOut_[8][0] = cymbalOut;
}

// The chip adds each operator's output to its sum two slot turns after the slot's turn, and
// latches the sum for output just before slot 17's turn. So slots 15-17, the carriers of
// channels 6-8 (in rhythm mode the bass drum, snare drum and top cymbal), are heard in the
// sample after the one they were made for (the die model: the accumulator's load and the
// slot each added output comes from, traced over a sample). The sums run over the whole scratch
// block (rows past `samples` hold old values) so that they have a fixed length.
void Opl2::mixBlock(std::int16_t* out) {
  // The sums are kept in 16 bits in groups that cannot overflow (each within +-24,510: six
  // operators, or three instruments counted twice), and only the groups are added in 32 bits.
  // The late group is kept one sample on, so that its entry i is what sample i hears.
  using Sums = std::array<std::int16_t, kBlockSamples + 1>;
  const int samples = block_.samples;
  const std::uint64_t all = firstSamples(samples);
  Sums carriers{};    // carriers of channels 0-5
  Sums modulators{};  // modulators of channels 0-5 in additive mode
  Sums high{};        // modulators of channels 6-8 in additive mode, or the hi-hat and tom-tom
  Sums late{};        // carriers of channels 6-8, or the bass drum, snare drum and top cymbal
  late[0] = lateSum_;
  auto add = [&](Sums& sums, const OutputRow& row, int slot, int times) {
    std::int16_t* sum = &sums[&sums == &late ? 1 : 0];
    const std::uint64_t muted = muted_[slot] & all;
    if (muted == all) return;
    if (muted == 0) {
      for (int i = 0; i < kBlockSamples; ++i) {
        sum[i] = static_cast<std::int16_t>(sum[i] + row[i] * times);
      }
      return;
    }
    for (int i = 0; i < samples; ++i) {
      if (((muted >> i) & 1) == 0) sum[i] = static_cast<std::int16_t>(sum[i] + row[i] * times);
    }
  };
  for (int c = 0; c < 6; ++c) {
    const Channel& ch = channels_[c];
    add(carriers, carrierOut_[c], ch.carrier, 1);
    if (operators_[ch.modulator].additive) add(modulators, modulatorOut_[c], ch.modulator, 1);
  }
  // Slots 12-17, each as the choice two turns after its own sees rhythm mode: in rhythm mode
  // the bass drum's modulator is not heard and the others count twice; otherwise a modulator is
  // heard in additive mode and a carrier always, once.
  const std::array<const OutputRow*, 6> rows =
      rhythmView_ == kAllRhythm
          ? std::array<const OutputRow*, 6>{&modulatorOut_[6], &rhythmOut_[0], &rhythmOut_[2],
                                            &carrierOut_[6],   &rhythmOut_[1], &rhythmOut_[3]}
          : std::array<const OutputRow*, 6>{&modulatorOut_[6], &modulatorOut_[7], &modulatorOut_[8],
                                            &carrierOut_[6],   &carrierOut_[7],   &carrierOut_[8]};
  for (int k = 0; k < 6; ++k) {
    const int slot = kBassDrumModulator + k;
    const bool rhythm = seesRhythm(rhythmView_, slot + 2);
    const bool modulator = k < 3;
    int times = rhythm ? 2 : 1;
    if (modulator && (rhythm ? slot == kBassDrumModulator : !operators_[slot].additive)) times = 0;
    if (times != 0) add(modulator ? high : late, *rows[k], slot, times);
  }
  const bool cymbalMuted = ((muted_[kTopCymbal] >> (samples - 1)) & 1) != 0;
  lateSlot17_ = cymbalMuted ? std::int16_t{0} : (*rows[5])[samples - 1];
  std::array<std::int16_t, kBlockSamples> mixed;
  for (int i = 0; i < kBlockSamples; ++i) {
    const std::int32_t sum = carriers[i] + modulators[i] + high[i] + late[i];
    mixed[i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
  }
  std::copy_n(mixed.begin(), samples, out);
  lateSum_ = late[samples];
}

void Opl2::generate(std::span<std::int16_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    int samples = static_cast<int>(std::min<std::size_t>(kBlockSamples, out.size() - done));
    if (!pendingWrites_.empty()) applyDueWrites();
    // CSM keys every slot, the rhythm section's too, for the one sample in which timer 1
    // loads its preset (the csm logs in tests/opl2_die).
    const bool csmKeys = timers_.csmKeysNow();
    if (csmKeys) {
      for (int slot = 0; slot < kSlots; ++slot) setKey(slot, kKeyCsm, true);
      samples = 1;
    }
    prepareBlock(samples);
    renderBlock(out.data() + done);
    if (csmKeys) {
      for (int slot = 0; slot < kSlots; ++slot) setKey(slot, kKeyCsm, false);
    }
    done += static_cast<std::size_t>(block_.samples);
  }
}

bool Opl2::silent() const {
  return pendingWrites_.empty() && operatorsSilent();
}

bool Opl2::testBitsHold() const {
  return vibratoTestStep_ || tremoloTestSteps_ != 0 || lfoHeldNext_ ||
         std::any_of(operators_.begin(), operators_.end(),
                     [](const Operator& op) { return (op.testBits & kTestOneSample) != 0; });
}

bool Opl2::testFeedsNoise() const {
  return std::any_of(operators_.begin(), operators_.end(),
                     [](const Operator& op) { return (op.testBits & kTestHoldLfo) != 0; });
}

bool Opl2::operatorsSilent() const {
  return std::all_of(operators_.begin(), operators_.end(), [](const Operator& op) {
    if (op.envelope != 0x1FF) return false;
    if (op.key == 0) return true;
    if (op.envelopePhase == EnvelopePhase::Release) return false;  // about to attack
    return op.envelopePhase != EnvelopePhase::Attack ||
           op.rateByPhase[static_cast<int>(EnvelopePhase::Attack)] == 0;
  });
}

void Opl2::skip(std::int64_t samples) {
  std::array<std::int16_t, kBlockSamples> scratch{};
  // The last two samples before any sound are always generated, so that feedback has the
  // outputs it averages.
  constexpr std::int64_t kGeneratedTail = 2;
  while (samples > 0) {
    if (!pendingWrites_.empty()) applyDueWrites();
    std::int64_t quiet = samples - kGeneratedTail;
    if (!pendingWrites_.empty()) {
      quiet = std::min(quiet, nextPendingSample() - sampleIndex_ - kGeneratedTail);
    }
    quiet = std::min(quiet, timers_.nextCsmChance() - sampleIndex_ - kGeneratedTail);
    if (quiet > 0 && operatorsSilent() && !timers_.csmKeysNow() && !testBitsHold()) {
      fastForwardSilent(quiet);
      samples -= quiet;
    }
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(samples, kBlockSamples));
    generate(std::span(scratch.data(), chunk));
    samples -= static_cast<std::int64_t>(chunk);
  }
}

// While every envelope rests at 511 nothing but the counters and the phases move: the phases by
// the sum of their steps over the vibrato positions the samples pass through.
void Opl2::fastForwardSilent(std::int64_t samples) {
  const std::int64_t first = sampleIndex_;
  const std::int64_t end = first + samples;
  std::array<std::uint64_t, 8> samplesAtPosition{};
  const std::int64_t wholeCycles = samples / 8192;  // every position 1024 times
  samplesAtPosition.fill(static_cast<std::uint64_t>(wholeCycles) * 1024);
  for (std::int64_t s = first + wholeCycles * 8192; s < end;) {
    const std::int64_t segmentEnd = std::min(end, s + 1024 - ((s - lfoOrigin_) & 1023));
    samplesAtPosition[(vibratoPositionAt(s - lfoOrigin_) + vibratoTestSteps_) & 7] +=
        static_cast<std::uint64_t>(segmentEnd - s);
    s = segmentEnd;
  }
  for (Operator& op : operators_) {
    std::uint64_t phase = op.phase;
    for (int position = 0; position < 8; ++position) {
      phase += (samplesAtPosition[position] & 0x7FFFF) * op.phaseStepByVibrato[position];
    }
    op.phase = static_cast<std::uint32_t>(phase & 0x7FFFF);
    if (op.key == 0) {
      op.envelopePhase = EnvelopePhase::Release;
    } else if (op.envelopePhase == EnvelopePhase::Decay && (op.envelope >> 4) == op.sustainLevel) {
      op.envelopePhase = EnvelopePhase::Sustain;
    }
  }
  // The tremolo's own steps: at counts 65, 129, ... On its round (a value of 1-104 now, whatever
  // came before) it is back where it was after every 210.
  std::int64_t firstStep = first - lfoOrigin_;
  firstStep += ((1 - firstStep) % 64 + 64) % 64;
  if (!tremoloStepsAt(firstStep)) firstStep += 64;
  const std::int64_t lastCount = end - 1 - lfoOrigin_;
  std::int64_t steps = firstStep <= lastCount ? (lastCount - firstStep) / 64 + 1 : 0;
  if (tremoloValue_ >= 1 && tremoloValue_ <= 104) steps %= 210;
  for (; steps > 0; --steps) tremoloPass(0x1FF);
  noise_ = opl2::noiseJumpSamples(noise_, samples);
  timers_.setLowFrequencyOrigin(lfoOrigin_);
  timers_.advanceTo(end);
  sampleIndex_ = end;
}

}  // namespace pc
