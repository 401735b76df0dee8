#pragma once
// The mouse driver's side of the mouse (INT 33h): buttons and their press counters.
#include <array>
#include <cstdint>

namespace pc {

class Mouse {
 public:
  enum Button : int { kLeft = 0, kRight = 1 };

  void setPresent(bool present) { present_ = present; }
  bool present() const { return present_; }

  // INT 33h AX=0: FFFFh with a driver, 0 without (the vector then points to an IRET, and AX
  // comes back as the 0 that was put in). Clears the counters.
  std::uint16_t reset() {
    presses_ = {};
    return present_ ? 0xFFFF : 0;
  }
  // A press of a button, counted until the next query of that button.
  void press(Button button) {
    if (present_ && presses_[button] < 0xFFFF) ++presses_[button];
  }
  // INT 33h AX=5, BX=button: presses since the last query of that button, then cleared.
  std::uint16_t takePresses(Button button) {
    std::uint16_t count = presses_[button];
    presses_[button] = 0;
    return count;
  }

 private:
  bool present_ = true;
  std::array<std::uint16_t, 2> presses_{};
};

}  // namespace pc
