#include "pc/opl2_render.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace pc {

using opl2::Channel;
using opl2::kAllRhythm;
using opl2::kBassDrumModulator;
using opl2::kChannels;
using opl2::kHiHat;
using opl2::kSlots;
using opl2::kSnareDrum;
using opl2::kTestHoldPhase;
using opl2::kTestNoAttenuation;
using opl2::kTomTom;
using opl2::kTopCymbal;
using opl2::Operator;
using opl2::restarts;
using opl2::seesRhythm;

namespace {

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

constexpr std::uint64_t firstSamples(int samples) {
  return samples >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << samples) - 1;
}

// One sample of an operator's envelope generator. Returns the attenuation that this sample's
// output uses (the level before the step, plus total level, key scale level and tremolo);
// `restart` is a key-on seen in the release phase. `muted` tells whether the chip leaves this
// sample's output out of the sum: outside the attack, at 8 steps from the bottom or less (the
// envelope generator's mute, which also parks the level at 511).
inline int stepEnvelope(Operator& op, const std::uint8_t* shiftRow, int tremolo, bool restart,
                        bool& muted) {
  using Phase = opl2::EnvelopePhase;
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

// True when the envelope may change this sample whatever the counter says: a restart, the end of
// the attack or of the decay, a key-off not yet seen, or a level to park at 511. Otherwise only
// a step of the counter moves it.
inline bool envelopeMayTurn(const Operator& op) {
  using Phase = opl2::EnvelopePhase;
  const Phase phase = op.envelopePhase;
  return (op.key != 0 && phase == Phase::Release) || (phase == Phase::Attack && op.envelope == 0) ||
         (phase == Phase::Decay && (op.envelope >> 4) == op.sustainLevel) ||
         (op.key == 0 && phase != Phase::Release) ||
         (phase != Phase::Attack && (op.envelope & 0x1F8) == 0x1F8 && op.envelope != 0x1FF);
}

}  // namespace

Opl2Renderer::Block& Opl2Renderer::startBlock(std::int64_t first, int samples) {
  block_.first = first;
  block_.samples = samples;
  setCounterSets(first, samples);
  return block_;
}

// A whole block starts where the tremolo steps, on an even sample, so it sees 32 counts of the
// envelope counter, two samples each; their pattern depends only on the first count modulo 32,
// but for the one count that is a multiple of 32.
void Opl2Renderer::setCounterSets(std::int64_t first, int samples) {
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
void Opl2Renderer::runEnvelope(opl2::Voices& v, int slot, const opl2::EgShiftRows& rows) {
  stepEnvelopeRow(v, slot, rows);
  if ((v.operators[slot].testBits & kTestNoAttenuation) != 0) {
    attenuation_[slot][0] = 0;
    heldAttenuation_[slot] = true;
  }
}

void Opl2Renderer::stepEnvelopeRow(opl2::Voices& v, int slot, const opl2::EgShiftRows& rows) {
  auto rowAt = [this, &rows](int i) {
    const EgCounterState eg = egCounterAt(block_.first + i);
    return rows[eg.oddSample ? 1 : 0][eg.add][eg.low].data();
  };
  Operator& op = v.operators[slot];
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
        op.envelopePhase != opl2::EnvelopePhase::Attack && (op.envelope & 0x1F8) == 0x1F8;
    // An attack at rates 60-63 is instant at the key-on and never steps after it.
    const bool never = rate == 0 || (op.envelope == 0x1FF && heldMuted) ||
                       (op.envelopePhase == opl2::EnvelopePhase::Attack && rate >= 60);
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
std::uint64_t Opl2Renderer::stepMask(int rate) const {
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

// The scratch rows of Opl2Renderer (kRowSamples is its block length, checked in renderModulators).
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
void Opl2Renderer::lookUp(const opl2::Voices& v, int slot, const IndexRow& index, int groups,
                          OutputRow& out) const {
  const std::int16_t* output = opl2::outputTable().data();
  const std::uint16_t* wave = v.operators[slot].wave;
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
void Opl2Renderer::renderModulators(opl2::Voices& v, int channels) {
  static_assert(kRowSamples == kBlockSamples);
  const int vibrato = block_.vibratoPosition;
  const int groups = wholeGroups(block_.samples);
  std::array<int, kChannels> withFeedback{};
  int chains = 0;
  for (int c = 0; c < channels; ++c) {
    const Channel& ch = v.channels[c];
    if (v.operators[ch.modulator].feedback != 0) {
      withFeedback[chains++] = c;
      continue;
    }
    // Without feedback every sample stands alone.
    const Operator& op = v.operators[ch.modulator];
    phaseIndices(op.phase, op.phaseStep(vibrato), groups, waveIndex_);
    lookUp(v, ch.modulator, waveIndex_, groups, modulatorOut_[c]);
  }
  // Each chain waits for its own last output, so the chains run side by side, as many per pass
  // as stay in registers, and the passes share them out evenly.
  using ChainPass = void (Opl2Renderer::*)(const opl2::Voices&, const int*);
  static constexpr auto kChainPasses = []<int... N>(std::integer_sequence<int, N...>) {
    return std::array<std::array<ChainPass, sizeof...(N)>, 2>{
        {{&Opl2Renderer::runFeedbackChains<N + 1, false>...},
         {&Opl2Renderer::runFeedbackChains<N + 1, true>...}}};
  }
  (std::make_integer_sequence<int, kChainsPerPass>{});
  const int passes = (chains + kChainsPerPass - 1) / kChainsPerPass;
  for (int pass = 0, first = 0; pass < passes; ++pass) {
    const int count = (chains - first + (passes - pass) - 1) / (passes - pass);
    const bool held =
        std::all_of(&withFeedback[first], &withFeedback[first + count],
                    [this, &v](int c) { return heldAttenuation_[v.channels[c].modulator]; });
    (this->*kChainPasses[held ? 1 : 0][count - 1])(v, &withFeedback[first]);
    first += count;
  }
  // The last two outputs are the next block's feedback history.
  for (int c = 0; c < channels; ++c) {
    Operator& op = v.operators[v.channels[c].modulator];
    const OutputRow& out = modulatorOut_[c];
    op.previousOut = block_.samples >= 2 ? out[block_.samples - 2] : op.out;
    op.out = out[block_.samples - 1];
  }
}

// Each chain keeps its last two outputs in registers. With every attenuation held for the block
// (the usual case) each chain has its own attenuated table and one look-up less to add.
template <int N, bool Held>
void Opl2Renderer::runFeedbackChains(const opl2::Voices& v, const int* channels) {
  const std::int16_t* output = opl2::outputTable().data();
  const int samples = block_.samples;
  const int vibrato = block_.vibratoPosition;
  std::array<const std::uint16_t*, N> wave{};
  std::array<const std::int16_t*, N> attenuated{};
  std::array<int, N> shift{};
  std::array<int, N> last{};
  std::array<int, N> previous{};
  for (int k = 0; k < N; ++k) {
    const Channel& ch = v.channels[channels[k]];
    const Operator& op = v.operators[ch.modulator];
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
void Opl2Renderer::renderCarriers(const opl2::Voices& v, int channels) {
  const int vibrato = block_.vibratoPosition;
  const int groups = wholeGroups(block_.samples);
  for (int c = 0; c < channels; ++c) {
    const Channel& ch = v.channels[c];
    const Operator& op = v.operators[ch.carrier];
    const std::uint32_t phase = op.phase;
    const std::uint32_t step = op.phaseStep(vibrato);
    if (v.operators[ch.modulator].additive) {
      phaseIndices(phase, step, groups, waveIndex_);
    } else {
      modulatedPhaseIndices(phase, step, groups, modulatorOut_[c], waveIndex_);
    }
    lookUp(v, ch.carrier, waveIndex_, groups, carrierOut_[c]);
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
void Opl2Renderer::renderRhythmChannels(opl2::Voices& v) {
  const int samples = block_.samples;
  const int groups = wholeGroups(samples);
  const int vibrato = block_.vibratoPosition;
  Operator& hiHat = v.operators[kHiHat];
  Operator& tomTom = v.operators[kTomTom];
  const Operator& topCymbal = v.operators[kTopCymbal];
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
      (std::uint32_t{v.topCymbalBit3} << 3) | (std::uint32_t{v.topCymbalBit5} << 5);
  hhIndex[0] = rhythmHiHatIndex(rhythmRing(hiHat.phase >> 9, tcKept), block_.noise[0]);
  phaseIndices(tomTom.phase, tomTom.phaseStep(vibrato), groups, ttIndex);

  lookUp(v, kHiHat, hhIndex, groups, rhythmOut_[0]);
  lookUp(v, kSnareDrum, sdIndex, groups, rhythmOut_[1]);
  lookUp(v, kTomTom, ttIndex, groups, rhythmOut_[2]);
  lookUp(v, kTopCymbal, tcIndex, groups, rhythmOut_[3]);
  const std::uint32_t tcLast =
      (topCymbal.phase + tcStep * static_cast<std::uint32_t>(samples - 1)) >> 9;
  v.topCymbalBit3 = static_cast<std::uint8_t>((tcLast >> 3) & 1);
  v.topCymbalBit5 = static_cast<std::uint8_t>((tcLast >> 5) & 1);
}

void Opl2Renderer::renderBlock(opl2::Voices& v, std::int16_t* out) {
  const int samples = block_.samples;
  // A key-on seen in the release phase restarts the phase after the block's one sample.
  std::array<bool, kSlots> restart{};
  const opl2::EgShiftRows& egShiftRows = opl2::egShiftRows();
  for (int slot = 0; slot < kSlots; ++slot) {
    restart[slot] = restarts(v.operators[slot]);
    runEnvelope(v, slot, egShiftRows);
  }
  // Every modulator first, then every carrier: only a modulator with feedback depends on its
  // own last sample.
  // Channel 6 is the same voice in both modes, only heard differently.
  const bool melodic = v.rhythmView == 0;
  const bool rhythm = v.rhythmView == kAllRhythm;
  const int twoOperatorChannels = melodic ? kChannels : 7;
  renderModulators(v, twoOperatorChannels);
  renderCarriers(v, twoOperatorChannels);
  if (rhythm) {
    renderRhythmChannels(v);
  } else if (!melodic) {
    renderRhythmSwitch(v);
  }
  // Test bit 2 of 01h holds the phase accumulator at 0 as a key-on does, every sample it is seen
  // (blocks are one sample then): each sample plays the phase step of the sample before, the
  // first one the accumulated phase (the testbit2_rand_00101 and _00105 logs, every sample the
  // die's, drums and noise included).
  for (int slot = 0; slot < kSlots; ++slot) {
    Operator& op = v.operators[slot];
    const std::uint32_t step = op.phaseStep(block_.vibratoPosition);
    const std::uint32_t start = restart[slot] || (op.testBits & kTestHoldPhase) != 0 ? 0 : op.phase;
    op.phase = (start + step * static_cast<std::uint32_t>(samples)) & 0x7FFFF;
  }
  if (!seesRhythm(v.rhythmView, 17) && seesRhythm(v.rhythmView, 18)) {
    // Rhythm mode came on between turns 17 and 18: the cymbal bits take slot 0's next phase.
    const std::uint32_t next = v.operators[0].phase >> 9;
    v.topCymbalBit3 = static_cast<std::uint8_t>((next >> 3) & 1);
    v.topCymbalBit5 = static_cast<std::uint8_t>((next >> 5) & 1);
  }
  mixBlock(v, out);
}

// The one sample in which a switch of rhythm mode has reached some of the chip's choices about
// channels 7 and 8 and not yet the others (see kFirstRhythmTurn): each of their slots takes its
// phase, modulation and feedback store as the choice at its turn sees the mode. The outputs go
// to the melodic rows (modulatorOut_, carrierOut_), and mixBlock counts them.
void Opl2Renderer::renderRhythmSwitch(opl2::Voices& v) {
  auto seen = [&v](int turn) { return seesRhythm(v.rhythmView, turn); };
  const std::int16_t* output = opl2::outputTable().data();
  auto look = [&](int slot, std::uint32_t index) {
    return output[std::uint32_t{v.operators[slot].wave[index & 0x3FF]} + attenuation_[slot][0]];
  };
  auto own = [&v](int slot) { return (v.operators[slot].phase >> 9) & 0x3FF; };
  auto feedback = [](const Operator& op) {
    return op.feedback == 0
               ? 0u
               : static_cast<std::uint32_t>((op.previousOut + op.out) >> (9 - op.feedback));
  };
  auto store = [](Operator& op, std::int16_t out) {
    op.previousOut = op.out;
    op.out = out;
  };
  Operator& hiHat = v.operators[kHiHat];
  Operator& tomTom = v.operators[kTomTom];
  const std::uint32_t noise = block_.noise[0];
  const std::uint32_t hh = own(kHiHat);
  const std::uint32_t tc = own(kTopCymbal);
  const std::uint32_t tcKept =
      (std::uint32_t{v.topCymbalBit3} << 3) | (std::uint32_t{v.topCymbalBit5} << 5);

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
    v.topCymbalBit3 = static_cast<std::uint8_t>((tc >> 3) & 1);
    v.topCymbalBit5 = static_cast<std::uint8_t>((tc >> 5) & 1);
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
void Opl2Renderer::mixBlock(opl2::Voices& v, std::int16_t* out) {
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
  late[0] = v.lateSum;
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
    const Channel& ch = v.channels[c];
    add(carriers, carrierOut_[c], ch.carrier, 1);
    if (v.operators[ch.modulator].additive) add(modulators, modulatorOut_[c], ch.modulator, 1);
  }
  // Slots 12-17, each as the choice two turns after its own sees rhythm mode: in rhythm mode
  // the bass drum's modulator is not heard and the others count twice; otherwise a modulator is
  // heard in additive mode and a carrier always, once.
  const std::array<const OutputRow*, 6> rows =
      v.rhythmView == kAllRhythm
          ? std::array<const OutputRow*, 6>{&modulatorOut_[6], &rhythmOut_[0], &rhythmOut_[2],
                                            &carrierOut_[6],   &rhythmOut_[1], &rhythmOut_[3]}
          : std::array<const OutputRow*, 6>{&modulatorOut_[6], &modulatorOut_[7], &modulatorOut_[8],
                                            &carrierOut_[6],   &carrierOut_[7],   &carrierOut_[8]};
  for (int k = 0; k < 6; ++k) {
    const int slot = kBassDrumModulator + k;
    const bool rhythm = seesRhythm(v.rhythmView, slot + 2);
    const bool modulator = k < 3;
    int times = rhythm ? 2 : 1;
    if (modulator && (rhythm ? slot == kBassDrumModulator : !v.operators[slot].additive)) times = 0;
    if (times != 0) add(modulator ? high : late, *rows[k], slot, times);
  }
  const bool cymbalMuted = ((muted_[kTopCymbal] >> (samples - 1)) & 1) != 0;
  v.lateSlot17 = cymbalMuted ? std::int16_t{0} : (*rows[5])[samples - 1];
  std::array<std::int16_t, kBlockSamples> mixed;
  for (int i = 0; i < kBlockSamples; ++i) {
    const std::int32_t sum = carriers[i] + modulators[i] + high[i] + late[i];
    mixed[i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
  }
  std::copy_n(mixed.begin(), samples, out);
  v.lateSum = late[samples];
}

}  // namespace pc
