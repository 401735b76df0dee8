/*
 * Resolves names inside a drive one component at a time, holding the opened folders as a stack of
 * levels whose first entry is the drive's root. A folder found pushes a level, and ".." in a
 * link's target pops one, so the kernel is never asked for a parent. A link calls back into the
 * same step for each part of its target, which makes the walk recursive, with one allowance of
 * links shared by all depths. Listing a folder is separate and needs only a descriptor.
 */
#include "pc/drive_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace pc {

namespace fs = std::filesystem;

namespace {

// With O_PATH and O_NOFOLLOW together, opening a link yields the link itself, which fstat can
// identify and readlinkat can read. O_PATH also means a FIFO or device is only located, not opened
// for use.
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The parts of a link's target, '/' apart, with empty ones dropped.
std::vector<std::string> partsOf(std::string_view path) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The parts of `path` below `root`, when `path` starts with it part for part.
bool below(const std::vector<std::string>& root, const std::vector<std::string>& path,
           std::vector<std::string>& rest) {
  // Whole parts are compared, not characters, so /srv/dosx is not below /srv/dos.
  if (path.size() < root.size() || !std::equal(root.begin(), root.end(), path.begin()))
    return false;
  rest.assign(path.begin() + static_cast<std::ptrdiff_t>(root.size()), path.end());
  return true;
}

}  // namespace

DriveRoot::DriveRoot(fs::path canonical)
    : path_(std::move(canonical)),
      folder_(::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

DriveWalk::DriveWalk(const DriveRoot& root) : root_(root) {
  // The first level gets its own duplicate of the root's descriptor. If the root could not be
  // opened it holds -1, and enter() then answers Missing.
  levels_.push_back(
      {HostFile(root.descriptor() < 0 ? -1 : ::fcntl(root.descriptor(), F_DUPFD_CLOEXEC, 0)), ""});
}

void DriveWalk::restart() {
  levels_.resize(1);
  linksLeft_ = kLinks;
  file_ = HostFile();
}

fs::path DriveWalk::hostPath() const {
  fs::path path = root_.path();
  for (std::size_t i = 1; i < levels_.size(); ++i) path /= levels_[i].name;
  if (file_.descriptor() >= 0) path /= fileName_;
  return path;
}

Reached DriveWalk::enter(std::string_view hostName) {
  // Forgets the file of an earlier step, so that hostPath() does not append its name after this
  // one.
  file_ = HostFile();
  // A slash would make openat resolve several parts at once, following links in the middle ones;
  // ".." would climb out of the folder unchecked.
  if (folder() < 0 || hostName.empty() || hostName.find('/') != std::string_view::npos ||
      hostName == "." || hostName == "..")
    return Reached::Missing;
  std::string name(hostName);
  HostFile entry(::openat(folder(), name.c_str(), kPathFlags));
  struct stat status {};
  if (entry.descriptor() < 0 || ::fstat(entry.descriptor(), &status) != 0) return Reached::Missing;
  if (S_ISDIR(status.st_mode)) {
    levels_.push_back({std::move(entry), std::move(name)});
    return Reached::Folder;
  }
  if (S_ISREG(status.st_mode)) {
    file_ = std::move(entry);
    fileName_ = std::move(name);
    fileStatus_ = status;
    return Reached::File;
  }
  if (S_ISLNK(status.st_mode)) return enterLink(entry.descriptor());
  return Reached::Missing;
}

Reached DriveWalk::enterLink(int link) {
  // Nested links draw on the same count, so a loop of links ends: the 40th is still followed, the
  // 41st is Missing.
  if (--linksLeft_ < 0) return Reached::Missing;
  std::string target(4096, '\0');
  ssize_t length = ::readlinkat(link, "", target.data(), target.size());
  // A target that fills the buffer may have been cut short, so 4095 bytes is the longest accepted.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return Reached::Missing;
  target.resize(static_cast<std::size_t>(length));
  return walkTarget(target);
}

Reached DriveWalk::walkTarget(const std::string& target) {
  std::vector<std::string> parts = partsOf(target);
  if (target.front() == '/') {
    // An absolute target is inside when it names the drive's folder first, as written or once
    // the host's links above the drive are resolved; the rest is walked from the root.
    std::vector<std::string> rest;
    std::vector<std::string> root = partsOf(root_.path().native());
    if (!below(root, parts, rest)) {
      std::error_code ec;
      fs::path canonical = fs::canonical(target, ec);
      if (ec) return Reached::Missing;
      if (!below(root, partsOf(canonical.native()), rest)) return Reached::Outside;
    }
    parts = std::move(rest);
    levels_.resize(1);
  }
  Reached reached = Reached::Folder;  // a target that names the folder it is in
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Parts remain after something that is not a folder: a file in mid-path makes the target
    // Missing, even when only "." follows.
    if (reached != Reached::Folder) return reached == Reached::File ? Reached::Missing : reached;
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      // Climbing above the root is refused at once, even if later parts would lead back in.
      if (levels_.size() == 1) return Reached::Outside;
      levels_.pop_back();
      continue;
    }
    reached = enter(part);
  }
  return reached;
}

std::vector<std::string> listFolder(int folder, const std::function<void()>& onEntries) {
  std::vector<std::string> names;
  // An O_PATH descriptor cannot be read, so the folder is reopened through its own ".".
  int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return names;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(readable), ::closedir);
  if (!listing) {
    ::close(readable);
    return names;
  }
  constexpr std::size_t kEntriesBetweenCalls = 4096;
  // Hidden names count too. The listing is closed by its owner even when onEntries throws.
  for (std::size_t read = 1; const dirent* entry = ::readdir(listing.get()); ++read) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    if (onEntries && read % kEntriesBetweenCalls == 0) onEntries();
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pc
