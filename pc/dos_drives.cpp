/*
 * Maps DOS drive letters onto host folders and finds DOS paths inside them. resolve picks the
 * drive and the starting directory, then steps a DriveWalk down from the drive's root, matching
 * each typed part against the listing of the folder reached. changeDirectory, findDos and list
 * build on that walk, and find tries a host path when the DOS reading fails. A drive keeps its
 * current directory as pairs of DOS and host names and walks it again at each use, so changes on
 * the host are noticed.
 */
#include "pc/dos_drives.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "pc/dos_names.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

// Must match the values in dos_error in pc/dos.h, because Dos hands lookup errors to the program
// unchanged.
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Counts the names and one separator between them: PICS and OLD give 4 + 1 + 3 = 8.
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

}  // namespace

// The mounts come after C:, so one for C replaces the working folder there. If no drive then
// reaches the working folder, it gets the first free letter from D: on and the program starts at
// that drive's root.
DosDrives::DosDrives(const std::vector<std::pair<char, std::string>>& mounts,
                     const fs::path& workingFolder) {
  // C: holds the program's own folder, and nothing around it, unless the user mounts more.
  mount(2, workingFolder);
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

// Replaces whatever the letter held, and its current directory goes back to the root.
void DosDrives::mount(std::uint8_t drive, const fs::path& folder) {
  fs::path root = canonicalOrEmpty(folder);
  // A folder that does not exist is still mounted; nothing is found on it.
  drives_[drive] =
      Drive{DriveRoot(root.empty() ? fs::absolute(folder).lexically_normal() : root), {}};
}

// Starts on the drive whose root lies deepest around the folder. With C: on / and D: on /home/u,
// the folder /home/u/pics is inside both; the root lengths are 1 and 7, so D: is taken with PICS
// as its directory. Equal roots go to the lower letter.
bool DosDrives::startIn(const fs::path& workingFolder) {
  fs::path here = canonicalOrEmpty(workingFolder);
  if (here.empty()) return false;
  std::optional<std::uint8_t> best;
  std::size_t bestLength = 0;
  for (std::uint8_t d = 0; d < kLetters; ++d) {
    if (!mounted(d) || !insideDrive(*drives_[d], here)) continue;
    std::size_t length = drives_[d]->root.path().native().size();
    if (!best || length > bestLength) {
      best = d;
      bestLength = length;
    }
  }
  if (!best) return false;
  Drive& drive = *drives_[*best];
  std::vector<Component> directory;
  DriveWalk walk(drive.root);
  for (const fs::path& part : here.lexically_relative(drive.root.path())) {
    if (part == ".") continue;
    const DosEntry* entry = listingOf(walk).findHostName(part.native());
    if (entry == nullptr) return false;  // hidden from DOS
    if (walk.enter(entry->hostName) != Reached::Folder) return false;
    directory.push_back({entry->dosName, entry->hostName});
  }
  // Drive and current letter change only below this test, so a false answer leaves both as they
  // were for the constructor's fallback.
  if (joinedLength(directory) > kMaxPathBelowRoot) return false;
  drive.directory = std::move(directory);
  current_ = *best;
  return true;
}

// The highest mounted letter decides, not the number of mounts: C: and F: alone give 6. The answer
// is at least 3.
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
  return mounted(drive) ? drives_[drive]->root.path() : fs::path{};
}

// The root gives an empty text, while an unmounted drive gives nothing; callers must tell the two
// apart.
std::optional<std::string> DosDrives::currentDirectory(std::uint8_t drive) const {
  if (!mounted(drive)) return std::nullopt;
  std::string text;
  for (const Component& c : drives_[drive]->directory) {
    if (!text.empty()) text += '\\';
    text += c.dosName;
  }
  return text;
}

std::string DosDrives::dosPathOf(std::uint8_t drive,
                                 const std::vector<Component>& directory) const {
  std::string text = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  for (std::size_t i = 0; i < directory.size(); ++i) {
    if (i != 0) text += '\\';
    text += directory[i].dosName;
  }
  return text;
}

// Compares whole path parts, so both paths must be canonical. Against root /a/b, /a/bc gives ../bc
// and is outside, though its text begins alike; the root itself gives a single dot and is inside.
bool DosDrives::insideDrive(const Drive& drive, const fs::path& canonical) const {
  if (canonical.empty()) return false;
  fs::path relative = canonical.lexically_relative(drive.root.path());
  return !relative.empty() && *relative.begin() != "..";
}

const DosListing& DosDrives::listingOf(const DriveWalk& walk) {
  return listings_.of(walk.folder(), hostWork_);
}

// Steps through host names already known, without looking at listings. It fails if a folder has
// gone since, and sets leftDrive when a step now leads out of the drive.
DosDrives::Lookup DosDrives::enter(DriveWalk& walk, const std::vector<Component>& directory) {
  for (const Component& c : directory) {
    Reached reached = walk.enter(c.hostName);
    if (reached == Reached::Folder) continue;
    Lookup refused = failure<Lookup>(kPathNotFound);
    refused.leftDrive = reached == Reached::Outside;
    return refused;
  }
  return {};
}

// On success walk stands in the folder that out.directory names. With fileTarget the last part is
// not looked up but handed back in lastPart, so the caller can tell a missing file from a missing
// folder. The drives themselves are not changed.
DosDrives::Resolved DosDrives::resolve(std::string_view path, bool fileTarget,
                                       std::optional<DriveWalk>& walk) {
  Resolved out;
  path = path.substr(0, path.find('\0'));  // DOS names are ASCIIZ
  out.drive = current_;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = upper(path[0]);
    if (letter < 'A' || letter > 'Z') return failure<Resolved>(kPathNotFound);
    out.drive = static_cast<std::uint8_t>(letter - 'A');
    path.remove_prefix(2);
  }
  // A bare drive such as D: has nothing left here and is refused; list handles that form before it
  // calls resolve.
  if (!mounted(out.drive) || path.empty()) return failure<Resolved>(kPathNotFound);
  const Drive& drive = *drives_[out.drive];
  if (isSeparator(path.front())) {
    path.remove_prefix(1);
  } else {
    out.directory = drive.directory;
  }

  // The split yields at least one part, if only an empty one, so parts.back() below is valid.
  // PICS\A.ANM gives PICS and A.ANM.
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

  walk.emplace(drive.root);
  if (Lookup entered = enter(*walk, out.directory); entered.error != 0) {
    static_cast<Lookup&>(out) = entered;
    return out;
  }
  for (std::string_view part : parts) {
    if (part.empty() && parts.size() == 1 && !fileTarget) break;  // "\" alone: the root
    if (part == ".") continue;
    if (part == "..") {
      // There is nothing above the root: from there, PICS\..\.. enters PICS, returns, and is
      // refused at the second step as leaving the drive.
      if (out.directory.empty()) {
        Resolved refused = failure<Resolved>(kPathNotFound);
        refused.leftDrive = true;
        return refused;
      }
      out.directory.pop_back();
      // The folder above, as DOS names it: the way there again from the root.
      walk->restart();
      if (Lookup entered = enter(*walk, out.directory); entered.error != 0) {
        static_cast<Lookup&>(out) = entered;
        return out;
      }
      continue;
    }
    const DosEntry* entry = listingOf(*walk).findTyped(part);
    if (entry == nullptr) return failure<Resolved>(kPathNotFound);
    Reached reached = walk->enter(entry->hostName);
    if (reached != Reached::Folder) {
      Resolved refused = failure<Resolved>(kPathNotFound);
      refused.leftDrive = reached == Reached::Outside;
      return refused;
    }
    out.directory.push_back({entry->dosName, entry->hostName});
  }
  // Only the final directory is measured, so a path may pass through a deeper one and come back
  // with two dots.
  if (joinedLength(out.directory) > kMaxPathBelowRoot) return failure<Resolved>(kPathNotFound);
  return out;
}

DosDrives::Lookup DosDrives::changeDirectory(std::string_view path) {
  std::optional<DriveWalk> walk;
  Resolved r = resolve(path, false, walk);
  // Stored only on success, and on the drive the path names: D:\PICS changes D: but leaves the
  // current drive alone.
  if (r.error == 0) drives_[r.drive]->directory = std::move(r.directory);
  return r;
}

DosDrives::Found DosDrives::findDos(std::string_view path) {
  Found found;
  std::optional<DriveWalk> walk;
  Resolved r = resolve(path, true, walk);
  if (r.error != 0) {
    static_cast<Lookup&>(found) = r;
    return found;
  }
  if (r.lastPart.empty()) return failure<Found>(kPathNotFound);
  const DosEntry* entry = listingOf(*walk).findTyped(r.lastPart);
  if (entry == nullptr) return failure<Found>(kFileNotFound);
  Reached reached = walk->enter(entry->hostName);
  if (reached == Reached::Missing) return failure<Found>(kFileNotFound);
  if (reached == Reached::Outside) {
    found.error = kPathNotFound;
    found.leftDrive = true;
    return found;
  }
  std::string dosPath = dosPathOf(r.drive, r.directory);
  if (!r.directory.empty()) dosPath += '\\';
  found.hostPath = walk->hostPath();
  found.drive = r.drive;
  found.dosPath = dosPath + entry->dosName;
  found.directory = reached == Reached::Folder;
  if (!found.directory) {
    // The answer needs its own descriptor, since the walk ends with this function and Dos::open
    // uses the folder afterwards.
    found.folder = HostFile(::fcntl(walk->folder(), F_DUPFD_CLOEXEC, 0));
    found.fileName = walk->fileName();
    found.status = walk->fileStatus();
  }
  return found;
}

DosDrives::Found DosDrives::find(std::string_view path) {
  Found found = findDos(path);
  if (found.error == 0) return found;
  // Not a DOS path of a file: a host path inside a drive is that drive's file.
  std::string dosPath = dosPathOfHostPath(path);
  if (dosPath.empty()) return found;
  Found inside = findDos(dosPath);
  // When both readings fail, the first answer is returned, so the error speaks of the path as it
  // was typed.
  return inside.error == 0 ? std::move(inside) : std::move(found);
}

// Answers a DOS path built from host names, which findDos then matches to entries: with C: on
// /home/u, /home/u/pics/a.anm gives C:\pics\a.anm. The path must exist, or realpath fails; the
// deepest root around it wins.
std::string DosDrives::dosPathOfHostPath(std::string_view path) const {
  path = path.substr(0, path.find('\0'));
  if (path.empty() || path.front() != '/') return "";
  char* real = ::realpath(std::string(path).c_str(), nullptr);
  if (real == nullptr) return "";
  fs::path canonical(real);
  std::free(real);
  std::optional<std::uint8_t> best;
  for (std::uint8_t d = 0; d < kLetters; ++d) {
    if (!mounted(d)) continue;
    const fs::path& root = drives_[d]->root.path();
    if (insideDrive(*drives_[d], canonical) &&
        (!best || root.native().size() > drives_[*best]->root.path().native().size()))
      best = d;
  }
  if (!best) return "";
  std::string dosPath = std::string(1, static_cast<char>('A' + *best)) + ":";
  for (const fs::path& part : canonical.lexically_relative(drives_[*best]->root.path())) {
    if (part != ".") dosPath += "\\" + part.native();
  }
  return dosPath;
}

DosDrives::Found DosDrives::findFile(std::string_view path) {
  Found found = find(path);
  // findDos fills in the folder descriptor and file name only for files, so a folder must not get
  // through to Dos::open.
  if (found.error == 0 && found.directory) return failure<Found>(kFileNotFound);
  return found;
}

DosDrives::Listing DosDrives::list(std::string_view path) {
  Listing listing;
  std::uint8_t d = current_;
  std::vector<Component> directory;
  std::optional<DriveWalk> walk;
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = upper(rest[0]);
    if (letter >= 'A' && letter <= 'Z') d = static_cast<std::uint8_t>(letter - 'A');
    rest.remove_prefix(2);
  }
  if (rest.empty()) {
    // The drive's current directory.
    if (!mounted(d)) return failure<Listing>(kPathNotFound);
    directory = drives_[d]->directory;
    walk.emplace(drives_[d]->root);
    if (Lookup entered = enter(*walk, directory); entered.error != 0) {
      static_cast<Lookup&>(listing) = entered;
      return listing;
    }
  } else {
    Resolved r = resolve(path, false, walk);
    if (r.error != 0) {
      static_cast<Lookup&>(listing) = r;
      return listing;
    }
    d = r.drive;
    directory = std::move(r.directory);
  }
  listing.dosPath = dosPathOf(d, directory);
  const DosListing& names = listingOf(*walk);
  std::size_t looked = 0;
  for (const DosEntry& entry : names.entries()) {
    // A folder may hold very many entries, so the hook gets a turn after each 4096 of them.
    if (++looked % 4096 == 0 && hostWork_) hostWork_();
    // What the entry is, as it stands in the folder held; a link, from the drive's root.
    struct stat status {};
    if (::fstatat(walk->folder(), entry.hostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISLNK(status.st_mode)) {
      // A second walk follows the link, to learn whether its target stays inside the drive, while
      // the first keeps holding the listed folder. Links that lead outside or nowhere are left
      // out.
      DriveWalk link(drives_[d]->root);
      if (enter(link, directory).error != 0) continue;
      Reached reached = link.enter(entry.hostName);
      if (reached == Reached::Folder) {
        status.st_mode = S_IFDIR;
      } else if (reached == Reached::File) {
        status = link.fileStatus();
      } else {
        continue;
      }
    }
    if (S_ISDIR(status.st_mode)) {
      listing.entries.push_back({entry.dosName, entry.hostName, true, 0});
    } else if (S_ISREG(status.st_mode)) {
      listing.entries.push_back(
          {entry.dosName, entry.hostName, false, static_cast<std::uintmax_t>(status.st_size)});
    }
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
  bool hostPath = !asHostPath.empty() && asHostPath.front() == '/' &&
                  fs::exists(fs::symlink_status(asHostPath, ec));
  if (!lookup.leftDrive && !hostPath) return "";
  return "\"" + std::string(path) + "\" is outside the drives; C: is the folder " +
         folder(2).string() +
         ", and nothing outside the mounted folders can be reached. Mount a folder as a drive "
         "with --drive X=DIR (--drive C=/ shows the whole host).";
}

std::string parseDriveMount(std::string_view text,
                            std::vector<std::pair<char, std::string>>& mounts) {
  char letter = text.empty() ? '\0' : upper(text[0]);
  // Three characters are the least that name a folder: D= is refused. The length is tested first,
  // which makes text[1] valid.
  if (text.size() < 3 || letter < 'A' || letter > 'Z' || text[1] != '=') {
    return "--drive: expected a drive letter, '=' and a folder (X=DIR), got \"" +
           std::string(text) + "\"";
  }
  std::string folder(text.substr(2));
  std::error_code ec;
  // Refused here because mount would accept a missing folder and give a drive on which nothing is
  // found.
  if (!fs::is_directory(folder, ec)) {
    return "--drive " + std::string(1, letter) + ": no such folder: " + folder;
  }
  mounts.emplace_back(letter, folder);
  return "";
}

}  // namespace pc
