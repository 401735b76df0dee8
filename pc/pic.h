#pragma once
// The 8259 interrupt controller, as far as IRQ 0 (the timer) goes.
#include <cstdint>

#include "pc/ports.h"

namespace pc {

class Pic {
 public:
  // The timer's output edge. While IRQ 0 is requested and not yet taken, more edges change
  // nothing: the 8259 holds one request per line.
  void raise() { requested_ = true; }
  bool deliverable() const { return requested_ && !inService_ && (mask_ & 1) == 0; }
  // The processor takes the interrupt: the request moves to in-service.
  void acknowledge() {
    requested_ = false;
    inService_ = true;
  }
  // Port 20h: 20h is the non-specific end-of-interrupt; other commands are ignored here.
  void writeCommand(std::uint8_t value) {
    if (value == port::kEndOfInterrupt) inService_ = false;
  }
  // Port 21h: the interrupt mask register.
  void writeMask(std::uint8_t value) { mask_ = value; }
  std::uint8_t mask() const { return mask_; }

  bool requested() const { return requested_; }
  bool inService() const { return inService_; }

 private:
  bool requested_ = false;
  bool inService_ = false;
  std::uint8_t mask_ = 0;
};

}  // namespace pc
