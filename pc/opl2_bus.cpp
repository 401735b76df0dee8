#include "pc/opl2_bus.h"

#include <algorithm>
#include <limits>

namespace pc {

namespace {

// The reset ends at master clock 65 of sample 0 (the first sample is latched 7 clocks later, as
// the die model shows from its reset input); the bus can write from then on, the address first,
// so the first data strobe comes 20 clocks later at the earliest.
constexpr std::int64_t kFirstWriteClock = 85;

// The bus, as the die model shows it (a data write at each clock of a sample, for every slot
// and every channel, followed by the next address write 0-84 clocks after its strobe ended;
// an address write followed by its data 0-12 clocks after; the registers read from the ring).
// The chip takes in each strobe by a pulse of two internal clocks (8 master clocks), which
// begins at the first clock 2 mod 4 that is at least 5 clocks after the strobe begins; while
// the pulse lasts, what it latches follows the bus, so a strobe that begins before the pulse
// of the one before has ended (at its clock 8 or sooner) replaces that one's byte with its own.
constexpr std::int64_t writePulse(std::int64_t strobe) {
  const std::int64_t earliest = strobe + 5;
  return earliest + ((2 - earliest) % 4 + 4) % 4;
}
constexpr int kWritePulseClocks = 8;

// The operator and channel registers live in a ring that passes each slot's place once a
// sample: slot k's at clock 4k + 4 (channel c's registers at channel c's place, clock 4c + 4).
// A data write enters it at the first pass at least 6 clocks after its pulse begins, and at
// every pass after it until the next address write's pulse begins; the value entered is the one
// latched one clock after the pass. So an address write whose pulse begins at that first pass
// or sooner keeps the data out of the ring, and the register keeps its value.
constexpr std::int64_t firstRingPass(std::int64_t dataClock, int place) {
  const std::int64_t earliest = writePulse(dataClock) + 6;
  const std::int64_t pass = 4 * place + 4;
  return earliest + ((pass - earliest) % Opl2Bus::kClocksPerSample + Opl2Bus::kClocksPerSample) %
                        Opl2Bus::kClocksPerSample;
}

}  // namespace

void Opl2Bus::reset() {
  address_ = 0;
  pendingWrites_.clear();
  ringWriteClock_ = -1;
  ringWritePlace_ = -1;
  lastStrobeClock_ = -1;
  dataWrites_ = 0;
}

// A strobe only changes the write before when it comes after that write's data strobe; one
// named at the same clock or sooner is taken to have come with the rests.
void Opl2Bus::addressStrobe(std::uint8_t value, std::int64_t clock) {
  address_ = value;
  if (ringWritePlace_ >= 0 && clock > lastStrobeClock_) strobeAfterRingWrite(value, clock, true);
  ringWritePlace_ = -1;
  lastStrobeClock_ = std::max(clock, lastStrobeClock_);
}

std::int64_t Opl2Bus::dataStrobe(std::uint8_t value, std::int64_t clock) {
  if (ringWritePlace_ >= 0 && clock > lastStrobeClock_) strobeAfterRingWrite(value, clock, false);
  ringWritePlace_ = -1;
  lastStrobeClock_ = std::max(clock, lastStrobeClock_);
  ++dataWrites_;
  ringWriteClock_ = std::max(clock, kFirstWriteClock);
  return ringWriteClock_;
}

void Opl2Bus::strobeAfterRingWrite(std::uint8_t value, std::int64_t clock, bool address) {
  const std::int64_t pass = firstRingPass(ringWriteClock_, ringWritePlace_);
  const bool keptOut = address && writePulse(clock) <= pass;
  const bool replaced =
      clock <= std::min(pass + 1, writePulse(ringWriteClock_) + kWritePulseClocks);
  if (!keptOut && !replaced) return;
  std::size_t kept = 0;
  for (const PendingWrite& write : pendingWrites_) {
    if (write.write != dataWrites_) {
      pendingWrites_[kept++] = write;
    } else if (!keptOut) {
      pendingWrites_[kept] = write;
      pendingWrites_[kept++].value = value;
    }
  }
  pendingWrites_.resize(kept);
}

std::int64_t Opl2Bus::nextPendingSample() const {
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  for (const PendingWrite& write : pendingWrites_) next = std::min(next, write.sample);
  return next;
}

}  // namespace pc
