// The YM3812's operators rendered a block of samples at a time: envelopes, phases, the wave and
// exp look-ups, feedback, the rhythm section and the chip's sum. The renderer owns the scratch of
// the block it renders; the slots' state is the chip's (opl2::Voices), moved on by each block.
#pragma once

#include <array>
#include <cstdint>

#include "pc/opl2_state.h"
#include "pc/opl2_tables.h"

namespace pc {

class Opl2Renderer {
 public:
  static constexpr int kBlockSamples = 64;

  // What the chip's global counters give one block. Blocks never cross a step of the tremolo
  // (one per 64 samples) or of the vibrato position (one per 1024), so those hold for the whole
  // block; the envelope counter and the noise change every sample.
  struct Block {
    std::int64_t first = 0;  // the block's first sample
    int samples = 0;
    std::array<int, 2> tremolo{};  // at 1 dB and at 4.8 dB
    int vibratoPosition = 0;
    std::array<std::uint32_t, kBlockSamples> noise{};  // the noise register as each sample starts
    // Where the envelope counter stands, as sets of samples (bit i = sample i of the block): the
    // odd samples, those with each egAdd value and those with each counterLow value.
    std::uint64_t oddSamples = 0;
    std::array<std::uint64_t, 14> samplesWithAdd{};
    std::array<std::uint64_t, 4> samplesWithLow{};
  };

  void reset() { *this = Opl2Renderer{}; }
  // The next block: `samples` from sample `first`, the envelope counter's sets filled in; the
  // chip fills in the rest of its counters.
  Block& startBlock(std::int64_t first, int samples);
  const Block& block() const { return block_; }
  // The block's samples into out[0, block().samples): each slot's envelope and phase move on.
  void renderBlock(opl2::Voices& v, std::int16_t* out);

 private:
  using IndexRow = std::array<std::uint16_t, kBlockSamples>;
  using OutputRow = std::array<std::int16_t, kBlockSamples>;

  void setCounterSets(std::int64_t first, int samples);  // the block's samples where `rate` steps
  // Fills attenuation_[slot] and muted_[slot] for the block and steps the envelope.
  void runEnvelope(opl2::Voices& v, int slot, const opl2::EgShiftRows& egShiftRows);
  void stepEnvelopeRow(opl2::Voices& v, int slot, const opl2::EgShiftRows& egShiftRows);
  std::uint64_t stepMask(int rate) const;
  // Channels 0..channels-1 as two-operator voices: modulatorOut_, then carrierOut_.
  void renderModulators(opl2::Voices& v, int channels);
  template <int N, bool Held>
  void runFeedbackChains(const opl2::Voices& v, const int* channels);  // N side by side
  void renderCarriers(const opl2::Voices& v, int channels);
  // One operator's outputs for a block (whole groups of samples) from its wave indices.
  void lookUp(const opl2::Voices& v, int slot, const IndexRow& index, int groups,
              OutputRow& out) const;
  void renderRhythmChannels(opl2::Voices& v);  // channels 7 and 8 in rhythm mode
  void renderRhythmSwitch(opl2::Voices& v);    // channels 7 and 8 in a sample that mixes the modes
  void mixBlock(opl2::Voices& v, std::int16_t* out);

  // Scratch of the block being rendered: the counters, each slot's attenuation per sample (in
  // wave steps, 8 per envelope step) and whether it holds for the block, the samples at which it
  // is left out of the sum, each channel's modulator output and carrier output.
  static constexpr int kChainsPerPass = 4;
  struct FeedbackChains {
    // The wave index before feedback, 32 bits wide so that the chain adds it from memory.
    std::array<std::array<std::uint32_t, kBlockSamples>, kChainsPerPass> phase{};
    std::array<IndexRow, kChainsPerPass> attenuation{};
    std::array<OutputRow, kChainsPerPass> out{};
  };
  Block block_{};
  std::array<IndexRow, opl2::kSlots> attenuation_{};
  std::array<bool, opl2::kSlots> heldAttenuation_{};
  std::array<std::uint64_t, opl2::kSlots> muted_{};
  std::array<OutputRow, opl2::kChannels> modulatorOut_{};
  std::array<OutputRow, opl2::kChannels> carrierOut_{};
  FeedbackChains chains_{};
  IndexRow waveIndex_{};  // one operator's wave index per sample
  // The rhythm section's wave indices and outputs: hi-hat, snare drum, tom-tom, top cymbal.
  std::array<IndexRow, 4> rhythmIndex_{};
  std::array<OutputRow, 4> rhythmOut_{};
};

}  // namespace pc
