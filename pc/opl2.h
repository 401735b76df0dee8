// The Yamaha YM3812 (OPL2) FM synthesizer of the virtual PC.
//
// The chip makes one sample per 72 cycles of its 3.579545 MHz clock: 49,716 samples per second,
// exactly one per 24 input clocks of the PC's timer chip. It never owns time: the caller renders
// up to the sample a register write falls in (generate or skip), then writes. Everything inside is
// integer and follows the chip's own arithmetic, so the same writes at the same samples give the
// same output on any host.
//
// Output: the sum of the nine channels, clipped to 16 bits. One operator at full scale swings
// from -4085 to +4084 (the chip's 13-bit operator output); the rhythm instruments count twice.
//
// Register map (the chip decodes the register number in full; writes to the holes do nothing):
//   01h        TEST(7-6) WSE(5) TEST(4-0)           WSE: waveform select enable
//   02h        timer 1 preset (80 us steps)
//   03h        timer 2 preset (320 us steps)
//   04h        RST(7) MASK1(6) MASK2(5) - - - ST2(1) ST1(0)
//   08h        CSM(7) NTS(6)
//   20h-35h    AM(7) VIB(6) EGT(5) KSR(4) MULT(3-0)   per operator slot
//   40h-55h    KSL(7-6) TL(5-0)
//   60h-75h    AR(7-4) DR(3-0)
//   80h-95h    SL(7-4) RR(3-0)
//   E0h-F5h    - - - - - - WS(1-0)
//   A0h-A8h    FNUM(7-0)                                per channel
//   B0h-B8h    - - KEYON(5) BLOCK(4-2) FNUM(9-8)
//   BDh        DAM(7) DVB(6) RHYTHM(5) BD(4) SD(3) TOM(2) TC(1) HH(0)
//   C0h-C8h    - - - - FB(3-1) CNT(0)
// Operator registers use the low five bits of the number as a slot offset: 00h-05h, 08h-0Dh and
// 10h-15h are the 18 slots, 06h, 07h, 0Eh, 0Fh and 16h-1Fh are holes. Channel c has its modulator
// at offset (c mod 3) + 8 * (c div 3) and its carrier three offsets further on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/opl2_tables.h"

namespace pc {

class Opl2 {
 public:
  static constexpr int kSampleRateHz = 49716;       // 3,579,545 Hz / 72
  static constexpr int kTimerClocksPerSample = 24;  // 1,193,182 Hz * 24 = 8 * 3,579,545 Hz
  static constexpr int kChannels = 9;
  static constexpr int kSlots = 18;
  static constexpr int kFullScaleOperator = 4084;  // largest magnitude of one operator

  // Status register bits (port 0x388 read). The low bits read as 06h on the OPL2.
  static constexpr std::uint8_t kStatusIrq = 0x80;
  static constexpr std::uint8_t kStatusTimer1 = 0x40;
  static constexpr std::uint8_t kStatusTimer2 = 0x20;
  static constexpr std::uint8_t kStatusIdleBits = 0x06;

  Opl2();

  void reset();                           // power-on state: every register 0
  void writeAddress(std::uint8_t value);  // port 0x388
  void writeData(std::uint8_t value);     // port 0x389, to the register last addressed
  std::uint8_t readStatus() const;        // port 0x388 read
  void writeRegister(std::uint8_t reg, std::uint8_t value);
  // The last value written to a register (the chip itself cannot be read back).
  std::uint8_t registerValue(std::uint8_t reg) const { return registers_[reg]; }

  // The next out.size() samples; timers and envelopes advance with them.
  void generate(std::span<std::int16_t> out);
  // Advance by `samples` without output. While every operator is silent this costs little per
  // sample; the timers, counters and phases end up exactly where generate would leave them.
  void skip(std::int64_t samples);
  // Every operator's envelope fully attenuated, and none about to start an attack.
  bool silent() const;
  // Samples generated or skipped since reset.
  std::int64_t sampleIndex() const { return sampleIndex_; }

 private:
  enum class EnvelopePhase : std::uint8_t { Attack, Decay, Sustain, Release };
  // Where an operator's key-on comes from: the channel's KEYON bit, a rhythm bit or CSM.
  static constexpr std::uint8_t kKeyChannel = 1;
  static constexpr std::uint8_t kKeyRhythm = 2;
  static constexpr std::uint8_t kKeyCsm = 4;
  static constexpr int kBlockSamples = 64;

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

    // Derived from the registers and the channel's frequency.
    std::array<std::uint32_t, 8> phaseStepByVibrato{};  // 19-bit phase step per vibrato position
    std::uint16_t attenuationBase = 0;          // 4 * TL + key scale level, in 0.1875 dB steps
    std::uint8_t tremoloMask = 0;               // 0xFF with AM, else 0
    std::array<std::uint8_t, 4> rateByPhase{};  // effective envelope rate 0..63 per phase
    const std::uint16_t* wave = nullptr;

    // State.
    std::uint32_t phase = 0;         // 19-bit accumulator; the top 10 bits address the wave
    std::uint16_t envelope = 0x1FF;  // attenuation 0..511 in 0.1875 dB steps
    EnvelopePhase envelopePhase = EnvelopePhase::Release;
    std::uint8_t key = 0;          // kKey* sources holding the key down
    std::int16_t out = 0;          // this sample's output
    std::int16_t previousOut = 0;  // the one before (feedback averages the two)
  };

  struct Channel {
    std::uint16_t fnum = 0;  // 10-bit F-number
    std::uint8_t block = 0;  // octave 0..7
    std::uint8_t feedback = 0;
    bool additive = false;                    // CNT: 1 = both operators to the output, 0 = FM
    std::uint8_t modulator = 0, carrier = 0;  // slot numbers
  };

  // What the chip's global counters give one block. Blocks never cross a multiple of 64
  // samples, so the tremolo (one step per 64 samples) and the vibrato position (one per 1024)
  // hold for the whole block; the envelope counter and the noise change every sample.
  struct BlockGlobals {
    int samples = 0;
    int tremolo = 0;
    int vibratoPosition = 0;
    std::array<std::uint32_t, kBlockSamples> noise{};  // the noise register as each sample starts
    // Where the envelope counter stands, as sets of samples (bit i = sample i of the block): the
    // odd samples, those with each egAdd value and those with each counterLow value.
    std::uint64_t oddSamples = 0;
    std::array<std::uint64_t, 14> samplesWithAdd{};
    std::array<std::uint64_t, 4> samplesWithLow{};
  };

  struct Timer {
    std::uint8_t preset = 0;
    std::uint16_t counter = 0;  // counts up; overflows at 256
    bool running = false;
    bool masked = false;
    bool flag = false;
  };

  // Register handlers, named after the register they serve.
  void write01(std::uint8_t value);
  void write04(std::uint8_t value);
  void write08(std::uint8_t value);
  void write20(int slot, std::uint8_t value);
  void write40(int slot, std::uint8_t value);
  void write60(int slot, std::uint8_t value);
  void write80(int slot, std::uint8_t value);
  void writeE0(int slot, std::uint8_t value);
  void writeA0(int channel, std::uint8_t value);
  void writeB0(int channel, std::uint8_t value);
  void writeBD(std::uint8_t value);
  void writeC0(int channel, std::uint8_t value);

  void updateOperator(int slot);  // re-derive a slot from its registers and its channel
  void updateChannel(int channel);
  void setKey(int slot, std::uint8_t source, bool on);

  // One block of at most `samples` samples: the global counters and timers move on. The block
  // ends at the next multiple of 64, after a timer 1 overflow in CSM mode, and after one sample
  // when an operator starts its attack (its phase restarts after that sample).
  void prepareBlock(int samples);
  bool advanceTimer(Timer& timer, std::int64_t ticks);
  // Fills attenuation_[slot] for the block and steps the envelope.
  void runEnvelope(int slot, const opl2::EgShiftRows& egShiftRows);
  std::uint64_t stepMask(int rate) const;
  void setCounterSets(std::int64_t first, int samples);  // the block's samples where `rate` steps
  // Channels 0..channels-1 as two-operator voices: modulatorOut_, then channelOut_.
  void renderModulators(int channels);
  template <int N, bool Held>
  void runFeedbackChains(const int* channels);  // N modulators with feedback side by side
  void renderCarriers(int channels);
  using IndexRow = std::array<std::uint16_t, kBlockSamples>;
  using OutputRow = std::array<std::int16_t, kBlockSamples>;
  // One operator's outputs for a block (whole groups of samples) from its wave indices.
  void lookUp(int slot, const IndexRow& index, int groups, OutputRow& out) const;
  void renderRhythmChannels();  // channels 7 and 8 in rhythm mode
  void renderBlock(std::int16_t* out);
  void fastForwardSilent(std::int64_t samples);

  std::array<std::uint8_t, 256> registers_{};
  std::uint8_t address_ = 0;
  std::array<Operator, kSlots> operators_{};
  std::array<Channel, kChannels> channels_{};
  bool waveSelectEnabled_ = false;
  bool csm_ = false;
  bool noteSelect_ = false;
  bool deepTremolo_ = false;
  bool deepVibrato_ = false;
  bool rhythm_ = false;
  Timer timer1_{};
  Timer timer2_{};
  bool csmKeysHeld_ = false;    // CSM keyed every slot for the current sample
  bool csmOverflowed_ = false;  // timer 1 overflowed in CSM mode at the end of the last block

  // Global counters. The tremolo, vibrato and envelope counters are functions of the sample
  // index; the noise register is kept.
  std::int64_t sampleIndex_ = 0;
  std::uint32_t noise_ = 1;         // 23-bit noise register
  std::uint8_t topCymbalBit3_ = 0;  // phase bits of the top cymbal, kept for the hi-hat
  std::uint8_t topCymbalBit5_ = 0;

  // Scratch of the block being rendered: the counters, each slot's attenuation per sample (in
  // wave steps, 8 per envelope step) and whether it holds for the block, each channel's
  // modulator output and its output, and the clipped sum of the channels.
  static constexpr int kChainsPerPass = 4;
  struct FeedbackChains {
    // The wave index before feedback, 32 bits wide so that the chain adds it from memory.
    std::array<std::array<std::uint32_t, kBlockSamples>, kChainsPerPass> phase{};
    std::array<IndexRow, kChainsPerPass> attenuation{};
    std::array<OutputRow, kChainsPerPass> out{};
  };
  BlockGlobals block_{};
  std::array<IndexRow, kSlots> attenuation_{};
  std::array<bool, kSlots> heldAttenuation_{};
  std::array<OutputRow, kChannels> modulatorOut_{};
  std::array<OutputRow, kChannels> channelOut_{};
  FeedbackChains chains_{};
  IndexRow waveIndex_{};  // one operator's wave index per sample
  // The rhythm section's wave indices and outputs: hi-hat, snare drum, tom-tom, top cymbal.
  std::array<IndexRow, 4> rhythmIndex_{};
  std::array<OutputRow, 4> rhythmOut_{};
  OutputRow mix_{};
};

}  // namespace pc
