#include "pc/dos_drives.h"

#include <algorithm>
#include <system_error>

#include "pc/dos_names.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::size_t joinedLength(const auto& directory) {
  std::size_t length = 0;
  for (const auto& c : directory) length += c.dosName.size() + (length == 0 ? 0 : 1);
  return length;
}

// The canonical form of a path, or empty when it does not exist.
fs::path canonicalOrEmpty(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? fs::path{} : canonical;
}

// An answer that carries only a DOS error.
template <typename Answer>
Answer failure(std::uint16_t error) {
  Answer answer;
  answer.error = error;
  return answer;
}

const DosEntry* findEntry(const std::vector<DosEntry>& entries, const std::string& dosName) {
  for (const DosEntry& e : entries) {
    if (e.dosName == dosName) return &e;
  }
  return nullptr;
}

}  // namespace

std::vector<DosEntry> listDosEntries(const fs::path& folder) {
  std::vector<std::string> hostNames;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.') hostNames.push_back(std::move(name));
  }
  std::sort(hostNames.begin(), hostNames.end());
  std::vector<std::string> dosNames = assignDosNames(hostNames);
  std::vector<DosEntry> entries;
  entries.reserve(hostNames.size());
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    entries.push_back({std::move(hostNames[i]), std::move(dosNames[i])});
  }
  return entries;
}

DosDrives::DosDrives(const std::vector<std::pair<char, std::string>>& mounts,
                     const fs::path& workingFolder) {
  mount(2, "/");
  for (const auto& [letter, folder] : mounts) {
    char l = upper(letter);
    if (l >= 'A' && l <= 'Z') mount(static_cast<std::uint8_t>(l - 'A'), folder);
  }
  if (startIn(workingFolder)) return;
  fs::path folder = canonicalOrEmpty(workingFolder);
  for (std::uint8_t d = 3; d < kLetters; ++d) {
    if (!mounted(d)) {
      mount(d, folder.empty() ? workingFolder : folder);
      current_ = d;
      return;
    }
  }
  // Every letter from D: to Z: is taken: start at the root of C:, or of the first drive.
  for (std::uint8_t d = 2; d < kLetters; ++d) {
    if (mounted(d)) {
      current_ = d;
      return;
    }
  }
}

void DosDrives::mount(std::uint8_t drive, const fs::path& folder) {
  fs::path root = canonicalOrEmpty(folder);
  // A folder that does not exist is still mounted; nothing is found on it.
  drives_[drive] = Drive{root.empty() ? fs::absolute(folder).lexically_normal() : root, {}};
}

bool DosDrives::startIn(const fs::path& workingFolder) {
  fs::path here = canonicalOrEmpty(workingFolder);
  if (here.empty()) return false;
  std::optional<std::uint8_t> best;
  std::size_t bestLength = 0;
  for (std::uint8_t d = 0; d < kLetters; ++d) {
    if (!mounted(d) || !insideDrive(*drives_[d], here)) continue;
    std::size_t length = drives_[d]->root.native().size();
    if (!best || length > bestLength) {
      best = d;
      bestLength = length;
    }
  }
  if (!best) return false;
  Drive& drive = *drives_[*best];
  std::vector<Component> directory;
  fs::path folder = drive.root;
  for (const fs::path& part : here.lexically_relative(drive.root)) {
    if (part == ".") continue;
    std::vector<DosEntry> entries = listDosEntries(folder);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const DosEntry& e) { return e.hostName == part.native(); });
    if (it == entries.end()) return false;  // hidden from DOS
    directory.push_back({it->dosName, it->hostName});
    folder /= part;
  }
  if (joinedLength(directory) > kMaxPathBelowRoot) return false;
  drive.directory = std::move(directory);
  current_ = *best;
  return true;
}

std::uint8_t DosDrives::driveCount() const {
  std::uint8_t count = 3;
  for (std::uint8_t d = 0; d < kLetters; ++d) {
    if (mounted(d)) count = std::max<std::uint8_t>(count, static_cast<std::uint8_t>(d + 1));
  }
  return count;
}

void DosDrives::select(std::uint8_t drive) {
  if (mounted(drive)) current_ = drive;
}

fs::path DosDrives::folder(std::uint8_t drive) const {
  return mounted(drive) ? drives_[drive]->root : fs::path{};
}

std::optional<std::string> DosDrives::currentDirectory(std::uint8_t drive) const {
  if (!mounted(drive)) return std::nullopt;
  std::string text;
  for (const Component& c : drives_[drive]->directory) {
    if (!text.empty()) text += '\\';
    text += c.dosName;
  }
  return text;
}

fs::path DosDrives::hostPathOf(const Drive& drive, const std::vector<Component>& directory) const {
  fs::path path = drive.root;
  for (const Component& c : directory) path /= c.hostName;
  return path;
}

bool DosDrives::insideDrive(const Drive& drive, const fs::path& canonical) const {
  if (canonical.empty()) return false;
  fs::path relative = canonical.lexically_relative(drive.root);
  return !relative.empty() && *relative.begin() != "..";
}

DosDrives::Resolved DosDrives::resolve(std::string_view path, bool fileTarget) const {
  Resolved out;
  path = path.substr(0, path.find('\0'));  // DOS names are ASCIIZ
  out.drive = current_;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = upper(path[0]);
    if (letter < 'A' || letter > 'Z') return failure<Resolved>(kPathNotFound);
    out.drive = static_cast<std::uint8_t>(letter - 'A');
    path.remove_prefix(2);
  }
  if (!mounted(out.drive) || path.empty()) return failure<Resolved>(kPathNotFound);
  const Drive& drive = *drives_[out.drive];
  if (isSeparator(path.front())) {
    path.remove_prefix(1);
  } else {
    out.directory = drive.directory;
  }

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    parts.push_back(path.substr(start, end - start));
    if (end == path.size()) break;
    start = end + 1;
  }
  if (fileTarget) {
    out.lastPart = std::string(parts.back());
    parts.pop_back();
  } else if (parts.size() > 1 && parts.back().empty()) {
    parts.pop_back();  // "PICS\" enters PICS
  }

  for (std::string_view part : parts) {
    if (part.empty() && parts.size() == 1 && !fileTarget) break;  // "\" alone: the root
    if (part == ".") continue;
    if (part == "..") {
      if (!out.directory.empty()) out.directory.pop_back();
      continue;
    }
    std::optional<std::string> name = parseDosComponent(part);
    if (!name) return failure<Resolved>(kPathNotFound);
    fs::path folder = hostPathOf(drive, out.directory);
    std::vector<DosEntry> entries = listDosEntries(folder);
    const DosEntry* entry = findEntry(entries, *name);
    if (entry == nullptr) return failure<Resolved>(kPathNotFound);
    fs::path canonical = canonicalOrEmpty(folder / entry->hostName);
    std::error_code ec;
    if (!insideDrive(drive, canonical) || !fs::is_directory(canonical, ec)) {
      return failure<Resolved>(kPathNotFound);
    }
    out.directory.push_back({*name, entry->hostName});
  }
  if (joinedLength(out.directory) > kMaxPathBelowRoot) return failure<Resolved>(kPathNotFound);
  return out;
}

std::uint16_t DosDrives::changeDirectory(std::string_view path) {
  Resolved r = resolve(path, false);
  if (r.error != 0) return r.error;
  drives_[r.drive]->directory = std::move(r.directory);
  return 0;
}

DosDrives::FoundFile DosDrives::findFile(std::string_view path) const {
  Resolved r = resolve(path, true);
  if (r.error != 0) return failure<FoundFile>(r.error);
  if (r.lastPart.empty()) return failure<FoundFile>(kPathNotFound);
  std::optional<std::string> name = parseDosComponent(r.lastPart);
  if (!name) return failure<FoundFile>(kFileNotFound);
  const Drive& drive = *drives_[r.drive];
  fs::path folder = hostPathOf(drive, r.directory);
  std::vector<DosEntry> entries = listDosEntries(folder);
  const DosEntry* entry = findEntry(entries, *name);
  if (entry == nullptr) return failure<FoundFile>(kFileNotFound);
  fs::path canonical = canonicalOrEmpty(folder / entry->hostName);
  if (canonical.empty()) return failure<FoundFile>(kFileNotFound);  // a link to nothing
  if (!insideDrive(drive, canonical)) return failure<FoundFile>(kPathNotFound);
  std::error_code ec;
  if (!fs::is_regular_file(canonical, ec)) return failure<FoundFile>(kFileNotFound);
  return {canonical, r.drive, 0};
}

std::string parseDriveMount(std::string_view text,
                            std::vector<std::pair<char, std::string>>& mounts) {
  char letter = text.empty() ? '\0' : upper(text[0]);
  if (text.size() < 3 || letter < 'A' || letter > 'Z' || text[1] != '=') {
    return "--drive: expected a drive letter, '=' and a folder (X=DIR), got \"" +
           std::string(text) + "\"";
  }
  std::string folder(text.substr(2));
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    return "--drive " + std::string(1, letter) + ": no such folder: " + folder;
  }
  mounts.emplace_back(letter, folder);
  return "";
}

}  // namespace pc
