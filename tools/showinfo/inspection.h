#pragma once
// What showinfo finds out about each file named on its command line: its kind, what it holds,
// and every problem the programs would meet with it. Each file is read in virtual-PC runs of
// its own; a script's reading is one run, and each of its entries another.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fmtune/file_kind.h"
#include "pc/machine.h"
#include "tools/showinfo/fm_files.h"
#include "tools/showinfo/show_files.h"

namespace showinfo {

enum class FileKind {
  Unknown,
  Animation,
  IffPicture,
  PcxPicture,
  Music,
  Bank,
  Script,
  PageData,     // pageload's four planes
  PagePalette,  // pageload's palette registers and border
};

// The kind a file is read as. A name a program reads by says it: pageload's own files, the
// show's extensions (ANM, LBM, BBM, PCC, PCX) and those of songs and banks (MUS, BNK). Any other
// name is told by the first bytes (up to 128), by the readers' own checks: the magic words of
// animations, IFF and PCX files, a whole song or a whole bank of timbres (as the music player
// tells them apart), then text. A header that merely fits the file's length is no song and no
// bank.
FileKind detectKind(std::span<const std::uint8_t> head, const fmtune::FileStart& start,
                    std::string_view name);

// One play-list entry as the reader handed its name over, with the settings in force then.
struct EntryGiven {
  std::string name;
  std::int16_t loops = 0;
  std::int16_t rate = 0;
  std::int16_t displayTime = 0;
  std::uint8_t flags = 0;
  bool waitAfter = false;  // a "w" came after the name
  std::int16_t defaultDisplayTime = 1;
  std::int16_t defaultRate = 0;
};

// The entry as the show will play it, and its file.
struct EntryCheck {
  EntryGiven given;
  bool resolved = false;
  std::string directory;
  std::string baseName;
  std::string extension;
  std::int16_t fileType = 0;
  std::int16_t loops = 0;
  std::int16_t rate = 0;
  std::int16_t displayTime = 0;
  std::uint8_t flags = 0;
  std::optional<AnimationCheck> animation;
  std::optional<PictureCheck> picture;
  std::string problem;  // the show's message, or ""
  std::string note;     // a fault the show does not meet, or ""
};

struct ScriptCheck {
  bool readToEnd = false;  // reading did not end the program
  std::vector<std::string> readingProblems;
  std::int16_t showRepeats = 1;
  std::int16_t defaultDisplayTime = 1;
  std::int16_t defaultRate = 0;
  bool waitBeforeShow = false;
  std::vector<EntryCheck> entries;
};

struct FileReport {
  std::string name;  // as given
  std::optional<std::uint32_t> bytes;
  FileKind kind = FileKind::Unknown;
  std::optional<AnimationCheck> animation;
  std::optional<PictureCheck> picture;
  std::optional<MusicCheck> music;
  std::optional<BankCheck> bank;
  std::optional<ScriptCheck> script;
  std::vector<std::string> problems;  // the whole file's, a script's entries' included
  std::vector<std::string> notes;     // what the programs do with it that is worth knowing
};

// `name` as the programs take it: a DOS name on the machine's drives. A leading "@" names a
// script, as on the show's command line; a show's file named alone is played as the show
// would play it under that name. A song is played with the timbres of `songBank` when one is
// named (then a timbre it lacks is a problem, as the player complains of it).
FileReport inspectFile(const pc::MachineConfig& config, const std::string& name,
                       const std::string& songBank = "");

// Whether the file is a timbre bank that loads, as fmtune loads it.
bool isLoadingBank(const pc::MachineConfig& config, const std::string& name);

}  // namespace showinfo
