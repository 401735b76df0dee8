// The YM3812's two timers, their flags, the status register and the CSM key they give.
//
//   02h  timer 1 preset (counts every 4 samples, 80.5 us)
//   03h  timer 2 preset (counts every 16 samples, 322 us)
//   04h  RST(7) MASK1(6) MASK2(5) - - - ST2(1) ST1(0)
//   08h  CSM(7) (bit 6, NTS, is the operators')
//   status (port 0x388 read): IRQ(7) FLAG1(6) FLAG2(5), bits 2-1 read as 1
//
// The timers live on sample boundaries: at the start of each sample (the chip's turn of slot 17
// of the sample before) the timers count, then the start bits and presets written in time take
// effect, then a timer that overflowed or just started loads its preset. Test bit 1 of 01h makes
// both count at every turn of the chip (18 a sample); while it does, the turns of each sample
// are run one by one, each write and read waiting for the turns before its moment. Every moment
// is a master clock counted as the chip's operators count them (72 a sample, sample 0 the first
// after the reset); docs/fm-chip.md says how each was measured on the die model.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace pc {

class Opl2Timers {
 public:
  static constexpr std::uint8_t kStatusIrq = 0x80;
  static constexpr std::uint8_t kStatusTimer1 = 0x40;
  static constexpr std::uint8_t kStatusTimer2 = 0x20;
  static constexpr std::uint8_t kStatusIdleBits = 0x06;
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  void reset();
  // A write to 01h (test bit 1), 02h, 03h, 04h or 08h whose data strobe begins at master clock
  // `clock` (counted from the start of sample 0), within the current sample.
  void write(std::uint8_t reg, std::uint8_t value, std::int64_t clock);
  // What a read of the status port gives whose strobe begins at master clock `clock` (0-71) of the
  // current sample; `nextCountHeld`: test bit 7 keeps the count at the next sample's start.
  std::uint8_t status(int clock, bool nextCountHeld = false) const;

  // The sample whose start the timers have reached; every sample boundary up to it is done.
  std::int64_t sample() const { return sample_; }
  // Passes the starts of the samples after the current one up to `sample`.
  void advanceTo(std::int64_t sample);
  // CSM keys every operator for the current sample: timer 1 loaded its preset at its start (it
  // overflowed or was started) while the CSM bit was set.
  bool csmKeysNow() const { return csmKeys_; }
  // The first sample after the current one at whose start CSM may key the operators, or kNever:
  // a caller rendering in blocks ends its block before it.
  std::int64_t nextCsmChance() const;
  // The start of the sample from which the low-frequency counter counts from 0 again, the timers
  // counting at its multiples of 4 and 16: test bit 7 of 01h holds it at 0 (Opl2::prepareBlock),
  // and a count at the start of a sample the counter is held at does not come.
  void setLowFrequencyOrigin(std::int64_t sample) { lfoOrigin_ = sample; }

 private:
  struct Timer {
    std::uint8_t preset = 0;    // as the next load reads it
    std::uint16_t counter = 0;  // counts up; overflows at 256; 0 while stopped
    bool running = false;       // the start bit as the counter sees it
    bool masked = false;
    bool flag = false;
    bool heldClear = false;  // the flag stays clear at the next start of a sample
    bool loadNext = false;   // overflowed at a turn: the next turn loads the preset
  };
  // A write that takes effect at the start of sample `sample`.
  enum class Change : std::uint8_t { Preset1, Preset2, Start1, Start2, Csm };
  struct Pending {
    std::int64_t sample = 0;
    Change change = Change::Preset1;
    bool on = false;          // the start bit or the CSM bit
    std::uint8_t preset = 0;  // a preset, or timer 2's preset as its start bit was written
    // While test bit 1 counts: the turn (counted from turn 0 of sample 0) after which it takes
    // effect, for the presets and timer 2's start bit.
    std::int64_t turn = -1;
  };
  void applyDue(std::int64_t turn);

  void apply(const Pending& pending);
  void start(Timer& timer, bool on);
  // Counts `ticks` steps; returns whether the last one overflowed (then the reload is left to
  // the caller, which applies the writes due at that boundary first).
  static bool count(Timer& timer, std::int64_t ticks);
  static void overflowed(Timer& timer);
  std::int64_t nextPendingSample() const;
  std::int64_t ticks(std::int64_t from, std::int64_t to, int period) const;
  // Test bit 1 of 01h: whether it has any turn to count, or a timer a load to come from one.
  bool turnsCount() const;
  bool countsEveryTurn(std::int64_t turn);
  // Runs the turns after the last one run of the current sample up to turn `last` (1-17).
  void runTurns(int last);
  bool turn(Timer& timer, bool every);
  // Whether the count at the start of the next sample (`normal`: its own count's sample;
  // `every`: test bit 1 counts there) makes the timer overflow.
  bool boundaryOverflows(const Timer& timer, bool normal, bool every) const;

  Timer timer1_{};
  Timer timer2_{};
  bool csm_ = false;                 // as timer 1's loads see it
  std::uint8_t writtenPreset2_ = 0;  // 03h as last written
  std::vector<Pending> pending_;
  std::int64_t sample_ = 0;
  std::int64_t lfoOrigin_ = -7;  // the sample at whose start the low-frequency counter stood at 0
  bool csmKeys_ = false;
  bool timer1Loaded_ = false;  // timer 1 loads its preset at the start of the current sample
  // Test bit 1 as the turns see it, and the turns (counted from turn 0 of sample 0) from which
  // they see it changed.
  bool everyTurn_ = false;
  std::vector<std::pair<std::int64_t, bool>> everyTurnChanges_;
  int turnsRun_ = 0;  // the turns of the current sample run so far (turn 0 at its start)
};

}  // namespace pc
