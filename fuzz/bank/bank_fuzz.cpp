// Arbitrary bytes as a timbre bank: loaded as fmtune loads it, every number up to past its count
// and a few names looked up, and then the whole program run with a song that changes the
// timbres of every voice (melodic or percussive, by the input's length) until Esc ends it. A
// refused bank is fine; reading outside the image, or a record that is not the image's bytes,
// is not.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fmtune/fmtune_main.h"
#include "fmtune/timbre_bank.h"
#include "formats/music_writer.h"
#include "pc/machine.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> song(bool percussive) {
  formats::EventWriter e;
  e.delay(1);
  for (int n = 0; n < 24; ++n) {
    auto voice = static_cast<std::uint8_t>(n % 11);
    e.program(voice, static_cast<std::uint8_t>(n)).delay(0).noteOn(voice, 60, 100).delay(1);
  }
  e.program(3, 255).delay(0).program(15, 1).delay(200).end();
  formats::MusicFile music;
  music.percussive = percussive ? 1 : 0;
  music.ticksPerBeat = 96;
  music.baseTempo = 600;  // 960 ticks a second
  music.events = e.bytes();
  return formats::serializeMusic(music);
}

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "bank-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::path p(pattern);
    writeFile(p / "m.mus", song(false));
    writeFile(p / "p.mus", song(true));
    return p;
  }();
  return path;
}

void check(bool invariant) {
  if (!invariant) std::abort();
}

pc::MachineConfig config() {
  pc::MachineConfig c;
  c.dos.drives = {{'C', folder().string()}};
  c.dos.workingFolder = folder();
  c.escapeFrom = pc::kClocksPerSecond / 4;
  return c;
}

// Every lookup gives the image's own bytes or nothing.
void lookUpAll(const std::uint8_t* data, std::size_t size) {
  std::optional<fmtune::TimbreBank> bank = fmtune::bankOpen("F.BNK");
  check(bank.has_value());
  if (fmtune::bankLoad(*bank) != fmtune::BankLoad::Loaded) {
    fmtune::bankClose(*bank);
    return;
  }
  std::span<const std::uint8_t> image = fmtune::bankImage(*bank);
  check(image.size() <= size && std::equal(image.begin(), image.end(), data));
  std::uint16_t count = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
  std::uint16_t recordOffset = static_cast<std::uint16_t>(data[4] | (data[5] << 8));
  for (std::uint32_t n = 0; n <= std::min<std::uint32_t>(count + 2u, 1100); ++n) {
    std::uint16_t number = static_cast<std::uint16_t>(n);
    fmtune::TimbreRecord record{};
    bool found = fmtune::bankFind("", number, record, *bank);
    check(found == (n < count));
    if (found) {
      check(number == n);
      check(std::memcmp(record.data(), data + recordOffset + 56 * n, record.size()) == 0);
    }
  }
  for (const char* name : {"a", "piano", "eightchr", "ninechars"}) {
    std::uint16_t number = 0;
    fmtune::TimbreRecord record{};
    if (fmtune::bankFind(name, number, record, *bank)) check(number < count);
  }
  fmtune::bankClose(*bank);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeFile(folder() / "f.bnk", std::vector<std::uint8_t>(data, data + size));
  {
    pc::Machine machine(config());
    pc::MachineScope scope(machine);
    lookUpAll(data, size);
  }
  pc::Machine machine(config());
  pc::MachineScope scope(machine);
  pc::InterruptVector bios = machine.cpu().vector(8);
  int status = -1;
  try {
    status = fmtune::fmtuneMain({size % 2 == 0 ? "M.MUS" : "P.MUS", "F.BNK"});
  } catch (const pc::ProgramExit& exit) {
    status = exit.code;
  }
  check(status == fmtune::kExitPlayed || status == fmtune::kExitFailed);
  check(machine.cpu().vector(8) == bios);
  return 0;
}
