#pragma once
// The video mode: saved at start-up, set to 320 x 200 x 256, and put back at the end.
#include <cstdint>

namespace showplay {

struct SavedVideoState {
  bool saved = false;
  std::uint8_t mode = 0;
  std::uint8_t equipment = 0;  // low byte of the BIOS equipment word
};
SavedVideoState& savedVideoState();

void saveVideoMode();
void setGraphicsMode();
void restoreVideoMode();

}  // namespace showplay
