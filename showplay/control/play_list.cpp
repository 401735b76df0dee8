#include "showplay/control/play_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "pc/machine.h"
#include "pc/run_state.h"
#include "showplay/control/messages.h"
#include "showplay/dos/services.h"

namespace showplay {

namespace {

char toLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return toLower(x) == toLower(y);
         });
}

// A name with at most one dot, at most 8 characters before it and 3 after: one DOS would not
// have to cut.
bool fitsShortName(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return !name.empty() && name.size() <= 8;
  std::string_view extension = name.substr(dot + 1);
  return dot >= 1 && dot <= 8 && extension.size() <= 3 &&
         extension.find('.') == std::string_view::npos;
}

void linkEmpty(PlayList& list) {
  list.listEnd.next = &list.listEnd;
  list.listEnd.prev = &list.listEnd;
  list.currentEntry = &list.listEnd;
}

PlayList& storage() {
  return pc::RunState<PlayList>::get();
}

}  // namespace

PlayList& playList() {
  PlayList& list = storage();
  if (list.listEnd.next == nullptr) {
    linkEmpty(list);
    list.makeEntry = addEntry;
  }
  return list;
}

PlayEntry& listEnd() {
  return playList().listEnd;
}
PlayEntry* listHead() {
  return playList().listEnd.next;
}
PlayEntry* listTail() {
  return playList().listEnd.prev;
}

void appendEntry(std::unique_ptr<PlayEntry> entry) {
  PlayList& list = playList();
  PlayEntry* added = entry.get();
  added->next = &list.listEnd;
  added->prev = list.listEnd.prev;
  list.listEnd.prev->next = added;
  list.listEnd.prev = added;
  list.currentEntry = added;
  list.entries.push_back(std::move(entry));
}

void addEntry(std::string_view name, std::int16_t loops, std::int16_t rate,
              std::int16_t displayTime, std::uint8_t flags) {
  std::unique_ptr<PlayEntry> entry(
      playList().entries.size() < maxPlayEntries ? new (std::nothrow) PlayEntry : nullptr);
  if (!entry) fatalPlain("Out of Memory");
  resolveEntryPath(name, *entry);
  if (entry->fileType == fileTypeAnm) {
    if (loops == 0) loops = displayTime != 0 ? -1 : 1;
  } else {
    if (displayTime == 0) displayTime = playList().defaultDisplayTime;
    if (loops < 0) displayTime = 0;
  }
  if (rate == 0) rate = playList().defaultRate;
  entry->loops = loops;
  entry->rate = rate;
  entry->displayTime = displayTime;
  entry->flags = flags;
  appendEntry(std::move(entry));
}

void saveCurrentDirectory(DirectoryText& buffer) {
  buffer.fill(0);
  buffer[0] = static_cast<char>('a' + getCurrentDrive());
  buffer[1] = ':';
  buffer[2] = '\\';
  std::array<char, 64> path{};
  getCurrentDirectory(path);
  path.back() = 0;
  std::size_t length = std::strlen(path.data());
  std::memcpy(&buffer[3], path.data(), length);
  if (length != 0) buffer[3 + length] = '\\';
  for (char& c : buffer) c = toLower(c);
}

bool enterDirectory(const char* directory) {
  int drive = toLower(directory[0]) - 'a';
  if (selectDrive(drive) <= drive) return false;
  // "c:\show\" is entered as "\show", the root "c:\" as "\".
  std::array<char, directoryTextSize> path{};
  std::size_t length = std::min(std::strlen(directory + 2), path.size() - 1);
  std::memcpy(path.data(), directory + 2, length);
  if (length > 1 && path[length - 1] == '\\') path[length - 1] = 0;
  return changeDirectory(path.data()) == 0;
}

int mapSingleDrive(int drive) {
  std::uint8_t equipment = pc::machine().peekByte(0x40, 0x10);
  bool singleDiskette = (equipment & 0x01) != 0 && (equipment & 0xC0) == 0;
  if (!singleDiskette || drive > 1) return drive;
  // The DOS byte at 0050h:0004h: the letter the one drive answers to now, 0 = A.
  std::uint8_t answersTo = pc::machine().peekByte(0x50, 0x04);
  if (drive == 0 && answersTo == 1) return 1;
  if (drive == 1 && answersTo == 0) return 0;
  return drive;
}

bool resolveEntryPath(std::string_view name, PlayEntry& entry) {
  DirectoryText saved;
  saveCurrentDirectory(saved);

  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    char letter = toLower(name[0]);
    if (letter >= 'a' && letter <= 'z') {
      int drive = letter - 'a';
      // A letter below the count that names no drive leaves the current drive as it was: the
      // name would then be looked up on the wrong drive.
      if (selectDrive(drive) <= drive || getCurrentDrive() != drive)
        fatalMessage("invalid path: ", name);
      rest = name.substr(2);
    }
  }

  std::size_t separator = rest.find_last_of("\\/");
  std::string_view basePart = rest;
  if (separator != std::string_view::npos) {
    // An empty directory part is the root.
    std::string directoryPart =
        separator == 0 ? std::string(1, '\\') : std::string(rest.substr(0, separator));
    std::replace(directoryPart.begin(), directoryPart.end(), '/', '\\');
    if (changeDirectory(directoryPart.c_str()) != 0) fatalMessage("invalid path: ", name);
    basePart = rest.substr(separator + 1);
  }

  DirectoryText directory;
  saveCurrentDirectory(directory);
  directory[0] = static_cast<char>('a' + mapSingleDrive(directory[0] - 'a'));
  entry.pathText.fill(0);
  std::size_t directoryLength = std::strlen(directory.data());
  std::memcpy(entry.pathText.data(), directory.data(), directoryLength);

  // The type is that of the last extension as typed, whole.
  entry.fileType = fileTypeAnm;
  std::size_t lastDot = basePart.rfind('.');
  if (lastDot != std::string_view::npos) {
    std::string_view typedExtension = basePart.substr(lastDot + 1);
    for (std::size_t type = 0; type < fileTypeExtensions.size(); ++type) {
      if (sameLetters(typedExtension, fileTypeExtensions[type])) {
        entry.fileType = static_cast<std::int16_t>(type);
        break;
      }
    }
    if (entry.fileType == fileTypeAbm) fatalPlain("Player doesn't support Animbrush format.");
  }

  // The file as DOS knows it: DOS tries the host's own spelling of the name first, then the
  // 8.3 name or its ~N alias. A name typed as its own DOS name keeps the case it was typed in.
  std::string typed(basePart);
  if (basePart.find('.') == std::string_view::npos)
    typed += "." + std::string(fileTypeExtensions[0]);
  std::array<char, 128> shortPath{};
  std::string dosName = typed;
  if (getShortPathName(typed.c_str(), shortPath) == 0) {
    std::string_view found(shortPath.data());
    found = found.substr(found.find_last_of('\\') + 1);
    if (!sameLetters(found, typed)) dosName = found;
  } else if (!fitsShortName(typed)) {
    // Cut to 8.3, a long name could name another file: it is not there.
    std::string shown(directory.data());
    fatalMessage("Can't find file ", "\"" + shown + std::string(basePart) + "\"");
  }

  std::size_t dot = dosName.find('.');
  std::string_view dosBase = std::string_view(dosName).substr(0, std::min<std::size_t>(dot, 8));
  std::string_view dosExtension =
      dot == std::string::npos ? std::string_view{} : std::string_view(dosName).substr(dot + 1, 3);
  entry.baseName = entry.pathText.data() + directoryLength + 1;
  std::memcpy(entry.baseName, dosBase.data(), dosBase.size());
  entry.extension = entry.baseName + dosBase.size() + 1;
  std::memcpy(entry.extension, dosExtension.data(), dosExtension.size());

  return enterDirectory(saved.data());
}

void releasePlayList() {
  PlayList& list = playList();
  list.entries.clear();
  list.listEnd.next = &list.listEnd;
  list.listEnd.prev = &list.listEnd;
  list.currentEntry = &list.listEnd;
}

}  // namespace showplay
