// Arbitrary bytes as a file for showinfo, under a name the last byte picks (each kind's
// extension, a script named with "@", pageload's data file, or a name that leaves the kind to
// the contents). Whatever the file holds, the inspection ends with a report, and every problem
// in it has words. A name a program reads by is read as that program reads it, and the file is
// then read by that program on a machine of its own: the report has a problem exactly when the
// program fails or complains (the show plays an animation twice, the wrap delta between; fmtune
// plays a song with a bank of two timbres, and a bank with a song of no program change; a
// script is played as its show, bounded in time). Event data is also walked against the
// sequencer itself: the ticks counted are the ticks it plays.
//
// A script's bytes end at the first NUL, if there is one; after the NUL, a byte picks F.ANM,
// F.LBM or F.PCX and the rest is that file, for the script's entries to name.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fmtune/fm_driver.h"
#include "fmtune/fmtune_main.h"
#include "fmtune/sequencer.h"
#include "fmtune/timbre_bank.h"
#include "formats/bank_writer.h"
#include "formats/music_writer.h"
#include "pc/machine.h"
#include "showplay/control/messages.h"
#include "showplay/control/show.h"
#include "showplay/control/showplay_main.h"
#include "tools/showinfo/fm_files.h"
#include "tools/showinfo/inspection.h"
#include "tools/showinfo/own_run.h"

namespace {

const std::array<const char*, 8> names = {"F.ANM", "F.LBM",  "F.PCX", "F.MUS",
                                          "F.BNK", "@F.TXT", "F.DAT", "PUT13.DAT"};
const std::array<const char*, 3> scriptCompanions = {"F.ANM", "F.LBM", "F.PCX"};

// A folder of the fuzz run's own, removed when the run exits.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "showinfo-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& folder() {
  static const TemporaryFolder made;
  return made.path();
}

void check(bool invariant) {
  if (!invariant) std::abort();
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The bank and the song the other file is played with.
void writeCompanions() {
  formats::BankFile bank;
  bank.timbres.resize(2);
  writeBytes(folder() / "K.BNK", formats::serializeBank(bank));
  formats::EventWriter events;
  events.delay(0).noteOn(0, 60, 100).delay(12).noteOff(0, 60).delay(0).end();
  formats::MusicFile song;
  song.events = events.bytes();
  writeBytes(folder() / "P.MUS", formats::serializeMusic(song));
}

// A script's show, by the show's own start-up and loop, bounded in virtual time: one pass over
// the list (more only replay what it has played), pictures on screen for a second, animations
// played at most twice, the wrap delta between, and the viewer's waits left out. What an entry
// meets in that time is what a longer show meets. An animation may still take long at a slow
// rate: a show still playing when the viewer's Esc comes has not met all its entries, and says
// nothing.
std::optional<bool> showFails(pc::MachineConfig config, const std::string& name) {
  const pc::Clocks bound = pc::secondsToClocks(600);
  config.escapeFrom = bound;
  static const std::string banner =
      showinfo::runOnOwnMachine(config, [] { showplay::printBanner(); }).output;
  bool cutShort = false;
  const showinfo::RunOutcome outcome = showinfo::runOnOwnMachine(config, [&] {
    const showplay::Show show;
    showplay::startUp(std::vector<std::string>{"@" + name});
    showplay::PlayList& list = showplay::playList();
    if (list.showRepeats != 0) list.showRepeats = 1;
    list.listEnd.flags &= static_cast<std::uint8_t>(~showplay::waitAfter);
    for (showplay::PlayEntry* entry = list.listEnd.next; entry != &list.listEnd;
         entry = entry->next) {
      entry->flags &= static_cast<std::uint8_t>(~showplay::waitAfter);
      if (entry->fileType != showplay::fileTypeAnm) {
        entry->loops = 1;
        entry->displayTime = 1;
      } else if (entry->loops < 0 || entry->loops > 2) {
        entry->loops = 2;
      }
    }
    // The show ends the program at its end, through the machine.
    struct EndTime {
      bool& cutShort;
      pc::Clocks bound;
      ~EndTime() { cutShort = pc::machine().now() >= bound; }
    } end{cutShort, bound};
    showplay::playShow();
  });
  if (cutShort) return std::nullopt;
  return (outcome.terminated && outcome.status != 0) ||
         (!outcome.output.empty() && outcome.output != banner);
}

// Whether the program that reads the file as showinfo says it is read fails or complains;
// nothing for a file no program reads.
std::optional<bool> programFails(const pc::MachineConfig& config, const std::string& name,
                                 showinfo::FileKind kind) {
  std::vector<std::string> arguments;
  bool show = true;
  switch (kind) {
    case showinfo::FileKind::Animation:
    case showinfo::FileKind::IffPicture:
    case showinfo::FileKind::PcxPicture:
      arguments = {"-l", "2", name};
      break;
    case showinfo::FileKind::Music:
      arguments = {name, "K.BNK"};
      show = false;
      break;
    case showinfo::FileKind::Bank:
      arguments = {"P.MUS", name};
      show = false;
      break;
    case showinfo::FileKind::PageData:
    case showinfo::FileKind::PagePalette:
      // pageload reads what it finds and never says a word about it.
      return false;
    case showinfo::FileKind::Script:
      return showFails(config, name);
    case showinfo::FileKind::Unknown:
      return std::nullopt;
  }
  int status = 0;
  const showinfo::RunOutcome outcome = showinfo::runOnOwnMachine(config, [&] {
    status = show ? showplay::showplayMain(arguments) : fmtune::fmtuneMain(arguments);
  });
  if (outcome.terminated) status = outcome.status;
  // The show writes its banner at its end; fmtune writes nothing when all is well.
  return status != 0 || (!show && !outcome.output.empty());
}

// The ticks the sequencer plays the data for, called tick after tick until the song ends.
std::uint64_t sequencerTicks(std::span<const std::uint8_t> events) {
  pc::Machine machine;
  pc::MachineScope scope(machine);
  fmtune::Player run;
  fmtune::fmInit(fmtune::kFmPort, fmtune::kFmWriteDelay);
  fmtune::MusicHeader header;
  header.ticksPerBeat = 48;
  header.baseTempo = 120;
  fmtune::TimbreBank noTimbres;
  auto size = static_cast<std::uint16_t>(std::min<std::size_t>(events.size(), 0xFFFF));
  fmtune::startSong(header, events, size, noTimbres);
  std::uint64_t ticks = events.empty() ? 0 : std::max<std::uint8_t>(events[0], 1);
  while (fmtune::sequencer().playing) ticks += fmtune::processEvents();
  return ticks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string name = names[data[size - 1] % names.size()];
  std::string hostName = name[0] == '@' ? name.substr(1) : name;
  std::span<const std::uint8_t> contents(data, size - 1);
  std::string companion;
  if (name[0] == '@') {
    const auto nul = std::find(contents.begin(), contents.end(), 0);
    if (nul != contents.end() && nul + 1 != contents.end()) {
      companion = scriptCompanions[nul[1] % scriptCompanions.size()];
      writeBytes(folder() / companion, {nul + 2, contents.end()});
    }
    contents = {contents.begin(), nul};
  }
  writeBytes(folder() / hostName, {contents.begin(), contents.end()});
  static const bool companions = (writeCompanions(), true);
  check(companions);
  pc::MachineConfig config;
  config.dos.drives = {{'C', folder().string()}};
  config.dos.workingFolder = folder();
  // A show that plays on past its pass is ended as a viewer would end it.
  config.escapeFrom = pc::secondsToClocks(3600);
  showinfo::FileReport report = showinfo::inspectFile(config, name, "K.BNK");
  for (const std::string& problem : report.problems) check(!problem.empty());
  // A name a program reads by must be read as that program reads it.
  const std::string_view extension = std::string_view(name).substr(name.find('.') + 1);
  if (extension == "ANM" || extension == "LBM" || extension == "PCX") {
    check(report.kind == showinfo::FileKind::Animation ||
          report.kind == showinfo::FileKind::IffPicture ||
          report.kind == showinfo::FileKind::PcxPicture);
  }
  if (extension == "MUS") check(report.kind == showinfo::FileKind::Music);
  if (extension == "BNK") check(report.kind == showinfo::FileKind::Bank);
  if (const std::optional<bool> fails = programFails(config, hostName, report.kind);
      report.bytes && fails) {
    check(*fails == !report.problems.empty());
  }
  std::filesystem::remove(folder() / hostName);
  if (!companion.empty()) std::filesystem::remove(folder() / companion);

  std::span<const std::uint8_t> events(data, std::min<std::size_t>(size - 1, 0xFFFF));
  check(showinfo::countEvents(events).ticks == sequencerTicks(events));
  return 0;
}
