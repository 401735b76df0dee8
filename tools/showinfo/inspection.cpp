#include "tools/showinfo/inspection.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fmtune/fmtune_main.h"
#include "fmtune/timbre_bank.h"
#include "pageload/page_loader.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/control/arguments.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show.h"
#include "showplay/control/show_state.h"
#include "showplay/display/frame_timer.h"
#include "showplay/display/screen.h"
#include "showplay/dos/services.h"
#include "tools/showinfo/own_run.h"

namespace showinfo {

using namespace showplay;

namespace {

constexpr std::size_t headBytes = 128;

// The length is tested first, so a head shorter than the magic is never read past its end.
bool hasMagic(std::span<const std::uint8_t> head, const char* magic) {
  std::size_t n = std::strlen(magic);
  return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
}

std::string upperBaseName(std::string_view name) {
  std::size_t slash = name.find_last_of("\\/:");
  std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return base;
}

template <std::size_t N>
bool isOneOf(const std::string& name, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

std::string upperExtension(std::string_view name) {
  const std::string base = upperBaseName(name);
  const std::size_t dot = base.rfind('.');
  return dot == std::string::npos ? "" : base.substr(dot + 1);
}

// 0x1A is let through because DOS text files may end with it. Bytes from 0x80 up are not text
// here. An empty head passes, so the caller must test for that itself.
bool isText(std::span<const std::uint8_t> head) {
  return std::all_of(head.begin(), head.end(), [](std::uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
           c == '\v' || c == 0x1A;
  });
}

// The file's size and first bytes, through DOS, as the programs would open it.
struct Probe {
  bool opened = false;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> head;
  fmtune::FileStart start;
};

// Seeks to the end for the size, then back to 0 for the head. A failed seek or read leaves an
// empty head with opened still true; a short file leaves a head of just the bytes read.
Probe probeFile(const std::string& name) {
  Probe probe;
  int handle = dosOpen(name.c_str(), 0);
  if (handle < 0) return probe;
  probe.opened = true;
  std::int32_t end = dosSeek(handle, 0, 2);
  probe.size = end < 0 ? 0 : static_cast<std::uint32_t>(end);
  probe.head.resize(headBytes);
  int got = dosSeek(handle, 0, 0) == 0 ? dosRead(handle, probe.head) : -1;
  probe.head.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  fmtune::readFileStart(handle, probe.start);
  dosClose(handle);
  return probe;
}

// The messages a run printed, one problem each: a report of the show begins with "***", and
// the lines after it (the echoed line, the caret) belong to it.
std::vector<std::string> problemsIn(const std::string& output) {
  std::vector<std::string> problems;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    // Blank lines are dropped only before the first problem; later ones stay inside the problem
    // they follow.
    if (line.empty() && problems.empty()) continue;
    // The first line with text opens a problem even without "***", so no message is lost. "*** a",
    // "x", "*** b" gives two problems: "*** a" with "x" under it, and "*** b".
    if (problems.empty() || line.rfind("***", 0) == 0) {
      problems.push_back(line);
    } else {
      problems.back() += "\n" + line;
    }
  }
  for (std::string& problem : problems) problem = trimmed(problem);
  return problems;
}

// The problem of a run that ended the program, in the program's own words.
std::string endingProblem(const RunOutcome& outcome) {
  std::string text = trimmed(outcome.output);
  if (!text.empty()) return text;
  return "the program ended with status " + std::to_string(outcome.status) + " and no message";
}

// The show's start for one entry, on the bound machine, up to the entry made current.
PlayEntry& startEntry(const EntryGiven& given) {
  saveVideoMode();
  saveCurrentDirectory(showState().startDirectory);
  allocatePageBuffers();
  playList().defaultDisplayTime = given.defaultDisplayTime;
  playList().defaultRate = given.defaultRate;
  addEntry(given.name, given.loops, given.rate, given.displayTime, given.flags);
  return *playList().currentEntry;
}

// The entry played as the show plays it, through players that check instead of showing. The
// wait after it is the viewer's and is left out.
void playChecking(PlayEntry& entry, std::optional<AnimationCheck>& animation,
                  std::optional<PictureCheck>& picture) {
  // Each optional is filled only when its player is called, so an empty one tells that playing
  // never got that far. The players hold references to the caller's optionals, which must live as
  // long as anything may be played.
  showState().players.playAnimationEntry = [&](PlayEntry& e) {
    animation.emplace();
    checkAnimation(e, *animation);
  };
  showState().players.showPictureEntry = [&](PlayEntry& e) {
    picture.emplace();
    checkPicture(e, *picture);
  };
  std::uint8_t flags = entry.flags;
  // The flag is taken out only for the playing and put back afterwards, so the entry itself keeps
  // its wait.
  entry.flags &= static_cast<std::uint8_t>(~waitAfter);
  playEntry(entry);
  entry.flags = flags;
}

void takeResolved(const PlayEntry& entry, EntryCheck& check) {
  check.resolved = true;
  check.directory = entry.directory();
  check.baseName = entry.baseName;
  check.extension = entry.extension;
  check.fileType = entry.fileType;
  check.loops = entry.loops;
  check.rate = entry.rate;
  check.displayTime = entry.displayTime;
  check.flags = entry.flags;
}

// Whether the show's own player, in the show's time, ends the program on the entry. An
// animation with a display time may be stopped by the time before it reaches a damaged record.
bool endsTheShowInTime(const pc::MachineConfig& config, const EntryGiven& given) {
  Show show;
  return runOnOwnMachine(config,
                         [&] {
                           PlayEntry& entry = startEntry(given);
                           setGraphicsMode();
                           calibrateTimer();
                           playEntry(entry);
                         })
      .terminated;
}

EntryCheck checkEntry(const pc::MachineConfig& config, const EntryGiven& given) {
  EntryCheck check;
  check.given = given;
  Show show;
  RunOutcome outcome = runOnOwnMachine(config, [&] {
    PlayEntry& entry = startEntry(given);
    if (given.waitAfter) entry.flags |= waitAfter;
    takeResolved(entry, check);
    playChecking(entry, check.animation, check.picture);
  });
  if (outcome.terminated) check.problem = endingProblem(outcome);
  const bool timed = check.fileType == fileTypeAnm && check.displayTime > 0;
  if (!check.problem.empty() && check.animation && check.animation->valid && timed &&
      !endsTheShowInTime(config, given)) {
    check.note = "its display time stops it before the show meets this fault: " + check.problem;
    check.problem.clear();
  }
  return check;
}

ScriptCheck checkScript(const pc::MachineConfig& config, const std::string& name) {
  ScriptCheck script;
  std::vector<EntryGiven> given;
  std::vector<PlayEntry*> stand;  // in the list for each name, to take a "w" after it
  auto takeWait = [&] {
    if (!stand.empty()) given.back().waitAfter = (stand.back()->flags & waitAfter) != 0;
  };
  Show show;  // read after the run, for what the script set
  RunOutcome reading = runOnOwnMachine(config, [&] {
    saveVideoMode();
    saveCurrentDirectory(showState().startDirectory);
    PlayList& list = playList();
    list.makeEntry = [&](std::string_view entryName, std::int16_t loops, std::int16_t rate,
                         std::int16_t displayTime, std::uint8_t flags) {
      takeWait();
      given.push_back({std::string(entryName), loops, rate, displayTime, flags, false,
                       list.defaultDisplayTime, list.defaultRate});
      auto entry = std::make_unique<PlayEntry>();
      stand.push_back(entry.get());
      appendEntry(std::move(entry));
    };
    readArguments(std::vector<std::string>{"@" + name});
    takeWait();
  });
  script.readToEnd = !reading.terminated;
  script.readingProblems = problemsIn(reading.output);
  if (reading.terminated && script.readingProblems.empty()) {
    script.readingProblems.push_back(endingProblem(reading));
  }
  const PlayList& list = playList();
  script.showRepeats = list.showRepeats;
  script.defaultDisplayTime = list.defaultDisplayTime;
  script.defaultRate = list.defaultRate;
  script.waitBeforeShow = (list.listEnd.flags & waitAfter) != 0;
  for (const EntryGiven& entry : given) script.entries.push_back(checkEntry(config, entry));
  return script;
}

// Expects the extension in capitals and without its dot, as upperExtension gives it.
FileKind kindOfExtension(const std::string& extension) {
  if (extension == "MUS") return FileKind::Music;
  if (extension == "BNK") return FileKind::Bank;
  if (extension == "ANM") return FileKind::Animation;
  if (extension == "LBM" || extension == "BBM" || extension == "PCC") return FileKind::IffPicture;
  if (extension == "PCX") return FileKind::PcxPicture;
  return FileKind::Unknown;
}

// pageload reads its files without a word about their length: a short one leaves the rest as
// it was, bytes past the planes or the 17 registers are not read.
std::string pageFileNote(const FileReport& report) {
  std::uint32_t wanted = 0;
  if (report.kind == FileKind::PageData) wanted = pageload::kDataFileBytes;
  if (report.kind == FileKind::PagePalette) wanted = pageload::kPaletteFileBytes;
  if (wanted == 0 || !report.bytes || *report.bytes == wanted) return "";
  return "pageload reads " + std::to_string(wanted) + " bytes of it" +
         (*report.bytes < wanted ? "; what the file lacks stays as it was"
                                 : "; the rest is not read");
}

}  // namespace

FileKind detectKind(std::span<const std::uint8_t> head, const fmtune::FileStart& start,
                    std::string_view name) {
  // What a program reads by the name: the show by its extensions, pageload its own files.
  const std::string base = upperBaseName(name);
  if (isOneOf(base, pageload::kDataFiles)) return FileKind::PageData;
  if (isOneOf(base, pageload::kPaletteFiles)) return FileKind::PagePalette;
  FileKind byName = kindOfExtension(upperExtension(name));
  if (byName != FileKind::Unknown) return byName;
  // Any other name: what the file is by the readers' own checks.
  if (hasMagic(head, "LPF ")) return FileKind::Animation;
  if (hasMagic(head, "FORM") || hasMagic(head, "LIST") || hasMagic(head, "CAT ")) {
    return FileKind::IffPicture;
  }
  if (head.size() >= 3 && head[0] == 10 && head[2] == 1) return FileKind::PcxPicture;
  if (fmtune::holdsSong(start)) return FileKind::Music;
  if (fmtune::holdsTimbres(start)) return FileKind::Bank;
  if (!head.empty() && isText(head)) return FileKind::Script;
  return FileKind::Unknown;
}

bool isLoadingBank(const pc::MachineConfig& config, const std::string& name) {
  bool loads = false;
  runOnOwnMachine(config, [&] {
    fmtune::Player run;
    std::optional<fmtune::TimbreBank> bank = fmtune::bankOpen(name);
    if (!bank) return;
    loads = fmtune::bankLoad(*bank) == fmtune::BankLoad::Loaded;
    fmtune::bankClose(*bank);
  });
  return loads;
}

FileReport inspectFile(const pc::MachineConfig& config, const std::string& given,
                       const std::string& songBank) {
  FileReport report;
  report.name = given;
  bool scriptNamed = !given.empty() && given[0] == '@';
  std::string name = scriptNamed ? given.substr(1) : given;

  std::string problem;
  Show show;
  RunOutcome outcome = runOnOwnMachine(config, [&] {
    Probe probe = probeFile(name);
    if (!probe.opened) {
      const pc::DosDrives::Found found = pc::machine().dos().drives().find(name);
      problem = found.error == 0 && found.directory
                    ? "cannot open " + name + ": a folder, not a file"
                    : "cannot open " + name + " (a DOS name on the virtual PC's drives)";
      return;
    }
    report.bytes = probe.size;
    report.kind = scriptNamed ? FileKind::Script : detectKind(probe.head, probe.start, name);
    switch (report.kind) {
      case FileKind::Animation:
      case FileKind::IffPicture:
      case FileKind::PcxPicture: {
        // The show takes the reader from the name, whatever the contents are: an IFF picture
        // named x.iff is an animation to it, which it refuses.
        // A file named alone is checked as a show that loops it plays it, its wrap delta too.
        startForOneEntry(name);
        playList().currentEntry->loops = -1;
        playChecking(*playList().currentEntry, report.animation, report.picture);
        break;
      }
      case FileKind::Music:
        report.music.emplace();
        problem = checkMusic(name, *report.music, songBank);
        break;
      case FileKind::Bank:
        report.bank.emplace();
        problem = checkBank(name, *report.bank);
        break;
      case FileKind::Script:
      case FileKind::Unknown:
      case FileKind::PageData:
      case FileKind::PagePalette:
        break;
    }
  });
  if (outcome.terminated) problem = endingProblem(outcome);
  if (!problem.empty()) report.problems.push_back(problem);
  if (const std::string note = pageFileNote(report); !note.empty()) report.notes.push_back(note);
  if (report.kind == FileKind::Unknown && report.bytes) {
    report.problems.push_back("not a kind of file the programs read");
  }
  if (report.kind == FileKind::Script) {
    ScriptCheck script = checkScript(config, name);
    for (const std::string& reading : script.readingProblems) report.problems.push_back(reading);
    // With no pass over the list the show plays no entry: only a name it cannot take ends it.
    const bool played = script.showRepeats != 0;
    if (!played && !script.entries.empty()) {
      report.notes.push_back("the show makes no pass over the list: no entry is played");
    }
    for (std::size_t i = 0; i < script.entries.size(); ++i) {
      const EntryCheck& entry = script.entries[i];
      if (!entry.note.empty()) {
        report.notes.push_back("entry " + std::to_string(i + 1) + " (" + entry.given.name +
                               "): " + entry.note);
      }
      if (!entry.problem.empty() && (played || !entry.resolved)) {
        report.problems.push_back("entry " + std::to_string(i + 1) + " (" + entry.given.name +
                                  "): " + entry.problem);
      }
    }
    report.script = std::move(script);
  }
  return report;
}

}  // namespace showinfo
