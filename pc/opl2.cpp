#include "pc/opl2.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "pc/opl2_tables.h"

namespace pc {

using opl2::EnvelopePhase;
using opl2::kAllRhythm;
using opl2::kBassDrumModulator;
using opl2::kFirstRhythmTurn;
using opl2::kKeyChannel;
using opl2::kKeyCsm;
using opl2::kKeyRhythm;
using opl2::kLastRhythmTurn;
using opl2::kTestHoldLfo;
using opl2::kTestNoAttenuation;
using opl2::kTestOneSample;
using opl2::kTestStepLfo;
using opl2::Operator;
using opl2::restarts;
using opl2::seesRhythm;
using WriteKind = Opl2Bus::WriteKind;

namespace {

constexpr std::uint32_t advanceNoiseOneSample(std::uint32_t noise) {
  return opl2::noiseStep18(noise);
}

// The chip's low-frequency counter moves once per sample and already stands at 7 when sample 0
// is made: it runs through the reset, which only the envelope counter and tremolo obey. Both the
// tremolo and the vibrato follow it (the die model's counters, read at every sample of the
// first 30,000 after reset).
constexpr int kLfoAtSampleZero = 7;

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

}  // namespace

Opl2::Opl2() {
  reset();
}

void Opl2::reset() {
  registers_.fill(0);
  bus_.reset();
  addressClock_ = kAddressLongBefore;
  voices_ = {};
  for (int channel = 0; channel < kChannels; ++channel) {
    voices_.channels[channel].modulator = static_cast<std::uint8_t>(opl2::modulatorSlot(channel));
    voices_.channels[channel].carrier = static_cast<std::uint8_t>(opl2::carrierSlot(channel));
  }
  waveSelectEnabled_ = false;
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
  renderer_.reset();
  for (int slot = 0; slot < kSlots; ++slot) updateOperator(slot);
}

void Opl2::writeAddress(std::uint8_t value) {
  bus_.setAddress(value);
  addressClock_.reset();
}

void Opl2::writeAddress(std::uint8_t value, int clock) {
  const std::int64_t at =
      sampleIndex_ * kClocksPerSample + std::clamp(clock, 0, kClocksPerSample - 1);
  bus_.addressStrobe(value, at);
  addressClock_ = at;
}

OplLogEntry Opl2::writeData(std::uint8_t value, int clock) {
  const int inSample = std::clamp(clock, 0, kClocksPerSample - 1);
  const std::int64_t at = sampleIndex_ * kClocksPerSample + inSample;
  const std::uint8_t reg = bus_.address();
  // The sample the write falls in, before the strobe can move anything on.
  OplLogEntry entry{sampleIndex_, reg, value, static_cast<std::uint8_t>(inSample),
                    kOplLogRestedLead};
  if (addressClock_) {
    entry.lead =
        static_cast<std::int32_t>(std::min<std::int64_t>(at - *addressClock_, kOplLogMaxLead));
  }
  dataStrobe(reg, value, at);
  return entry;
}

std::uint8_t Opl2::readStatus(int clock) const {
  // The next start's count is kept by test bit 7 when slot 17's phase step sees the bit in this
  // sample (prepareBlock), which a write earlier in it may still be on its way to tell.
  bool held = voices_.operators[kSlots - 1].vibratoMask == 0;
  for (const Opl2Bus::PendingWrite& write : bus_.pendingWrites()) {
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
  bus_.addressStrobe(reg, lead < 0 ? Opl2Bus::kRestedAddress : at - lead);
  if (lead < 0) {
    addressClock_.reset();
  } else {
    addressClock_ = at - lead;
  }
  dataStrobe(reg, value, at);
}

// The test register acts at once, the timers' registers at their own moments (Opl2Timers);
// everything the slots read goes on its way to each slot (queueWrite).
void Opl2::dataStrobe(std::uint8_t reg, std::uint8_t value, std::int64_t clock) {
  const std::int64_t at = bus_.dataStrobe(value, clock);
  if (reg == 0x01 && (value & ~registers_[reg] & kTestHoldLfo) != 0) lfoHoldClock_ = at;
  registers_[reg] = value;
  const int slot = opl2::kSlotOfOffset[reg & 0x1F];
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
            queueWrite(at, s, Opl2Bus::kChipWideLead, WriteKind::ChipWide, reg, value);
            queueWrite(at, s, Opl2Bus::kVibratoHoldLead, WriteKind::VibratoHold, reg, value);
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
            queueWrite(at, s, Opl2Bus::kChipWideLead, WriteKind::ChipWide, reg, value);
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
        queueWrite(at, slot, Opl2Bus::kOperatorLead, WriteKind::Operator, reg, value);
        bus_.entersRing(slot);
      }
      break;
    case 0xE0:
      // The chip takes a waveform only while WSE is set; one taken stays when WSE is cleared.
      // It looks at WSE when the value enters the slot's register ring, at most 82 clocks after
      // the data write (pc/opl2_bus.cpp); with the data sheet's rests the next data write comes
      // later (measured with the die: docs/fm-chip.md), so WSE now is what the ring sees.
      if (slot >= 0 && waveSelectEnabled_) {
        queueWrite(at, slot, Opl2Bus::kOperatorLead, WriteKind::Operator, reg, value);
        bus_.entersRing(slot);
      }
      break;
    case 0xA0:
      if (reg == 0xBD) {
        for (int s = 0; s < kSlots; ++s) {
          queueWrite(at, s, Opl2Bus::kChipWideLead, WriteKind::ChipWide, reg, value);
        }
        for (int turn = kFirstRhythmTurn; turn <= kLastRhythmTurn; ++turn) {
          queueWrite(at, turn, Opl2Bus::kChipWideLead, WriteKind::RhythmMode, reg, value);
        }
        // Turn 19 comes in the next sample: a write at its first two clocks still decides how
        // often the cymbal slot of the sample before counts.
        if (Opl2Bus::firstSampleSeeing(at, kLastRhythmTurn, Opl2Bus::kChipWideLead) <
            sampleIndex_) {
          const int was = seesRhythm(voices_.rhythmView, kLastRhythmTurn) ? 2 : 1;
          voices_.lateSum += ((opl2::kRhythm.of(value) != 0 ? 2 : 1) - was) * voices_.lateSlot17;
        }
      } else if (channel < kChannels) {
        for (const int s :
             {voices_.channels[channel].modulator, voices_.channels[channel].carrier}) {
          queueWrite(at, s, Opl2Bus::kChannelLead[s], WriteKind::Channel, reg, value);
        }
        bus_.entersRing(channel);
      }
      break;
    case 0xC0:
      // Only the modulator reads C0h: the connection decides whether it is heard or modulates,
      // the feedback is its own.
      if ((reg & 0xF0) == 0xC0 && channel < kChannels) {
        const int s = voices_.channels[channel].modulator;
        queueWrite(at, s, Opl2Bus::kChannelLead[s], WriteKind::Channel, reg, value);
        queueWrite(at, s, Opl2Bus::kFeedbackLead[s], WriteKind::Feedback, reg, value);
        bus_.entersRing(channel);
      }
      break;
    default:
      break;
  }
}

void Opl2::applyDueWrites() {
  bus_.applyDueWrites(sampleIndex_, [this](const Opl2Bus::PendingWrite& write) {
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
        voices_.operators[slot].feedback = static_cast<std::uint8_t>(opl2::kFeedback.of(value));
        break;
      case WriteKind::ChipWide:
        if (write.reg == 0xBD) {
          writeBD(slot, value);
        } else if (write.reg == 0x01) {
          voices_.operators[slot].testBits = value & (kTestNoAttenuation | kTestOneSample);
        } else {
          voices_.operators[slot].noteSelect = opl2::kNoteSelect.of(value) != 0;
          updateOperator(slot);
        }
        break;
      case WriteKind::RhythmMode:
        writeRhythmMode(slot, opl2::kRhythm.of(value) != 0);
        break;
      case WriteKind::VibratoHold:
        voices_.operators[slot].vibratoMask = (value & kTestHoldLfo) != 0 ? 0 : 7;
        break;
    }
  });
}

// 01h: bit 5 (WSE) lets the E0h registers choose the waveform. Of the test bits, each slot sees
// bits 0, 2 and 7 from the sample its moment comes, as it sees BDh (Operator::testBits).
void Opl2::write01(std::uint8_t value) {
  waveSelectEnabled_ = opl2::kWaveSelectEnable.of(value) != 0;
}

void Opl2::write20(int slot, std::uint8_t value) {
  Operator& op = voices_.operators[slot];
  op.tremolo = opl2::kTremolo.of(value) != 0;
  op.vibrato = opl2::kVibrato.of(value) != 0;
  op.sustained = opl2::kSustained.of(value) != 0;
  op.keyScaleRate = opl2::kKeyScaleRate.of(value) != 0;
  op.mult = static_cast<std::uint8_t>(opl2::kMult.of(value));
  updateOperator(slot);
}

void Opl2::write40(int slot, std::uint8_t value) {
  Operator& op = voices_.operators[slot];
  op.keyScaleLevel = static_cast<std::uint8_t>(opl2::kKeyScaleLevel.of(value));
  op.totalLevel = static_cast<std::uint8_t>(opl2::kTotalLevel.of(value));
  updateOperator(slot);
}

void Opl2::write60(int slot, std::uint8_t value) {
  Operator& op = voices_.operators[slot];
  op.attackRate = static_cast<std::uint8_t>(opl2::kAttackRate.of(value));
  op.decayRate = static_cast<std::uint8_t>(opl2::kDecayRate.of(value));
  updateOperator(slot);
}

// 80h: a sustain level of 15 means 93 dB, not 45 dB: the chip widens it to 31 steps of 3 dB.
void Opl2::write80(int slot, std::uint8_t value) {
  Operator& op = voices_.operators[slot];
  const auto level = static_cast<std::uint8_t>(opl2::kSustainLevel.of(value));
  op.sustainLevel = level == 15 ? 31 : level;
  op.releaseRate = static_cast<std::uint8_t>(opl2::kReleaseRate.of(value));
  updateOperator(slot);
}

void Opl2::writeE0(int slot, std::uint8_t value) {
  voices_.operators[slot].waveSelect = static_cast<std::uint8_t>(opl2::kWaveform.of(value));
  updateOperator(slot);
}

void Opl2::writeA0(int slot, std::uint8_t value) {
  Operator& op = voices_.operators[slot];
  op.fnum = static_cast<std::uint16_t>((op.fnum & 0x300) | value);
  updateOperator(slot);
}

void Opl2::writeB0(int slot, std::uint8_t value) {
  Operator& op = voices_.operators[slot];
  op.fnum = static_cast<std::uint16_t>((op.fnum & 0xFF) | (opl2::kFnumHigh.of(value) << 8));
  op.block = static_cast<std::uint8_t>(opl2::kBlock.of(value));
  setKey(slot, kKeyChannel, opl2::kKeyOn.of(value) != 0);
  updateOperator(slot);
}

// BDh as one slot sees it: the two depths and the five rhythm keys.
void Opl2::writeBD(int slot, std::uint8_t value) {
  Operator& op = voices_.operators[slot];
  op.deepTremolo = opl2::kDeepTremolo.of(value) != 0;
  op.deepVibrato = opl2::kDeepVibrato.of(value) != 0;
  op.rhythmKeys = static_cast<std::uint8_t>(opl2::kRhythmKeys.of(value));
  updateRhythmKey(slot);
  updateOperator(slot);
}

// Rhythm mode as the choice made at slot turn `turn` sees it; leaving it lets go of the rhythm
// keys.
void Opl2::writeRhythmMode(int turn, bool on) {
  const auto bit = static_cast<std::uint8_t>(1u << (turn - kFirstRhythmTurn));  // see seesRhythm
  voices_.rhythmView =
      static_cast<std::uint8_t>(on ? (voices_.rhythmView | bit) : (voices_.rhythmView & ~bit));
  if (turn != kFirstRhythmTurn) return;
  for (int slot = kBassDrumModulator; slot < kSlots; ++slot) updateRhythmKey(slot);
}

void Opl2::updateRhythmKey(int slot) {
  const int bit = opl2::kRhythmKeyBit[slot];
  if (bit < 0) return;
  setKey(slot, kKeyRhythm,
         seesRhythm(voices_.rhythmView, kFirstRhythmTurn) &&
             ((voices_.operators[slot].rhythmKeys >> bit) & 1) != 0);
}

void Opl2::writeC0(int slot, std::uint8_t value) {
  voices_.operators[slot].additive = opl2::kAdditive.of(value) != 0;
}

void Opl2::setKey(int slot, std::uint8_t source, bool on) {
  Operator& op = voices_.operators[slot];
  op.key = static_cast<std::uint8_t>(on ? (op.key | source) : (op.key & ~source));
}

void Opl2::updateOperator(int slot) {
  Operator& op = voices_.operators[slot];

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
  lfoHeldNext_ = (voices_.operators[kSlots - 1].testBits & kTestHoldLfo) != 0;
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
  vibratoTestStep_ = stepsLfo(voices_.operators[kSlots - 1]);
  tremoloTestSteps_ = 0;
  for (int slot = 0; slot < 9; ++slot) {
    if (stepsLfo(voices_.operators[slot])) tremoloTestSteps_ |= 1u << slot;
  }
  samples = std::min(samples, kBlockSamples - static_cast<int>((lfo - 1) & 63));
  samples = std::min(samples, 1024 - static_cast<int>(lfo & 1023));
  if (bus_.writesPending()) {
    samples = static_cast<int>(std::min<std::int64_t>(samples, bus_.nextPendingSample() - first));
  }
  for (const Operator& op : voices_.operators) {
    if (restarts(op) || (op.testBits & kTestOneSample) != 0) samples = 1;
  }
  // The timers count with the counter, but take their count at the start of a sample from it
  // before the hold that slot 17's phase step sees (the start after a set at clock 62-65 still
  // counts: the timers and CSM of testbit7_csm, every sample the die's).
  timers_.setLowFrequencyOrigin(voices_.operators[kSlots - 1].vibratoMask == 0 ? first + 1
                                                                               : lfoOrigin_);
  if (vibratoTestStep_ || tremoloTestSteps_ != 0) samples = 1;  // test bit 3's last steps
  if (lfoHeld) samples = 1;
  if (voices_.rhythmView != 0 && voices_.rhythmView != kAllRhythm)
    samples = 1;  // a switch of rhythm mode
  samples = static_cast<int>(std::min<std::int64_t>(samples, timers_.nextCsmChance() - first));
  const std::int64_t end = first + samples;
  Opl2Renderer::Block& block = renderer_.startBlock(first, samples);
  const int tremolo = tremoloValue_ & 127;
  block.tremolo = {tremolo >> 4, tremolo >> 2};
  block.vibratoPosition = (vibratoPositionAt(lfo) + vibratoTestSteps_) & 7;
  if (testFeedsNoise()) {
    // Test bit 7 also feeds a 1 into the noise register at each move that a slot makes while it
    // sees the bit, in place of the register's own bit (one sample: see above; the drums of
    // testbit7_rand_00103 are the die's with move k taken as slot k's, and not with move k
    // taken as slot k + 1, 3, 9 or 17's).
    block.noise[0] = noise_;
    for (int move = 0; move < kSlots; ++move) {
      const bool fed = (voices_.operators[move].testBits & kTestHoldLfo) != 0;
      noise_ = fed ? (noise_ >> 1) | (std::uint32_t{1} << 22) : opl2::noiseStep(noise_);
    }
  } else if (voices_.rhythmView != 0) {
    for (int i = 0; i < samples; ++i) {
      block.noise[i] = noise_;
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

void Opl2::generate(std::span<std::int16_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    int samples = static_cast<int>(std::min<std::size_t>(kBlockSamples, out.size() - done));
    if (bus_.writesPending()) applyDueWrites();
    // CSM keys every slot, the rhythm section's too, for the one sample in which timer 1
    // loads its preset (the csm logs in tests/opl2_die).
    const bool csmKeys = timers_.csmKeysNow();
    if (csmKeys) {
      for (int slot = 0; slot < kSlots; ++slot) setKey(slot, kKeyCsm, true);
      samples = 1;
    }
    prepareBlock(samples);
    renderer_.renderBlock(voices_, out.data() + done);
    if (csmKeys) {
      for (int slot = 0; slot < kSlots; ++slot) setKey(slot, kKeyCsm, false);
    }
    done += static_cast<std::size_t>(renderer_.block().samples);
  }
}

bool Opl2::silent() const {
  return !bus_.writesPending() && operatorsSilent();
}

bool Opl2::testBitsHold() const {
  return vibratoTestStep_ || tremoloTestSteps_ != 0 || lfoHeldNext_ ||
         std::any_of(voices_.operators.begin(), voices_.operators.end(),
                     [](const Operator& op) { return (op.testBits & kTestOneSample) != 0; });
}

bool Opl2::testFeedsNoise() const {
  return std::any_of(voices_.operators.begin(), voices_.operators.end(),
                     [](const Operator& op) { return (op.testBits & kTestHoldLfo) != 0; });
}

bool Opl2::operatorsSilent() const {
  return std::all_of(voices_.operators.begin(), voices_.operators.end(), [](const Operator& op) {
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
    if (bus_.writesPending()) applyDueWrites();
    std::int64_t quiet = samples - kGeneratedTail;
    if (bus_.writesPending()) {
      quiet = std::min(quiet, bus_.nextPendingSample() - sampleIndex_ - kGeneratedTail);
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
  for (Operator& op : voices_.operators) {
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
