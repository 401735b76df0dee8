// The Yamaha YM3812 (OPL2) FM synthesizer of the virtual PC.
//
// The chip makes one sample per 72 cycles of its 3.579545 MHz clock: 49,716 samples per second,
// exactly one per 24 input clocks of the PC's timer chip. It never owns time: the caller renders
// up to the sample a register write falls in (generate or skip), then writes, naming the master
// clock (0-71) of that sample at which the data write lands. Everything inside is integer and
// follows the chip's own arithmetic and timing, so the same writes at the same clocks give the
// same output on any host, sample for sample what the chip gives (docs/fm-chip.md says how that
// was measured).
//
// Output: the chip's digital sum of the operators, clipped to 16 bits. One operator at full scale
// swings from -4085 to +4084 (the chip's 13-bit operator output); the rhythm instruments count
// twice; an operator whose envelope has died away is left out of the sum, so silence is 0.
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
#include <vector>

#include "pc/opl2_tables.h"
#include "pc/opl2_timers.h"

namespace pc {

class Opl2 {
 public:
  static constexpr int kSampleRateHz = 49716;       // 3,579,545 Hz / 72
  static constexpr int kTimerClocksPerSample = 24;  // 1,193,182 Hz * 24 = 8 * 3,579,545 Hz
  static constexpr int kChannels = 9;
  static constexpr int kSlots = 18;
  static constexpr int kFullScaleOperator = 4084;  // largest magnitude of one operator
  static constexpr int kClocksPerSample = 72;      // master clocks
  // Where in its sample a write lands when the caller names no clock: 20 master clocks in, where
  // a bus that writes the address at the start of the sample puts the data strobe.
  static constexpr int kDefaultWriteClock = 20;
  // A write whose address clock is not named: the address came with the data sheet's rests
  // after the write before (at least 84 clocks after its data), and so changes nothing of it.
  static constexpr int kRestedAddress = -1;

  // Status register bits (port 0x388 read). The low bits read as 06h on the OPL2.
  static constexpr std::uint8_t kStatusIrq = Opl2Timers::kStatusIrq;
  static constexpr std::uint8_t kStatusTimer1 = Opl2Timers::kStatusTimer1;
  static constexpr std::uint8_t kStatusTimer2 = Opl2Timers::kStatusTimer2;
  static constexpr std::uint8_t kStatusIdleBits = Opl2Timers::kStatusIdleBits;

  Opl2();

  // The state just after a reset from power-on (every latch 0, the reset held for eight samples):
  // the next sample generated is the first the chip latches after the reset ends.
  void reset();
  // Port 0x388. With a clock, the address strobe begins at master clock `clock` (0-71) of sample
  // sampleIndex(): one that comes too soon after a data write keeps that write's value from
  // its register, or replaces it (see dataStrobe). Without, it only chooses the register.
  void writeAddress(std::uint8_t value);
  void writeAddress(std::uint8_t value, int clock);
  // Port 0x389, to the register last addressed: the data write lands at master clock `clock`
  // (0-71) of sample sampleIndex(), the next one to be generated.
  void writeData(std::uint8_t value, int clock = kDefaultWriteClock);
  // Port 0x388 read, its strobe beginning at master clock `clock` (0-71) of sample sampleIndex().
  std::uint8_t readStatus(int clock = kDefaultWriteClock) const;
  // The address write `lead` master clocks before the data write (or rested: kRestedAddress),
  // then the data write.
  void writeRegister(std::uint8_t reg, std::uint8_t value, int clock = kDefaultWriteClock,
                     int lead = kRestedAddress);
  // The last value written to a register (the chip itself cannot be read back).
  std::uint8_t registerValue(std::uint8_t reg) const { return registers_[reg]; }

  // The next out.size() samples; timers and envelopes advance with them.
  void generate(std::span<std::int16_t> out);
  // Advance by `samples` without output. While every operator is silent this takes the same
  // short time whatever the length; the timers, counters, phases and the noise register end up
  // exactly where generate would leave them.
  void skip(std::int64_t samples);
  // Every operator's envelope fully attenuated, none about to start an attack and no write
  // still on its way to an operator.
  bool silent() const;
  // Samples generated or skipped since reset.
  std::int64_t sampleIndex() const { return sampleIndex_; }

 private:
  enum class EnvelopePhase : std::uint8_t { Attack, Decay, Sustain, Release };
  // Where an operator's key-on comes from: the channel's KEYON bit, a rhythm bit or CSM.
  static constexpr std::uint8_t kKeyChannel = 1;
  static constexpr std::uint8_t kKeyRhythm = 2;
  static constexpr std::uint8_t kKeyCsm = 4;
  // The test bits of 01h that the model plays (docs/fm-chip.md): every attenuation 0, every
  // phase accumulator held at 0, the vibrato and tremolo stepped every sample, the
  // low-frequency counter held at 0 and 1s into the noise.
  static constexpr std::uint8_t kTestNoAttenuation = 0x01;
  static constexpr std::uint8_t kTestHoldPhase = 0x04;
  static constexpr std::uint8_t kTestStepLfo = 0x08;
  static constexpr std::uint8_t kTestHoldLfo = 0x80;
  // The bits that make blocks of one sample while a slot sees them.
  static constexpr std::uint8_t kTestOneSample = kTestHoldPhase | kTestStepLfo | kTestHoldLfo;
  static constexpr int kBlockSamples = 64;

  // The chip serves its 18 slots one after another, four master clocks each, and each slot reads
  // its registers at its own moment of the sample. So an operator keeps its own view of every
  // register it reads, its channel's and the chip-wide ones included, and a write reaches each
  // operator at the sample its moment comes (see pendingWrites_).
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

  struct Channel {
    std::uint8_t modulator = 0, carrier = 0;  // slot numbers
  };

  // A register write on its way to the operators: what `slot` (or the whole chip, -1) sees from
  // sample `sample` on.
  enum class WriteKind : std::uint8_t {
    Operator,
    Channel,
    Feedback,
    ChipWide,
    RhythmMode,
    VibratoHold
  };
  struct PendingWrite {
    std::uint32_t write = 0;  // which data write it comes from (dataWrites_ then)
    std::int64_t sample = 0;
    std::int8_t slot = -1;
    WriteKind kind = WriteKind::Operator;
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
  };

  // What the chip's global counters give one block. Blocks never cross a step of the tremolo
  // (one per 64 samples) or of the vibrato position (one per 1024), so those hold for the whole
  // block; the envelope counter and the noise change every sample.
  struct BlockGlobals {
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

  // Register handlers, named after the register they serve; each sets what one slot sees.
  void write01(std::uint8_t value);
  void write20(int slot, std::uint8_t value);
  void write40(int slot, std::uint8_t value);
  void write60(int slot, std::uint8_t value);
  void write80(int slot, std::uint8_t value);
  void writeE0(int slot, std::uint8_t value);
  void writeA0(int slot, std::uint8_t value);
  void writeB0(int slot, std::uint8_t value);
  void writeBD(int slot, std::uint8_t value);
  void writeC0(int slot, std::uint8_t value);
  void writeRhythmMode(int turn, bool on);

  // The bus. Each strobe, address or data, begins at an absolute master clock; an address
  // strobe at kRestedAddress changes nothing of the write before.
  void addressStrobe(std::uint8_t value, std::int64_t clock);
  void dataStrobe(std::uint8_t reg, std::uint8_t value, std::int64_t clock);
  // What a strobe at `clock` does to the last data write on its way into the register ring.
  void strobeAfterRingWrite(std::uint8_t value, std::int64_t clock, bool address);

  // Writes on their way: queued with the sample each slot sees them from, applied in order.
  void queueWrite(std::int64_t clock, int slot, int leadClocks, WriteKind kind, std::uint8_t reg,
                  std::uint8_t value);
  void applyDueWrites();
  std::int64_t nextPendingSample() const;

  void updateOperator(int slot);  // re-derive a slot from its registers
  void setKey(int slot, std::uint8_t source, bool on);
  void updateRhythmKey(int slot);

  // One block of at most `samples` samples: the global counters and timers move on. The block
  // ends before a counter step, before a pending write's sample, before a sample in which CSM may
  // key the operators, and after one sample when an operator starts its attack (its phase
  // restarts after that sample) or sees test bit 2, 3 or 7.
  void prepareBlock(int samples);
  // Fills attenuation_[slot] and muted_[slot] for the block and steps the envelope.
  void runEnvelope(int slot, const opl2::EgShiftRows& egShiftRows);
  void stepEnvelopeRow(int slot, const opl2::EgShiftRows& egShiftRows);
  std::uint64_t stepMask(int rate) const;
  void setCounterSets(std::int64_t first, int samples);  // the block's samples where `rate` steps
  // Channels 0..channels-1 as two-operator voices: modulatorOut_, then carrierOut_.
  void renderModulators(int channels);
  template <int N, bool Held>
  void runFeedbackChains(const int* channels);  // N modulators with feedback side by side
  void renderCarriers(int channels);
  using IndexRow = std::array<std::uint16_t, kBlockSamples>;
  using OutputRow = std::array<std::int16_t, kBlockSamples>;
  // One operator's outputs for a block (whole groups of samples) from its wave indices.
  void lookUp(int slot, const IndexRow& index, int groups, OutputRow& out) const;
  void renderRhythmChannels();  // channels 7 and 8 in rhythm mode
  void renderRhythmSwitch();    // channels 7 and 8 in a sample that mixes the modes
  void mixBlock(std::int16_t* out);
  void renderBlock(std::int16_t* out);
  bool operatorsSilent() const;  // silent() but for the writes on their way
  bool testFeedsNoise() const;   // a slot sees test bit 7
  void tremoloPass(unsigned steps);
  // A slot sees test bit 2, 3 or 7 (or bit 3 has steps to come): phases or counters held or
  // stepped, which the silent skip does not follow.
  bool testBitsHold() const;
  void fastForwardSilent(std::int64_t samples);

  std::array<std::uint8_t, 256> registers_{};
  std::uint8_t address_ = 0;
  std::array<Operator, kSlots> operators_{};
  std::array<Channel, kChannels> channels_{};
  std::vector<PendingWrite> pendingWrites_;
  // The last data write to a register of the ring (operator and channel registers), as long as
  // a strobe may still change what it writes: its data clock and its place in the ring (the
  // slot, or the channel); -1 when there is none.
  std::int64_t ringWriteClock_ = -1;
  int ringWritePlace_ = -1;
  std::int64_t lastStrobeClock_ = -1;  // where the last strobe began
  std::uint32_t dataWrites_ = 0;       // data strobes so far
  bool waveSelectEnabled_ = false;
  // Rhythm mode as each of the chip's choices about channels 6-8 sees it: bit j for the choice
  // made at slot turn 12 + j. Between a write's first and last choice a sample may mix the modes.
  std::uint8_t rhythmView_ = 0;
  Opl2Timers timers_{};

  // Global counters. The tremolo, vibrato and envelope counters are functions of the sample
  // index; the noise register is kept.
  std::int64_t sampleIndex_ = 0;
  std::uint32_t noise_ = 0;     // 23-bit noise register
  std::int64_t lfoOrigin_ = 0;  // the sample at which the low-frequency counts are 0
  // Test bit 7: whether it holds the counter at the start of the next sample and did at the start
  // of the current one, and the master clock of the last write that set it.
  bool lfoHeldNext_ = false;
  bool lfoWasHeld_ = false;
  std::int64_t lfoHoldClock_ = -kClocksPerSample;
  // The tremolo's counter: 9 bits, the low 7 shown as the tremolo; its direction; whether the
  // value shown at its last pass was at an end; the bits of its next pass that test bit 3 steps.
  std::uint16_t tremoloValue_ = 0;
  bool tremoloDown_ = false;
  bool tremoloAtEnd_ = true;
  unsigned tremoloTestSteps_ = 0;
  bool vibratoTestStep_ = false;       // test bit 3 steps the vibrato in the next sample
  std::uint8_t vibratoTestSteps_ = 0;  // the vibrato positions test bit 3 has added
  std::uint8_t topCymbalBit3_ = 0;     // phase bits of the top cymbal, kept for the hi-hat
  std::uint8_t topCymbalBit5_ = 0;
  std::int32_t lateSum_ = 0;     // the last sample's late slots, which the next output sample adds
  std::int16_t lateSlot17_ = 0;  // slot 17's part of lateSum_, counted once (0 when left out)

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
  BlockGlobals block_{};
  std::array<IndexRow, kSlots> attenuation_{};
  std::array<bool, kSlots> heldAttenuation_{};
  std::array<std::uint64_t, kSlots> muted_{};
  std::array<OutputRow, kChannels> modulatorOut_{};
  std::array<OutputRow, kChannels> carrierOut_{};
  FeedbackChains chains_{};
  IndexRow waveIndex_{};  // one operator's wave index per sample
  // The rhythm section's wave indices and outputs: hi-hat, snare drum, tom-tom, top cymbal.
  std::array<IndexRow, 4> rhythmIndex_{};
  std::array<OutputRow, 4> rhythmOut_{};
};

}  // namespace pc
