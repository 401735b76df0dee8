// The script reader on any bytes: the input is the script file SHOW.TXT in drive C:, read as
// the command line's "@show.txt" reads it. Errors end the program through the machine's
// terminate, which is the one allowed way out.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/machine.h"
#include "showplay/control/script.h"
#include "showplay/control/show.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("showplay_script_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(folder() / "show.txt", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  pc::MachineConfig config;
  config.dos.drives.push_back({'C', folder().string()});
  config.dos.workingFolder = folder();
  pc::Machine machine(config);
  pc::MachineScope scope(machine);
  showplay::Show show;
  try {
    showplay::readScript("show.txt");
  } catch (const pc::ProgramExit&) {
  }
  return 0;
}
