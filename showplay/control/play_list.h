#pragma once
// The play list: one entry per file named, with its settings and resolved location, in a doubly
// linked list closed by the end marker `listEnd`; the global settings entries take their
// defaults from.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "showplay/dos/fatal.h"

namespace showplay {

// Bits of PlayEntry::flags.
inline constexpr std::uint8_t cycleColours = 1;
inline constexpr std::uint8_t waitAfter = 2;
inline constexpr std::uint8_t blankPalette = 4;
inline constexpr std::uint8_t preloadPages = 8;
inline constexpr std::uint8_t defaultEntryFlags = cycleColours | blankPalette;

// File types, the index into the extension table.
inline constexpr std::int16_t fileTypeAnm = 0;
inline constexpr std::int16_t fileTypeBbm = 1;
inline constexpr std::int16_t fileTypePcx = 2;
inline constexpr std::int16_t fileTypeLbm = 3;
inline constexpr std::int16_t fileTypePcc = 4;
inline constexpr std::int16_t fileTypeAbm = 5;
inline constexpr std::array<std::string_view, 6> fileTypeExtensions{"ANM", "BBM", "PCX",
                                                                    "LBM", "PCC", "ABM"};

// Drive letter, colon, backslash, a path of up to 63 characters, backslash, NUL.
inline constexpr std::size_t directoryTextSize = 68;
using DirectoryText = std::array<char, directoryTextSize>;

// The play list's entries come from the program's heap, which on DOS ran out after a few
// thousand; here it takes this many (about 15 MB), and one more is "Out of Memory", as a heap
// that is full.
inline constexpr std::size_t maxPlayEntries = 100000;

struct PlayEntry {
  std::int16_t loops = 0;
  std::int16_t rate = 0;
  std::int16_t displayTime = 0;
  std::uint8_t flags = 0;
  std::int16_t fileType = 0;
  // Directory, base name and extension, each NUL-terminated, one after another.
  std::array<char, 84> pathText{};
  char* baseName = nullptr;   // into pathText
  char* extension = nullptr;  // into pathText
  PlayEntry* next = nullptr;
  PlayEntry* prev = nullptr;

  PlayEntry() = default;
  PlayEntry(const PlayEntry&) = delete;
  PlayEntry& operator=(const PlayEntry&) = delete;

  const char* directory() const { return pathText.data(); }
  // The file as its messages name it.
  DosPath dosPath() const {
    return {directory(), baseName != nullptr ? baseName : "",
            extension != nullptr ? extension : ""};
  }
};

// What the command line and the scripts do with each file name they read: addEntry for the show.
// A checker of whole shows puts its own in, so that a bad name does not end the reading.
using EntryMaker = std::function<void(std::string_view name, std::int16_t loops, std::int16_t rate,
                                      std::int16_t displayTime, std::uint8_t flags)>;

struct PlayList {
  // Both ends of the list: its next is the head, its prev the tail. Its flags take a "w" given
  // before the first file name.
  PlayEntry listEnd;
  PlayEntry* currentEntry = nullptr;
  std::int16_t defaultDisplayTime = 1;
  std::int16_t defaultRate = 0;
  std::int16_t showRepeats = 1;
  std::vector<std::unique_ptr<PlayEntry>> entries;  // owns what the links point at
  EntryMaker makeEntry;                             // addEntry after every reset
};

PlayList& playList();

PlayEntry& listEnd();
PlayEntry* listHead();
PlayEntry* listTail();

// Creates the entry for a file name as written and appends it; every failure ends the program.
void addEntry(std::string_view name, std::int16_t loops, std::int16_t rate,
              std::int16_t displayTime, std::uint8_t flags);
// Links a filled entry in at the tail and makes it the current entry.
void appendEntry(std::unique_ptr<PlayEntry> entry);
// Fills the entry's location and file type from the name; leaves the current drive and
// directory as they were. True when they could be entered again.
bool resolveEntryPath(std::string_view name, PlayEntry& entry);

// The current drive and directory as "c:\path\" ("c:\" for the root), in lower case.
void saveCurrentDirectory(DirectoryText& buffer);
// Enters a directory written as saveCurrentDirectory writes it; false when the drive is not
// one DOS knows or the directory cannot be entered.
bool enterDirectory(const char* directory);
// The drive to ask for on a machine with one diskette drive, which answers to A or B.
int mapSingleDrive(int drive);
void releasePlayList();

}  // namespace showplay
