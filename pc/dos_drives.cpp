/*
 * Maps DOS paths onto host folders and host folders back to DOS names. Each mounted drive has a
 * host root and a current directory kept as components that pair a DOS name with its host name, so
 * either form of a path can be rebuilt without a search. Most lookups go through resolve, which
 * walks a path one component at a time: list the folder, match the typed name, follow links, check
 * that the result is still below the root. find, changeDirectory and list build on that walk.
 * Folders are read from the host afresh at each step; nothing is cached.
 */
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

// Counts the components as joined by single backslashes with none in front: PICS and OLD give 4 +
// 1 + 3 = 8. It has to agree with the text currentDirectory builds, because kMaxPathBelowRoot
// limits that text.
std::size_t joinedLength(const auto& directory) {
  std::size_t length = 0;
  for (const auto& c : directory) length += c.dosName.size() + (length == 0 ? 0 : 1);
  return length;
}

// The canonical form of a path, or empty when it does not exist.
fs::path canonicalOrEmpty(const fs::path& path) {
  // The error_code form turns a missing path or a dead link into an empty result instead of an
  // exception.
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? fs::path{} : canonical;
}

// An answer that carries only a DOS error.
template <typename Answer>
Answer failure(std::uint16_t error) {
  // The other fields keep their defaults, so leftDrive is false unless the caller sets it
  // afterwards.
  Answer answer;
  answer.error = error;
  return answer;
}

}  // namespace

std::vector<DosEntry> listDosEntries(const fs::path& folder) {
  std::vector<std::string> hostNames;
  std::error_code ec;
  // An error in opening or advancing ends the loop without throwing, and the names gathered until
  // then are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.') hostNames.push_back(std::move(name));
  }
  // The host gives entries in no particular order; sorting first hands assignDosNames the same
  // sequence for the same folder contents. From here on the two lists are matched by index, so
  // neither may be reordered alone.
  std::sort(hostNames.begin(), hostNames.end());
  std::vector<std::string> dosNames = assignDosNames(hostNames);
  std::vector<DosEntry> entries;
  entries.reserve(hostNames.size());
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    entries.push_back({std::move(hostNames[i]), std::move(dosNames[i])});
  }
  return entries;
}

const DosEntry* findTypedName(const std::vector<DosEntry>& entries, std::string_view typed) {
  for (const DosEntry& e : entries) {
    if (e.hostName == typed) return &e;
  }
  for (const DosEntry& e : entries) {
    if (equalIgnoringCase(e.hostName, typed)) return &e;
  }
  if (!isShortName(typed)) return nullptr;
  for (const DosEntry& e : entries) {
    if (equalIgnoringCase(e.dosName, typed)) return &e;
  }
  return nullptr;
}

DosDrives::DosDrives(const std::vector<std::pair<char, std::string>>& mounts,
                     const fs::path& workingFolder) {
  // C: holds the program's own folder, and nothing around it, unless the user mounts more.
  mount(2, workingFolder);
  // mount replaces the whole Drive, so a C: given here takes the place of the default one above,
  // and the last mount of a letter wins.
  for (const auto& [letter, folder] : mounts) {
    char l = upper(letter);
    if (l >= 'A' && l <= 'Z') mount(static_cast<std::uint8_t>(l - 'A'), folder);
  }
  // startIn sets the drive and directory itself when it succeeds and changes nothing when it
  // fails, so the fallback below starts from the plain mounts. The search for a free letter begins
  // at 3 (D:), leaving A: and B: alone.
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
  // Links are taken out of the root here because insideDrive compares it by text with canonical
  // paths; a root that still held a link would match none of them.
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
    // All candidates contain `here`, so they are nested and the longest root is the deepest. With
    // C: on /home/u and D: on /home/u/pics, a start in /home/u/pics/old picks D: with `old` as its
    // directory. Equal roots keep the lower letter.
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
  // Looks up each host component in its parent's listing to learn its DOS name. When `here` is the
  // root itself the relative path is ".", which adds nothing.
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
  // The drive and current_ are changed only now, after the last check that can fail.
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

// An empty string means the root of a mounted drive, while nullopt means there is no such drive.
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

// A root comes out as "C:\" with its backslash, a deeper directory without one at the end; find
// relies on this when it appends a name.
std::string DosDrives::dosPathOf(std::uint8_t drive,
                                 const std::vector<Component>& directory) const {
  std::string text = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  for (std::size_t i = 0; i < directory.size(); ++i) {
    if (i != 0) text += '\\';
    text += directory[i].dosName;
  }
  return text;
}

// Compares whole components, not characters: for the root /home/u, the path /home/user becomes
// "../user" and is refused although the text begins alike. The root itself becomes "." and counts
// as inside.
bool DosDrives::insideDrive(const Drive& drive, const fs::path& canonical) const {
  if (canonical.empty()) return false;
  fs::path relative = canonical.lexically_relative(drive.root);
  return !relative.empty() && *relative.begin() != "..";
}

// The links are followed before the drive check, so the place a link leads to is judged, not the
// place where it stands. Whatever is neither a folder nor a regular file is reported as not found.
DosDrives::Target DosDrives::targetOf(const Drive& drive, const fs::path& hostPath) const {
  Target target;
  target.canonical = canonicalOrEmpty(hostPath);
  if (target.canonical.empty()) {
    target.error = kFileNotFound;  // a link to nothing
  } else if (!insideDrive(drive, target.canonical)) {
    target.error = kPathNotFound;
    target.leftDrive = true;
  } else {
    std::error_code ec;
    fs::file_status status = fs::status(target.canonical, ec);
    target.directory = fs::is_directory(status);
    if (!target.directory && !fs::is_regular_file(status)) target.error = kFileNotFound;
  }
  return target;
}

// With fileTarget the last part is split off unchecked for the caller to look up; otherwise every
// part must be an existing folder. "D:PICS\ONE.PCX" as a file target gives drive 3, D:'s current
// directory plus PICS, and lastPart "ONE.PCX".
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
  // A leading separator starts from the root, with `directory` empty; any other path continues
  // from the named drive's own current directory, even if that drive is not the current one.
  if (isSeparator(path.front())) {
    path.remove_prefix(1);
  } else {
    out.directory = drive.directory;
  }

  // Splitting yields at least one part, possibly empty, so back() is valid below.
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
      if (out.directory.empty()) {
        Resolved refused = failure<Resolved>(kPathNotFound);
        refused.leftDrive = true;
        return refused;
      }
      // Drops the last typed component rather than asking the host for a parent, so ".." after
      // entering a link returns to the folder that holds the link.
      out.directory.pop_back();
      continue;
    }
    fs::path folder = hostPathOf(drive, out.directory);
    std::vector<DosEntry> entries = listDosEntries(folder);
    const DosEntry* entry = findTypedName(entries, part);
    if (entry == nullptr) return failure<Resolved>(kPathNotFound);
    Target target = targetOf(drive, folder / entry->hostName);
    if (target.error != 0 || !target.directory) {
      Resolved refused = failure<Resolved>(kPathNotFound);
      refused.leftDrive = target.leftDrive;
      return refused;
    }
    out.directory.push_back({entry->dosName, entry->hostName});
  }
  if (joinedLength(out.directory) > kMaxPathBelowRoot) return failure<Resolved>(kPathNotFound);
  return out;
}

DosDrives::Lookup DosDrives::changeDirectory(std::string_view path) {
  Resolved r = resolve(path, false);
  // Only error and leftDrive are returned, so moving the directory out of `r` first is harmless. A
  // failed lookup leaves the old directory in place.
  if (r.error == 0) drives_[r.drive]->directory = std::move(r.directory);
  return r;
}

DosDrives::Found DosDrives::find(std::string_view path) const {
  Found found;
  Resolved r = resolve(path, true);
  if (r.error != 0) {
    static_cast<Lookup&>(found) = r;
    return found;
  }
  // A path that ends in a separator names no entry, so "PICS\" fails here although changeDirectory
  // accepts it.
  if (r.lastPart.empty()) return failure<Found>(kPathNotFound);
  const Drive& drive = *drives_[r.drive];
  fs::path folder = hostPathOf(drive, r.directory);
  std::vector<DosEntry> entries = listDosEntries(folder);
  const DosEntry* entry = findTypedName(entries, r.lastPart);
  if (entry == nullptr) return failure<Found>(kFileNotFound);
  Target target = targetOf(drive, folder / entry->hostName);
  if (target.error != 0) {
    // Copies just the Lookup part, which keeps leftDrive for outsideNote.
    static_cast<Lookup&>(found) = target;
    return found;
  }
  std::string dosPath = dosPathOf(r.drive, r.directory);
  if (!r.directory.empty()) dosPath += '\\';
  found.hostPath = target.canonical;
  found.drive = r.drive;
  found.dosPath = dosPath + entry->dosName;
  found.directory = target.directory;
  return found;
}

DosDrives::Found DosDrives::findFile(std::string_view path) const {
  Found found = find(path);
  if (found.error == 0 && found.directory) return failure<Found>(kFileNotFound);
  return found;
}

DosDrives::Listing DosDrives::list(std::string_view path) const {
  Listing listing;
  std::uint8_t d = current_;
  std::vector<Component> directory;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = upper(rest[0]);
    if (letter >= 'A' && letter <= 'Z') d = static_cast<std::uint8_t>(letter - 'A');
    rest.remove_prefix(2);
  }
  // resolve refuses an empty path, so a bare drive or no path at all is answered here from the
  // stored directory.
  if (rest.empty()) {
    // The drive's current directory.
    if (!mounted(d)) return failure<Listing>(kPathNotFound);
    directory = drives_[d]->directory;
  } else {
    Resolved r = resolve(path, false);
    if (r.error != 0) {
      static_cast<Lookup&>(listing) = r;
      return listing;
    }
    d = r.drive;
    directory = std::move(r.directory);
  }
  const Drive& drive = *drives_[d];
  fs::path folder = hostPathOf(drive, directory);
  listing.dosPath = dosPathOf(d, directory);
  for (const DosEntry& entry : listDosEntries(folder)) {
    Target target = targetOf(drive, folder / entry.hostName);
    // Dead links, links out of the drive and devices are left out, so the listing shows only what
    // find would accept.
    if (target.error != 0) continue;
    std::error_code ec;
    std::uintmax_t bytes = target.directory ? 0 : fs::file_size(target.canonical, ec);
    // file_size gives a huge value on failure, so an error is listed as 0 bytes.
    listing.entries.push_back({entry.dosName, entry.hostName, target.directory, ec ? 0 : bytes});
  }
  return listing;
}

std::string DosDrives::outsideNote(std::string_view path, const Lookup& lookup) const {
  if (lookup.error == 0) return "";
  path = path.substr(0, path.find('\0'));
  // A host path typed as it is ("/home/u/x.anm"): DOS reads it from the root of the drive.
  std::string asHostPath(path);
  std::replace(asHostPath.begin(), asHostPath.end(), '\\', '/');
  std::error_code ec;
  // symlink_status does not follow the last link, so a dead link typed as a host path still brings
  // the note.
  bool hostPath = !asHostPath.empty() && asHostPath.front() == '/' &&
                  fs::exists(fs::symlink_status(asHostPath, ec));
  if (!lookup.leftDrive && !hostPath) return "";
  return "\"" + std::string(path) + "\" is outside the drives; C: is the folder " +
         folder(2).string() +
         ", and nothing outside the mounted folders can be reached. Mount a folder as a drive "
         "with --drive X=DIR (--drive C=/ shows the whole host).";
}

// "c=/pics" adds the pair 'C' and "/pics". At least one character must follow the '=', and on any
// error the list stays as it was.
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
