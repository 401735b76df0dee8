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
// The register map and slot layout are in pc/opl2_registers.h; the bus timing in
// pc/opl2_bus.h; the block renderer in pc/opl2_render.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "pc/opl2_bus.h"
#include "pc/opl2_log.h"
#include "pc/opl2_registers.h"
#include "pc/opl2_render.h"
#include "pc/opl2_state.h"
#include "pc/opl2_timers.h"

namespace pc {

class Opl2 {
 public:
  static constexpr int kSampleRateHz = 49716;       // 3,579,545 Hz / 72
  static constexpr int kTimerClocksPerSample = 24;  // 1,193,182 Hz * 24 = 8 * 3,579,545 Hz
  static constexpr int kChannels = opl2::kChannels;
  static constexpr int kSlots = opl2::kSlots;
  static constexpr int kFullScaleOperator = 4084;  // largest magnitude of one operator
  static constexpr int kClocksPerSample = Opl2Bus::kClocksPerSample;  // master clocks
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
  // its register, or replaces it (pc/opl2_bus.h). Without, it only chooses the register.
  void writeAddress(std::uint8_t value);
  void writeAddress(std::uint8_t value, int clock);
  // Port 0x389, to the register last addressed: the data write lands at master clock `clock`
  // (0-71) of sample sampleIndex(), the next one to be generated. Returns the write as the
  // register log has it, its lead counted from the last address strobe that named its clock.
  OplLogEntry writeData(std::uint8_t value, int clock = kDefaultWriteClock);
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

  // A data strobe at an absolute master clock, decoded: everything the slots read goes on its
  // way to each slot (Opl2Bus::queueWrite), the rest acts at its own moment.
  void dataStrobe(std::uint8_t reg, std::uint8_t value, std::int64_t clock);
  void queueWrite(std::int64_t clock, int slot, int leadClocks, Opl2Bus::WriteKind kind,
                  std::uint8_t reg, std::uint8_t value) {
    bus_.queueWrite(clock, slot, leadClocks, kind, reg, value, sampleIndex_);
  }
  void applyDueWrites();

  void updateOperator(int slot);  // re-derive a slot from its registers
  void setKey(int slot, std::uint8_t source, bool on);
  void updateRhythmKey(int slot);

  // One block of at most `samples` samples: the global counters and timers move on. The block
  // ends before a counter step, before a pending write's sample, before a sample in which CSM may
  // key the operators, and after one sample when an operator starts its attack (its phase
  // restarts after that sample) or sees test bit 2, 3 or 7.
  void prepareBlock(int samples);
  bool operatorsSilent() const;  // silent() but for the writes on their way
  bool testFeedsNoise() const;   // a slot sees test bit 7
  void tremoloPass(unsigned steps);
  // A slot sees test bit 2, 3 or 7 (or bit 3 has steps to come): phases or counters held or
  // stepped, which the silent skip does not follow.
  bool testBitsHold() const;
  void fastForwardSilent(std::int64_t samples);

  static constexpr int kBlockSamples = Opl2Renderer::kBlockSamples;
  // Before the first address strobe: long enough ago for the longest lead the log writes.
  static constexpr std::int64_t kAddressLongBefore = std::numeric_limits<std::int64_t>::min() / 4;

  std::array<std::uint8_t, 256> registers_{};
  Opl2Bus bus_{};
  // The master clock at which the last address strobe began; none when it came with the rests.
  std::optional<std::int64_t> addressClock_ = kAddressLongBefore;
  bool waveSelectEnabled_ = false;
  opl2::Voices voices_{};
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

  Opl2Renderer renderer_{};
};

}  // namespace pc
