// The YM3812's bus and the way of each register write to the slots: when the chip takes in an
// address or data strobe, what a strobe too soon after a data write does to it, and from which
// sample on each slot sees a write (pc/opl2.h decides which slots a register reaches).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

class Opl2Bus {
 public:
  static constexpr int kClocksPerSample = 72;  // master clocks
  // An address strobe at this clock came with the data sheet's rests after the write before.
  static constexpr std::int64_t kRestedAddress = -1;

  // When a write reaches each slot. The chip serves slot k (0-17) at master clocks 4k + 4 to
  // 4k + 7 of each sample (slot 17's turn is the first four clocks of the next one), counting
  // from the start of the sample as the reference bus counts it; there it reads its registers,
  // steps its envelope and phase and starts its operator. A write whose data strobe begins at
  // master clock W (72 per sample, from the start of sample 0) is seen by slot k in sample s when
  //   W < 72 s + 4 k + 4 - lead,
  // where the lead is how long before the slot's turn the value must have been written. Found by
  // playing one write at each of the 72 clocks of a sample into the die model, for every slot,
  // and noting the first sample whose turn of the slot reads the new value:
  //   operator registers (20h-95h, E0h): 82 clocks for every slot -- the value goes into the
  //     register ring at the slot's turn and is read at the next one;
  //   channel registers (A0h-C8h: F-number, block, key, connection): 82 clocks for slots 0-2, 22
  //     for 3-8, 34 for 9-14, 46 for 15-17 (the channel ring turns twice per sample and is read
  //     at three taps);
  //   feedback (C0h bits 3-1), read for the modulator: 82 for slots 0-2, 94 for 6-8, 34 for
  //     12-14;
  //   chip-wide registers (BDh, 08h), latched as the data strobe is seen: 6 clocks; the test bits
  //     0 and 2 of 01h too (the testbit0_* and testbit2_* logs: 45-50 settings each, at random
  //     clocks, every sample the die's with a lead of 6 and none with 2-5 or 7-10).
  static constexpr int kOperatorLead = 82;
  static constexpr std::array<std::uint8_t, 18> kChannelLead = {82, 82, 82, 22, 22, 22, 22, 22, 22,
                                                                34, 34, 34, 34, 34, 34, 46, 46, 46};
  static constexpr std::array<std::uint8_t, 18> kFeedbackLead = {82, 82, 82, 0,  0,  0,  94, 94, 94,
                                                                 0,  0,  0,  34, 34, 34, 0,  0,  0};
  static constexpr int kChipWideLead = 6;
  //   test bit 7 of 01h, as each slot's phase step reads the vibrato it holds: 10 clocks (slot k
  //     at clock 4k - 7 or earlier of a sample: the die model's vibrato counter as each slot's
  //     step read it, for a write at each clock of a sample).
  static constexpr int kVibratoHoldLead = 10;

  // The first sample in which the turn of `slot` (0-19, past 17 the turns of the next sample)
  // sees a write whose data strobe began at master clock `clock`.
  static constexpr std::int64_t firstSampleSeeing(std::int64_t clock, int slot, int leadClocks) {
    const std::int64_t before = clock + leadClocks - 4 * slot - 4;
    const std::int64_t samples = before >= 0
                                     ? before / kClocksPerSample
                                     : -((-before + kClocksPerSample - 1) / kClocksPerSample);
    return samples + 1;
  }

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

  void reset();
  // The register an address strobe chose.
  std::uint8_t address() const { return address_; }
  // Only the register chosen: the strobe's moment is not known.
  void setAddress(std::uint8_t value) { address_ = value; }
  // Each strobe, address or data, begins at an absolute master clock; an address strobe at
  // kRestedAddress changes nothing of the write before. A data strobe returns the clock at which
  // the chip takes the write (no sooner than the bus can write after the reset).
  void addressStrobe(std::uint8_t value, std::int64_t clock);
  std::int64_t dataStrobe(std::uint8_t value, std::int64_t clock);
  // The data write just taken goes into the register ring at `place` (its slot, or its channel).
  void entersRing(int place) { ringWritePlace_ = place; }

  // The data write just taken, queued for `slot` from the first sample (not before `now`) whose
  // turn of the slot sees it.
  void queueWrite(std::int64_t clock, int slot, int leadClocks, WriteKind kind, std::uint8_t reg,
                  std::uint8_t value, std::int64_t now) {
    pendingWrites_.push_back({dataWrites_,
                              std::max(firstSampleSeeing(clock, slot, leadClocks), now),
                              static_cast<std::int8_t>(slot), kind, reg, value});
  }
  bool writesPending() const { return !pendingWrites_.empty(); }
  const std::vector<PendingWrite>& pendingWrites() const { return pendingWrites_; }
  std::int64_t nextPendingSample() const;
  // Hands each write due by sample `now` to `apply`, in the order written, and keeps the rest.
  template <typename Apply>
  void applyDueWrites(std::int64_t now, Apply&& apply) {
    std::size_t kept = 0;
    for (const PendingWrite& write : pendingWrites_) {
      if (write.sample > now) {
        pendingWrites_[kept++] = write;
        continue;
      }
      apply(write);
    }
    pendingWrites_.resize(kept);
  }

 private:
  // What a strobe at `clock` does to the last data write on its way into the register ring.
  void strobeAfterRingWrite(std::uint8_t value, std::int64_t clock, bool address);

  std::uint8_t address_ = 0;
  std::vector<PendingWrite> pendingWrites_;
  // The last data write to a register of the ring (operator and channel registers), as long as
  // a strobe may still change what it writes: its data clock and its place in the ring (the
  // slot, or the channel); -1 when there is none.
  std::int64_t ringWriteClock_ = -1;
  int ringWritePlace_ = -1;
  std::int64_t lastStrobeClock_ = -1;  // where the last strobe began
  std::uint32_t dataWrites_ = 0;       // data strobes so far
};

}  // namespace pc
