#include "pc/opl2_timers.h"

#include <algorithm>

namespace pc {

namespace {

constexpr int kClocksPerSample = 72;

// Timer 1 counts when the low-frequency counter passes a multiple of 4: at the start of each
// sample s + 1 with s mod 4 = 0; timer 2 when it passes a multiple of 16: at the start of s + 1
// with s mod 16 = 8 (the die model's counter, which stands at 7 in sample 0). The counts at the
// starts of the samples after `from` up to `to`:
constexpr std::int64_t timer1Ticks(std::int64_t from, std::int64_t to) {
  return ((to + 3) >> 2) - ((from + 3) >> 2);
}
constexpr std::int64_t timer2Ticks(std::int64_t from, std::int64_t to) {
  return ((to + 7) >> 4) - ((from + 7) >> 4);
}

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
  switch (reg) {
    case 0x02:
      queue({loadReadSample(clock), Change::Preset1, false, value});
      break;
    case 0x03:
      writtenPreset2_ = value;
      queue({loadReadSample(clock), Change::Preset2, false, value});
      break;
    case 0x04:
      // RST clears both flags and leaves the rest alone; otherwise the masks act at once (a
      // masked timer's flag is held clear) and the start bits on their way.
      if ((value & 0x80) != 0) {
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
      timer1_.masked = (value & 0x40) != 0;
      timer2_.masked = (value & 0x20) != 0;
      if (timer1_.masked) timer1_.flag = false;
      if (timer2_.masked) timer2_.flag = false;
      queue({timer1StartSample(clock), Change::Start1, (value & 0x01) != 0, 0});
      queue({timer2StartSample(clock), Change::Start2, (value & 0x02) != 0, writtenPreset2_});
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
    const bool held = timer1_.heldClear || timer2_.heldClear;
    const std::int64_t next = std::min({sample, nextPendingSample(), held ? sample_ + 1 : kNever});
    // The counts before the start of `next`, then its own: an overflow there loads the preset
    // only after the writes due at that moment are in.
    if (count(timer1_, timer1Ticks(sample_, next - 1))) timer1_.counter = timer1_.preset;
    if (count(timer2_, timer2Ticks(sample_, next - 1))) timer2_.counter = timer2_.preset;
    const bool overflow1 = count(timer1_, timer1Ticks(next - 1, next));
    const bool overflow2 = count(timer2_, timer2Ticks(next - 1, next));
    for (Timer* timer : {&timer1_, &timer2_}) {
      if (timer->heldClear) timer->flag = false;
      timer->heldClear = false;
    }
    sample_ = next;
    timer1Loaded_ = overflow1;
    std::size_t kept = 0;
    for (const Pending& pending : pending_) {
      if (pending.sample > sample_) {
        pending_[kept++] = pending;
      } else {
        apply(pending);
      }
    }
    pending_.resize(kept);
    // An overflow and a start load the preset; a timer stopped as it overflows holds 0.
    if (timer1Loaded_) timer1_.counter = timer1_.running ? timer1_.preset : 0;
    if (overflow2) timer2_.counter = timer2_.running ? timer2_.preset : 0;
  }
  csmKeys_ = csm_ && timer1Loaded_;
}

std::int64_t Opl2Timers::nextCsmChance() const {
  const bool csmPending = std::any_of(pending_.begin(), pending_.end(),
                                      [](const Pending& p) { return p.change == Change::Csm; });
  if (!csm_ && !csmPending) return kNever;
  std::int64_t next = nextPendingSample();
  if (timer1_.running) {
    const std::int64_t firstTick = (sample_ + 3) / 4 * 4 + 1;
    next = std::min(next, firstTick + 4 * (255 - static_cast<std::int64_t>(timer1_.counter)));
  }
  return next;
}

bool Opl2Timers::nextBoundaryOverflows(const Timer& timer, int period, int phase) const {
  return timer.running && !timer.masked && !timer.heldClear && timer.counter == 255 &&
         sample_ % period == phase;
}

std::uint8_t Opl2Timers::status(int clock) const {
  const bool soon1 = clock >= kFlagSeenFromClock && nextBoundaryOverflows(timer1_, 4, 0);
  const bool soon2 = clock >= kFlagSeenFromClock && nextBoundaryOverflows(timer2_, 16, 8);
  std::uint8_t status = kStatusIdleBits;
  if (timer1_.flag || soon1) status |= kStatusTimer1;
  if (timer2_.flag || soon2) status |= kStatusTimer2;
  if (timer1_.flag || timer2_.flag || (clock >= kIrqSeenFromClock && (soon1 || soon2))) {
    status |= kStatusIrq;
  }
  return status;
}

}  // namespace pc
