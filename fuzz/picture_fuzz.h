// Arbitrary bytes shown as a picture entry of the show, through showPictureEntry itself: the file
// is read into the off-screen frame buffer with a page buffer lent, shown, its colours loaded and
// its ranges cycled until an Esc ends the entry. Every way the player ends on a bad file (a
// message and an exit) is fine; touching memory it does not own is not.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/machine.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show.h"
#include "showplay/control/show_state.h"
#include "showplay/display/screen.h"

namespace picture_fuzz {

inline const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "picture-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return path;
}

inline int showAsPicture(const std::uint8_t* data, std::size_t size, const std::string& name) {
  {
    std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  pc::MachineConfig config;
  config.dos.drives = {{'C', folder().string()}};
  config.dos.workingFolder = folder();
  // Three page buffers, so that one is lent; what is left over is tight for the reader's blocks,
  // and the odd sizes leave no room for a read buffer at all.
  config.dos.memoryKilobytes = size % 3 == 0 ? 197 : 220;
  pc::Machine machine(config);
  pc::MachineScope scope(machine);
  showplay::Show show;
  try {
    showplay::startForOneEntry(name);
    machine.keyboard().push(pc::key::kEsc);
    showplay::showPictureEntry(*showplay::playList().currentEntry);
  } catch (const pc::ProgramExit&) {
  }
  return 0;
}

}  // namespace picture_fuzz
