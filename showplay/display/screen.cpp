#include "showplay/display/screen.h"

#include "pc/machine.h"
#include "pc/run_state.h"

namespace showplay {

namespace {
constexpr std::uint16_t biosData = 0x40;
constexpr std::uint16_t equipmentOffset = 0x10;
}  // namespace

SavedVideoState& savedVideoState() {
  return pc::RunState<SavedVideoState>::get();
}

void saveVideoMode() {
  SavedVideoState& state = savedVideoState();
  state.mode = pc::machine().bios().videoState().mode;  // INT 10h AH=0Fh
  state.equipment = pc::machine().peekByte(biosData, equipmentOffset);
  state.saved = true;
}

void setGraphicsMode() {
  // Initial video mode 80 x 25 colour (bits 4-5 = 10b), as a colour adapter's BIOS expects.
  std::uint8_t equipment = pc::machine().peekByte(biosData, equipmentOffset);
  pc::machine().pokeByte(biosData, equipmentOffset,
                         static_cast<std::uint8_t>((equipment & ~0x30) | 0x20));
  pc::machine().bios().setVideoMode(0x13);  // INT 10h AX=0013h
}

void restoreVideoMode() {
  SavedVideoState& state = savedVideoState();
  if (!state.saved) return;
  pc::machine().pokeByte(biosData, equipmentOffset, state.equipment);
  pc::machine().bios().setVideoMode(state.mode);  // INT 10h AH=00h
}

}  // namespace showplay
