// One source for the four page loaders; the build names the program, its two files and its page
// (PAGELOAD_NAME, PAGELOAD_DATA_FILE, PAGELOAD_PALETTE_FILE, PAGELOAD_TARGET_OFFSET).
#include <cstdio>
#include <string>
#include <vector>

#include "host/run.h"
#include "pageload/page_loader.h"

namespace {

// Brace initialisation of a constant makes a page offset above FFFFh a compile error instead of a
// value cut to 16 bits.
constexpr pageload::Build kBuild{PAGELOAD_DATA_FILE, PAGELOAD_PALETTE_FILE, PAGELOAD_TARGET_OFFSET};

int run(const std::vector<std::string>&) {
  // This call does not come back: it ends the program through DOS with kExitCode, so the function
  // needs no return statement and the status is 15 even when the data file is missing.
  pageload::loadPage(kBuild);
}

void usage() {
  // The values must follow the order of the placeholders; %04X pads the offset, so 0 prints as
  // 0000h.
  std::printf(
      "Sets the EGA palette from %s (when there is one) and loads the 640 x 350 picture\n"
      "of %s into the display page at offset %04Xh. Takes no arguments; the adapter must\n"
      "be in mode 10h already (--video-mode 10): started in the text mode, the page goes\n"
      "where the text screen does not show it, and nothing is said. Exits with status 15.\n",
      kBuild.paletteFile, kBuild.dataFile, kBuild.targetOffset);
}

}  // namespace

int main(int argc, char** argv) {
  return host::runProgram(argc, argv,
                          host::Program{PAGELOAD_NAME, run, usage, "",
                                        "Loads a 640 x 350, 16-colour picture into an EGA page.",
                                        "  None; a missing data file gives ten * on the screen.\n",
                                        "  15     always\n"});
}
