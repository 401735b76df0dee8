// Arbitrary bytes as a file for showinfo, under a name the last byte picks (each kind's
// extension, a script named with "@", or a name that leaves the kind to the contents). Whatever
// the file holds, the inspection ends with a report, and every problem in it has words. Event
// data is also walked against the sequencer itself: the ticks counted are the ticks it plays.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fmtune/fm_driver.h"
#include "fmtune/fmtune_main.h"
#include "fmtune/sequencer.h"
#include "fmtune/timbre_bank.h"
#include "pc/machine.h"
#include "tools/showinfo/fm_files.h"
#include "tools/showinfo/inspection.h"

namespace {

const std::array<const char*, 7> names = {"F.ANM", "F.LBM",  "F.PCX", "F.MUS",
                                          "F.BNK", "@F.TXT", "F.DAT"};

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "showinfo-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return path;
}

void check(bool invariant) {
  if (!invariant) std::abort();
}

// The ticks the sequencer plays the data for, called tick after tick until the song ends.
std::uint64_t sequencerTicks(std::span<const std::uint8_t> events) {
  pc::Machine machine;
  pc::MachineScope scope(machine);
  fmtune::resetFmtune();
  fmtune::fmInit(fmtune::kFmPort, fmtune::kFmWriteDelay);
  fmtune::MusicHeader header;
  header.ticksPerBeat = 48;
  header.baseTempo = 120;
  fmtune::TimbreBank noTimbres;
  auto size = static_cast<std::uint16_t>(std::min<std::size_t>(events.size(), 0xFFFF));
  fmtune::startSong(header, events, size, noTimbres);
  std::uint64_t ticks = events.empty() ? 0 : std::max<std::uint8_t>(events[0], 1);
  while (fmtune::sequencer().playing) ticks += fmtune::processEvents();
  fmtune::resetFmtune();
  return ticks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string name = names[data[size - 1] % names.size()];
  std::string hostName = name[0] == '@' ? name.substr(1) : name;
  {
    std::ofstream out(folder() / hostName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size - 1));
  }
  pc::MachineConfig config;
  config.dos.drives = {{'C', folder().string()}};
  config.dos.workingFolder = folder();
  showinfo::FileReport report = showinfo::inspectFile(config, name);
  for (const std::string& problem : report.problems) check(!problem.empty());
  std::filesystem::remove(folder() / hostName);

  std::span<const std::uint8_t> events(data, std::min<std::size_t>(size - 1, 0xFFFF));
  check(showinfo::countEvents(events).ticks == sequencerTicks(events));
  return 0;
}
