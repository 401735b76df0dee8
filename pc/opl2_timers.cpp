#include "pc/opl2_timers.h"

#include <algorithm>
#include <optional>

namespace pc {

namespace {

constexpr int kClocksPerSample = 72;

// Timer 1 counts when the low-frequency counter passes a multiple of 4, timer 2 when it passes a
// multiple of 16 (Opl2Timers::ticks).
constexpr int kTimer1Period = 4;
constexpr int kTimer2Period = 16;

// When a write reaches the timers, for a data strobe beginning at master clock W. Found on the
// die model by writing at each clock of a sample and noting the first sample that shows the
// effect (the CSM key, the counter's load, the flag of an overflow); the die test data's
// csm_edges log and status_deadlines script hold each of these moments:
// - timer 1's start bit is latched once a sample, as the sample ends: a write at clock 65 or
//   earlier of sample s starts (stops) the timer at the start of s + 1, after that moment's
//   count, one at 66 or later at the start of s + 2 (the data takes 6 clocks to reach the
//   register);
// - timer 2's start bit is taken at every turn of the chip: written at clock 61 or earlier of
//   sample s, the count at the start of s + 1 already counts, or no longer counts;
// - the presets and the CSM bit are read by the load at clock 4 of a sample: a write at clock 69
//   or earlier of sample s is read by a load at the start of s + 1 (timer 2 loads at its start
//   within the sample, from the register as it stands then).
constexpr std::int64_t timer1StartSample(std::int64_t clock) {
  return (clock + 6) / kClocksPerSample + 1;
}
constexpr std::int64_t timer2StartSample(std::int64_t clock) {
  return (clock + 10) / kClocksPerSample;
}
constexpr std::int64_t loadReadSample(std::int64_t clock) {
  return (clock + 2) / kClocksPerSample + 1;
}

// The flags an overflow sets at clock 2 of a sample stay clear when a reset (RST) was written at
// clock 62 or later of the sample before: it holds them clear for 12 clocks. A mask takes 5
// clocks: one cleared at clock 70 or later still holds the flag of the next start of a sample.
constexpr int kResetHoldsNextFlagsFromClock = 62;
constexpr int kMaskMissesNextFlagsFromClock = 70;

// A read's strobe begins at a clock of the sample; it shows every bit set before its end. The
// flags an overflow sets at clock 2 of a sample are seen by a read that begins at clock 67 of the
// sample before, the IRQ bit (their sum) half a clock later, by one that begins at clock 68.
constexpr int kFlagSeenFromClock = 67;
constexpr int kIrqSeenFromClock = 68;

// Test bit 1 of 01h makes both timers count at every turn of the chip, turn k (0-17) of a sample
// at clock 4k (turn 0 that of the normal count; a turn with both counts once). Each turn reads
// the bit, the presets, the masks and timer 2's start bit straight from their registers: a write
// whose data strobe begins at clock W of the sample reaches turn k from 4k - 7 >= W; a mask or
// an RST holds the flag of a turn from 4k - 3 >= W or 4k - 10 <= W. (Measured on the die model:
// the status_testbit1 script and the csm_testbit1 log.)
constexpr int kTurns = 18;
constexpr std::int64_t firstTurnSeeing(std::int64_t clock) {
  return (clock + 7 + 3) / 4;
}

}  // namespace

void Opl2Timers::reset() {
  *this = Opl2Timers{};
}

void Opl2Timers::write(std::uint8_t reg, std::uint8_t value, std::int64_t clock) {
  auto queue = [this](Pending pending) {
    if (pending.sample <= sample_) {
      apply(pending);
    } else {
      pending_.push_back(pending);
    }
  };
  const std::int64_t w = clock - sample_ * kClocksPerSample;
  // While test bit 1 counts, the turns before the write takes effect are run first.
  const bool turns = turnsCount();
  auto preset = [&](std::uint8_t& target, Change change) {
    const int first = static_cast<int>(firstTurnSeeing(w));
    if (turns && first <= kTurns) {
      runTurns(std::min(first - 1, kTurns - 1));
      target = value;
    } else {
      queue({loadReadSample(clock), change, false, value, firstTurnSeeing(clock) - 1});
    }
  };
  switch (reg) {
    case 0x01: {
      const bool on = (value & 0x02) != 0;
      const bool last = everyTurnChanges_.empty() ? everyTurn_ : everyTurnChanges_.back().second;
      if (on != last) everyTurnChanges_.push_back({firstTurnSeeing(clock), on});
      break;
    }
    case 0x02:
      preset(timer1_.preset, Change::Preset1);
      break;
    case 0x03:
      writtenPreset2_ = value;
      preset(timer2_.preset, Change::Preset2);
      break;
    case 0x04:
      // RST clears both flags and leaves the rest alone; otherwise the masks act at once (a
      // masked timer's flag is held clear) and the start bits on their way.
      if ((value & 0x80) != 0) {
        if (turns) runTurns(std::min(static_cast<int>((w + 10) / 4), kTurns - 1));
        timer1_.flag = false;
        timer2_.flag = false;
        if (clock - sample_ * kClocksPerSample >= kResetHoldsNextFlagsFromClock) {
          timer1_.heldClear = true;
          timer2_.heldClear = true;
        }
        break;
      }
      if (clock - sample_ * kClocksPerSample >= kMaskMissesNextFlagsFromClock) {
        timer1_.heldClear = timer1_.heldClear || timer1_.masked;
        timer2_.heldClear = timer2_.heldClear || timer2_.masked;
      }
      if (turns) runTurns(std::min(static_cast<int>((w + 3 + 3) / 4) - 1, kTurns - 1));
      timer1_.masked = (value & 0x40) != 0;
      timer2_.masked = (value & 0x20) != 0;
      if (timer1_.masked) timer1_.flag = false;
      if (timer2_.masked) timer2_.flag = false;
      queue({timer1StartSample(clock), Change::Start1, (value & 0x01) != 0, 0});
      if (turns) runTurns(std::min(static_cast<int>(firstTurnSeeing(w)), kTurns - 1));
      queue({timer2StartSample(clock), Change::Start2, (value & 0x02) != 0, writtenPreset2_,
             firstTurnSeeing(clock)});
      break;
    case 0x08:
      queue({loadReadSample(clock), Change::Csm, (value & 0x80) != 0, 0});
      break;
    default:
      break;
  }
}

void Opl2Timers::apply(const Pending& pending) {
  switch (pending.change) {
    case Change::Preset1:
      timer1_.preset = pending.preset;
      break;
    case Change::Preset2:
      timer2_.preset = pending.preset;
      break;
    case Change::Start1:
      // Loaded below, once every write due with it is in.
      if (pending.on && !timer1_.running) timer1Loaded_ = true;
      start(timer1_, pending.on);
      break;
    case Change::Start2:
      // Loaded within the sample, from the register as written.
      if (pending.on && !timer2_.running) timer2_.counter = pending.preset;
      start(timer2_, pending.on);
      break;
    case Change::Csm:
      csm_ = pending.on;
      break;
  }
}

// A timer starts from its preset (loaded once every write due with the start is in) and holds 0
// while stopped.
void Opl2Timers::start(Timer& timer, bool on) {
  if (!on) timer.counter = 0;
  timer.running = on;
}

bool Opl2Timers::count(Timer& timer, std::int64_t ticks) {
  if (!timer.running || ticks <= 0) return false;
  const std::int64_t total = timer.counter + ticks;
  if (total < 256) {
    timer.counter = static_cast<std::uint16_t>(total);
    return false;
  }
  overflowed(timer);
  const std::int64_t since = (total - 256) % (256 - timer.preset);
  if (since == 0) {
    timer.counter = 0;  // loaded once the writes due at this start of a sample are in
    return true;
  }
  timer.counter = static_cast<std::uint16_t>(timer.preset + since);
  return false;
}

void Opl2Timers::overflowed(Timer& timer) {
  if (!timer.masked) timer.flag = true;
}

std::int64_t Opl2Timers::nextPendingSample() const {
  std::int64_t next = kNever;
  for (const Pending& pending : pending_) next = std::min(next, pending.sample);
  return next;
}

void Opl2Timers::advanceTo(std::int64_t sample) {
  while (sample_ < sample) {
    const bool turns = turnsCount();
    const bool held = timer1_.heldClear || timer2_.heldClear || turns;
    const std::int64_t next =
        std::max(sample_ + 1, std::min({sample, nextPendingSample(), held ? sample_ + 1 : kNever}));
    // The counts before the start of `next`, then its own: an overflow there loads the preset
    // only after the writes due at that moment are in.
    bool overflow1 = false;
    bool overflow2 = false;
    if (turns) {
      runTurns(kTurns - 1);
      const bool every = countsEveryTurn(next * kTurns);
      overflow1 =
          turn(timer1_, every || (timer1_.running && ticks(sample_, next, kTimer1Period) > 0));
      overflow2 =
          turn(timer2_, every || (timer2_.running && ticks(sample_, next, kTimer2Period) > 0));
    } else {
      if (count(timer1_, ticks(sample_, next - 1, kTimer1Period))) timer1_.counter = timer1_.preset;
      if (count(timer2_, ticks(sample_, next - 1, kTimer2Period))) timer2_.counter = timer2_.preset;
      overflow1 = count(timer1_, ticks(next - 1, next, kTimer1Period));
      overflow2 = count(timer2_, ticks(next - 1, next, kTimer2Period));
    }
    turnsRun_ = 0;
    for (Timer* timer : {&timer1_, &timer2_}) {
      if (timer->heldClear) timer->flag = false;
      timer->heldClear = false;
    }
    sample_ = next;
    timer1Loaded_ = overflow1;
    applyDue(turns ? sample_ * kTurns : -1);
    // An overflow and a start load the preset; a timer stopped as it overflows holds 0.
    if (timer1Loaded_) timer1_.counter = timer1_.running ? timer1_.preset : 0;
    if (overflow2) timer2_.counter = timer2_.running ? timer2_.preset : 0;
    // A stopped timer's load still reaches the counter's adder at the next turn (see turn()).
    timer1_.loadNext = overflow1 && !timer1_.running;
    timer2_.loadNext = overflow2 && !timer2_.running;
  }
  csmKeys_ = csm_ && timer1Loaded_;
}

bool Opl2Timers::turnsCount() const {
  return everyTurn_ || !everyTurnChanges_.empty() || timer1_.loadNext || timer2_.loadNext;
}

bool Opl2Timers::countsEveryTurn(std::int64_t turn) {
  while (!everyTurnChanges_.empty() && everyTurnChanges_.front().first <= turn) {
    everyTurn_ = everyTurnChanges_.front().second;
    everyTurnChanges_.erase(everyTurnChanges_.begin());
  }
  return everyTurn_;
}

// The writes due at the current sample's start; while test bit 1 counts, the presets and timer 2's
// start bit only once turn `turn` is run (-1: at the start of their sample).
void Opl2Timers::applyDue(std::int64_t turn) {
  std::size_t kept = 0;
  for (const Pending& pending : pending_) {
    const bool byTurn =
        turn >= 0 && pending.change != Change::Start1 && pending.change != Change::Csm;
    if (pending.sample > sample_ || (byTurn && pending.turn > turn)) {
      pending_[kept++] = pending;
    } else {
      apply(pending);
    }
  }
  pending_.resize(kept);
}

void Opl2Timers::runTurns(int last) {
  for (int k = turnsRun_ + 1; k <= last; ++k) {
    const std::int64_t turnIndex = sample_ * kTurns + k;
    const bool every = countsEveryTurn(turnIndex);
    for (Timer* timer : {&timer1_, &timer2_}) {
      if (turn(*timer, every)) timer->loadNext = true;
    }
    if (!pending_.empty()) applyDue(turnIndex);
  }
  turnsRun_ = std::max(turnsRun_, last);
}

// One turn's count (`step`: the normal count or test bit 1) after the load an overflow at the
// turn before asks for; returns whether it overflowed (its counter then 0, the flag set). A
// stopped timer holds 0, but its adder still takes a load: one stopped with preset FFh while it
// overflows at every turn goes on overflowing while test bit 1 is set.
bool Opl2Timers::turn(Timer& timer, bool step) {
  const int value = (timer.loadNext ? timer.preset : timer.counter) + (step ? 1 : 0);
  timer.loadNext = false;
  const bool overflow = value >= 256;
  timer.counter = timer.running ? static_cast<std::uint16_t>(value & 0xFF) : 0;
  if (overflow) overflowed(timer);
  return overflow;
}

// The counts at the starts of the samples after `from` up to `to`: one each time the low-frequency
// counter, counting from 0 at the start of sample lfoOrigin_, reaches a multiple of `period`.
// With no test bit 7 the counter stands at 7 in sample 0 (the die model's): timer 1 counts at the
// start of each sample s + 1 with s mod 4 = 0, timer 2 with s mod 16 = 8.
std::int64_t Opl2Timers::ticks(std::int64_t from, std::int64_t to, int period) const {
  from = std::max(from, lfoOrigin_);
  if (to <= from) return 0;
  return (to - lfoOrigin_) / period - (from - lfoOrigin_) / period;
}

std::int64_t Opl2Timers::nextCsmChance() const {
  if (turnsCount()) return sample_ + 1;
  const bool csmPending = std::any_of(pending_.begin(), pending_.end(),
                                      [](const Pending& p) { return p.change == Change::Csm; });
  if (!csm_ && !csmPending) return kNever;
  std::int64_t next = nextPendingSample();
  if (timer1_.running) {
    const std::int64_t sinceOrigin = std::max(sample_, lfoOrigin_) - lfoOrigin_;
    const std::int64_t firstTick = lfoOrigin_ + (sinceOrigin / kTimer1Period + 1) * kTimer1Period;
    next = std::min(next, firstTick + 4 * (255 - static_cast<std::int64_t>(timer1_.counter)));
  }
  return next;
}

bool Opl2Timers::boundaryOverflows(const Timer& timer, bool normal, bool every) const {
  const int value = (timer.loadNext ? timer.preset : timer.counter) +
                    ((every || (timer.running && normal)) ? 1 : 0);
  return !timer.masked && !timer.heldClear && value >= 256;
}

std::uint8_t Opl2Timers::status(int clock, bool nextCountHeld) const {
  // Without test bit 1 nothing counts between the start of a sample and a read in it. With it,
  // the turns of the sample whose flags the read sees (the IRQ bit half a clock later) are run on
  // a copy.
  std::optional<Opl2Timers> turned;
  bool irq = timer1_.flag || timer2_.flag;
  bool flag1 = timer1_.flag;
  bool flag2 = timer2_.flag;
  if (turnsCount()) {
    turned = *this;
    turned->runTurns(std::min((clock + 4) / 4, kTurns - 1));
    irq = turned->timer1_.flag || turned->timer2_.flag;
    turned->runTurns(std::min((clock + 5) / 4, kTurns - 1));
    flag1 = turned->timer1_.flag;
    flag2 = turned->timer2_.flag;
  }
  if (clock >= kFlagSeenFromClock) {
    // The next sample's count (turn 0).
    const bool every = turned && turned->countsEveryTurn((sample_ + 1) * kTurns);
    const Opl2Timers& seen = turned ? *turned : *this;
    const bool soon1 = seen.boundaryOverflows(
        seen.timer1_, !nextCountHeld && seen.ticks(sample_, sample_ + 1, kTimer1Period) > 0, every);
    const bool soon2 = seen.boundaryOverflows(
        seen.timer2_, !nextCountHeld && seen.ticks(sample_, sample_ + 1, kTimer2Period) > 0, every);
    flag1 = flag1 || soon1;
    flag2 = flag2 || soon2;
    irq = irq || (clock >= kIrqSeenFromClock && (soon1 || soon2));
  }
  return static_cast<std::uint8_t>(kStatusIdleBits | (irq ? kStatusIrq : 0) |
                                   (flag1 ? kStatusTimer1 : 0) | (flag2 ? kStatusTimer2 : 0));
}

}  // namespace pc
