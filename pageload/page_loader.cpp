#include "pageload/page_loader.h"

#include <array>

#include "pageload/services.h"
#include "pc/ports.h"

namespace pageload {

namespace {

constexpr std::uint8_t kMapMask = 2;
constexpr std::uint8_t kAllPlanes = 0x0F;
constexpr int kReadOnly = 0;

// The file's planes come highest first: map mask 8 selects plane 3.
constexpr std::array<std::uint8_t, 4> kPlaneMasks = {8, 4, 2, 1};

void loadPalette(const char* name) {
  int handle = dosOpen(name, kReadOnly);
  if (handle < 0) return;
  // A short file leaves the rest of the table at 0; what the read answers does not matter.
  std::array<std::uint8_t, 17> table{};
  dosRead(handle, table);
  dosClose(handle);
  setPaletteRegisters(table);
}

void loadPlanes(int handle, std::uint16_t targetOffset) {
  outByte(pc::port::kSequencerIndex, kMapMask);
  for (std::uint8_t mask : kPlaneMasks) {
    outByte(pc::port::kSequencerData, mask);
    // A failed or short read ends the load: the planes already read stay, the rest keep what
    // they had.
    if (dosReadToDisplay(handle, targetOffset, kPlaneBytes) != kPlaneBytes) break;
  }
}

}  // namespace

void loadPage(const Build& build) {
  loadPalette(build.paletteFile);
  int handle = dosOpen(build.dataFile, kReadOnly);
  if (handle < 0) {
    writeCharAttr('*', 0x17, 10);
  } else {
    loadPlanes(handle, build.targetOffset);
    dosClose(handle);
  }
  outByte(pc::port::kSequencerIndex, kMapMask);
  outByte(pc::port::kSequencerData, kAllPlanes);
  dosTerminate(kExitCode);
}

}  // namespace pageload
