// Arbitrary bytes as a music file, read as fmtune reads it and played with a small bank: first
// through the tempo timer's interrupt for a bounded stretch of ticks and virtual time, then by
// calling the sequencer tick after tick until the song ends, whatever its tempo. Every way a song
// ends is fine; touching memory the player does not own, or leaving a voice sounding, a vector
// changed or the timer fast after the stop, is not.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fmtune/console_text.h"
#include "fmtune/fm_driver.h"
#include "fmtune/fmtune_main.h"
#include "fmtune/music_file.h"
#include "fmtune/sequencer.h"
#include "fmtune/tempo_timer.h"
#include "fmtune/timbre_bank.h"
#include "formats/bank_writer.h"
#include "pc/machine.h"

namespace {

constexpr int kInterruptTicks = 400;
constexpr pc::Clocks kInterruptClocks = pc::kClocksPerSecond / 4;
constexpr int kDirectTicks = 70000;  // more than the largest event data has events

void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "music-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    formats::BankFile bank;
    bank.timbres.resize(3);
    bank.timbres[1].modulator[formats::opFeedback] = 7;
    bank.timbres[2].carrier[formats::opTotal] = 0x3F;
    bank.timbres[2].carrierWave = 3;
    std::vector<std::uint8_t> bytes = formats::serializeBank(bank);
    writeFile(std::filesystem::path(pattern) / "f.bnk", bytes.data(), bytes.size());
    return std::filesystem::path(pattern);
  }();
  return path;
}

void check(bool invariant) {
  if (!invariant) std::abort();
}

// After a stop: no voice keyed and the timer back at the standard rate.
void checkStopped(pc::Machine& m) {
  check(!fmtune::sequencer().playing);
  for (std::uint8_t reg = 0xB0; reg <= 0xB8; ++reg)
    check((m.opl2().registerValue(reg) & 0x20) == 0);
  check((m.opl2().registerValue(0xBD) & 0x1F) == 0);
  check(fmtune::tempoTimer().chainAlways);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeFile(folder() / "f.mus", data, size);
  pc::MachineConfig config;
  config.dos.drives = {{'C', folder().string()}};
  config.dos.workingFolder = folder();
  config.dos.memoryKilobytes = 80;  // the largest event data and the bank
  pc::Machine machine(config);
  pc::MachineScope scope(machine);
  pc::InterruptVector bios = machine.cpu().vector(8);
  fmtune::Player run;
  try {
    fmtune::fmInit(fmtune::kFmPort, fmtune::kFmWriteDelay);
    fmtune::timerInstall();
    std::optional<fmtune::TimbreBank> bank = fmtune::bankOpen("F.BNK");
    check(bank.has_value() && fmtune::bankLoad(*bank) == fmtune::BankLoad::Loaded);
    fmtune::MusicFile music;
    if (fmtune::loadMusicFile("F.MUS", music) == fmtune::MusicLoad::Loaded) {
      std::span<const std::uint8_t> events = fmtune::musicData(music);
      check(events.size() == music.header.dataSize);
      fmtune::startSong(music.header, events, music.header.dataSize, *bank);
      pc::Clocks end = machine.now() + kInterruptClocks;
      for (int i = 0; i < kInterruptTicks && fmtune::sequencer().playing && machine.now() < end;
           ++i) {
        machine.advanceTo(machine.pit().nextEdge() + 1);
      }
      if (fmtune::sequencer().playing) fmtune::stopSong();
      checkStopped(machine);
      fmtune::timerRemove();
      check(machine.cpu().vector(8) == bios);

      // The whole song, tick by tick, with only the BIOS on the timer.
      fmtune::resetFmDriver();
      fmtune::resetSequencer();
      fmtune::fmInit(fmtune::kFmPort, fmtune::kFmWriteDelay);
      fmtune::startSong(music.header, events, music.header.dataSize, *bank);
      for (int i = 0; i < kDirectTicks && fmtune::sequencer().playing; ++i) fmtune::processEvents();
      check(!fmtune::sequencer().playing);
      checkStopped(machine);
      fmtune::resetConsoleText();
      fmtune::releaseMusicData(music);
    }
    fmtune::timerRemove();
    fmtune::bankClose(*bank);
  } catch (const pc::ProgramExit&) {
  }
  return 0;
}
