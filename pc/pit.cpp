#include "pc/pit.h"

namespace pc {

void Pit::writeControl(std::uint8_t value, Clocks now) {
  if ((value >> 6) != 0) return;  // channels 1 and 2 are not wired to anything here
  auto access = static_cast<Access>((value >> 4) & 3);
  if (access == Access::Latch) {
    // The latch freezes the count until both bytes have been read.
    if (!latched_) {
      latch_ = countAt(now);
      latched_ = true;
      readHigh_ = false;
    }
    return;
  }
  // A control word stops the channel until a new count is written; counting then restarts.
  access_ = access;
  running_ = false;
  expectHigh_ = false;
  latched_ = false;
  readHigh_ = false;
}

void Pit::writeCount(std::uint8_t value, Clocks now) {
  switch (access_) {
    case Access::Low:
      loadCount(value, now);
      break;
    case Access::High:
      loadCount(static_cast<std::uint32_t>(value) << 8, now);
      break;
    default:
      if (!expectHigh_) {
        lowByte_ = value;
        expectHigh_ = true;
      } else {
        expectHigh_ = false;
        loadCount(lowByte_ | (static_cast<std::uint32_t>(value) << 8), now);
      }
      break;
  }
}

void Pit::loadCount(std::uint32_t count, Clocks now) {
  if (count == 0) count = 65536;  // a count of 0 is the largest, 2^16
  if (count == 1) count = 2;      // mode 3 cannot divide by 1; the chip misbehaves, we round up
  if (!running_) {
    count_ = count;
    cycleStart_ = now;
    running_ = true;
    pendingCount_ = 0;
  } else {
    // In mode 3 a new count written without a control word is taken at the end of the cycle.
    pendingCount_ = count;
  }
}

void Pit::edgeReached() {
  cycleStart_ += count_;
  if (pendingCount_ != 0) {
    count_ = pendingCount_;
    pendingCount_ = 0;
  }
}

std::uint16_t Pit::countAt(Clocks now) const {
  if (!running_) return static_cast<std::uint16_t>(count_);
  // In mode 3 the counter runs through the count twice per output cycle, falling by 2 per input
  // clock. An even count N shows N, N-2, ..., 2 in each half. An odd count shows N-1, N-3, ..., 0
  // in the high half ((N+1)/2 clocks) and N-3, ..., 0 in the low half ((N-1)/2 clocks).
  Clocks elapsed = (now - cycleStart_) % count_;
  if (elapsed < 0) elapsed = 0;
  std::uint32_t n = count_;
  std::uint32_t value;
  if (n % 2 == 0) {
    value = n - 2 * static_cast<std::uint32_t>(elapsed % (n / 2));
  } else {
    std::uint32_t highClocks = (n + 1) / 2;
    auto e = static_cast<std::uint32_t>(elapsed);
    value = e < highClocks ? n - 1 - 2 * e : n - 3 - 2 * (e - highClocks);
  }
  return static_cast<std::uint16_t>(value);  // 65536 reads as 0
}

std::uint8_t Pit::readCount(Clocks now) {
  std::uint16_t value = latched_ ? latch_ : countAt(now);
  std::uint8_t result;
  switch (access_) {
    case Access::Low:
      result = static_cast<std::uint8_t>(value);
      latched_ = false;
      break;
    case Access::High:
      result = static_cast<std::uint8_t>(value >> 8);
      latched_ = false;
      break;
    default:
      if (!readHigh_) {
        result = static_cast<std::uint8_t>(value);
        readHigh_ = true;
      } else {
        result = static_cast<std::uint8_t>(value >> 8);
        readHigh_ = false;
        latched_ = false;
      }
      break;
  }
  return result;
}

}  // namespace pc
