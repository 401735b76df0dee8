#pragma once
// Channel 0 of the 8253/8254 programmable interval timer, the one wired to IRQ 0.
//
// 43h  control word:  SC1 SC0 | RW1 RW0 | M2 M1 M0 | BCD
//      SC = 00 channel 0; RW = 00 latch the count, 01 low byte, 10 high byte, 11 low then high.
// 40h  channel 0 count (writes) and current or latched count (reads).
// Every mode is run as mode 3 (square wave), the only mode the PC's software here programs.
#include <cstdint>

#include "pc/clock.h"

namespace pc {

class Pit {
 public:
  // What the BIOS programs at power-on: mode 3 with count 0 (65536), about 18.2 Hz.
  static constexpr std::uint32_t kStandardCount = 65536;

  void writeControl(std::uint8_t value, Clocks now);
  void writeCount(std::uint8_t value, Clocks now);
  std::uint8_t readCount(Clocks now);

  // The next rising edge of the output, the moment IRQ 0 is raised; kNever while stopped.
  Clocks nextEdge() const { return running_ ? cycleStart_ + count_ : kNever; }
  // The machine calls this when time has reached nextEdge(): the next cycle begins.
  void edgeReached();

  std::uint32_t count() const { return count_; }
  bool running() const { return running_; }
  // The count the chip would show at `now`, as a latch would capture it.
  std::uint16_t countAt(Clocks now) const;

 private:
  enum class Access : std::uint8_t { Latch = 0, Low = 1, High = 2, LowHigh = 3 };

  void loadCount(std::uint32_t count, Clocks now);

  Access access_ = Access::LowHigh;
  bool running_ = true;
  Clocks cycleStart_ = 0;
  std::uint32_t count_ = kStandardCount;
  std::uint32_t pendingCount_ = 0;  // written while running: takes effect at the next edge
  std::uint8_t lowByte_ = 0;
  bool expectHigh_ = false;  // LowHigh access: the low byte has been written
  bool latched_ = false;
  std::uint16_t latch_ = 0;
  bool readHigh_ = false;  // LowHigh access: the low byte has been read
};

}  // namespace pc
