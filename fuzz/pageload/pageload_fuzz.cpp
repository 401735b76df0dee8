// Arbitrary bytes as the page loader's palette and data files, on a virtual PC in mode 10h whose
// drive C: holds them. Whatever the files hold, the loader ends with 15, leaves all planes
// selected, and the planes hold exactly the file's chunks it read, planes 3, 2, 1, 0 in turn, or
// without a data file only the ten stars drawn in their place.
//
// Input: a flags byte (bit 7 no palette file, bit 6 no data file, bit 5 the second page, bits
// 0-4 the palette file's length), two bytes of the data file's length in words (little-endian),
// the palette file's bytes, then bytes that the data file repeats to its length.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pageload/page_loader.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "pageload-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return path;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 3) return 0;
  std::uint8_t flags = input[0];
  std::size_t dataBytes = static_cast<std::size_t>(input[1] | (input[2] << 8)) * 2;
  std::size_t rest = size - 3;
  std::size_t paletteBytes = std::min<std::size_t>(flags & 0x1F, rest);
  std::vector<std::uint8_t> palette(input + 3, input + 3 + paletteBytes);
  const std::uint8_t* pattern = input + 3 + paletteBytes;
  std::size_t patternBytes = rest - paletteBytes;
  std::vector<std::uint8_t> data(dataBytes, 0);
  for (std::size_t i = 0; patternBytes != 0 && i < dataBytes; ++i)
    data[i] = pattern[i % patternBytes];

  fs::remove(folder() / "PAGE.COL");
  fs::remove(folder() / "PAGE.DAT");
  if ((flags & 0x80) == 0) writeFile(folder() / "PAGE.COL", palette);
  bool dataPresent = (flags & 0x40) == 0;
  if (dataPresent) writeFile(folder() / "PAGE.DAT", data);
  std::uint16_t offset = (flags & 0x20) ? 0x8000 : 0x0000;

  pc::MachineConfig config;
  config.videoMode = 0x10;
  config.dos.drives = {{'C', folder().string()}};
  config.dos.workingFolder = folder();
  pc::Machine machine(config);
  pc::MachineScope scope(machine);
  int status = -1;
  try {
    pageload::loadPage({"PAGE.DAT", "PAGE.COL", offset});
  } catch (const pc::ProgramExit& exit) {
    status = exit.code;
  }

  check(status == pageload::kExitCode);
  check(machine.ega().mapMask() == 0x0F);
  std::size_t loaded =
      dataPresent ? std::min<std::size_t>(dataBytes, 4 * pageload::kPlaneBytes) : 0;
  for (int p = 0; p < 4; ++p) {
    std::size_t chunk = static_cast<std::size_t>(3 - p) * pageload::kPlaneBytes;
    auto plane = machine.ega().plane(p);
    for (std::size_t i = 0; i < plane.size(); ++i) {
      std::size_t inPage = (i - offset) & 0xFFFF;
      bool read = inPage < pageload::kPlaneBytes && chunk + inPage < loaded;
      // Without a data file, the ten stars the BIOS drew in colour 7 in the first cells.
      bool star = !dataPresent && i / 80 < 14 && i % 80 < 10;
      if (star) {
        check(plane[i] == (p < 3 ? machine.ega().plane(0)[i] : 0));
      } else {
        check(plane[i] == (read ? data[chunk + inPage] : 0));
      }
    }
  }
  // The middle row of '*' is all eight dots.
  check(dataPresent || machine.ega().plane(0)[7 * 80 + 9] == 0xFF);
  return 0;
}
