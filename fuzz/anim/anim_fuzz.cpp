// Arbitrary bytes opened as an animation file, and every record of two passes drawn through the
// page cache, on a virtual PC whose drive C: holds the file. Every way the player ends on a bad
// file (a message of the file's fault and an exit) is fine; touching memory it does not own is
// not, and neither is a "Program Bug": that is for what no file can cause.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/machine.h"
#include "showplay/anim/anim_file.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/anim/playback.h"
#include "showplay/control/messages.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show.h"
#include "showplay/control/show_state.h"
#include "showplay/display/screen.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "anim-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(folder() / "f.anm", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  pc::MachineConfig config;
  config.dos.drives = {{'C', folder().string()}};
  config.dos.workingFolder = folder();
  config.dos.memoryKilobytes = 200;  // three page buffers: slots get reused
  pc::Machine machine(config);
  pc::MachineScope scope(machine);
  showplay::Show show;
  try {
    showplay::startForOneEntry("f.anm");
    if (showplay::openAnimation(showplay::playList().currentEntry->dosPath()) == 0) {
      showplay::playStepByStep(
          2, [] {}, 5000);
      showplay::reportRecordFaults();
    }
  } catch (const pc::ProgramExit&) {
  }
  if (!showplay::lastProgramBug().empty()) {
    std::fprintf(stderr, "a file brought about Program Bug: %.*s\n",
                 static_cast<int>(showplay::lastProgramBug().size()),
                 showplay::lastProgramBug().data());
    std::abort();
  }
  return 0;
}
