#pragma once
// The host files of one drive, reached only from a descriptor of the drive's folder: a walk
// opens one name at a time relative to the folder it is in, never following a link the kernel
// would follow; a link is read and its target walked the same way, so that one that leads out of
// the drive, at any moment, is refused. What is found is checked on the opened descriptor, not
// on the name: another process renaming folders or links meanwhile cannot lead a walk outside.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dos_files.h"

namespace pc {

// A drive's folder, held open for the drive's life.
class DriveRoot {
 public:
  // `canonical`: the folder's path with no links in it. A folder that cannot be opened is a
  // drive on which nothing is found.
  explicit DriveRoot(std::filesystem::path canonical);

  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return folder_.descriptor(); }

 private:
  std::filesystem::path path_;
  HostFile folder_;  // O_PATH
};

// What a step of a walk found.
enum class Reached : std::uint8_t {
  Folder,   // the walk is now in it
  File,     // a regular file
  Missing,  // nothing, a link to nothing, a loop of links, or a device, FIFO or socket
  Outside,  // a link that leads out of the drive
};

class DriveWalk {
 public:
  // A walk at the drive's root.
  explicit DriveWalk(const DriveRoot& root);

  // Steps to the entry of that host name in the folder the walk is in, following links inside
  // the drive. A folder becomes the walk's folder; after anything else but File the walk is
  // spent.
  Reached enter(std::string_view hostName);

  // Back at the root, with the links allowance of a new walk.
  void restart();

  // The folder the walk is in.
  int folder() const { return levels_.back().folder.descriptor(); }
  // Its path, and after a File the file's path, as the host names it (no links in it).
  std::filesystem::path hostPath() const;

  // After a File: the file, its name in folder(), and what fstat said of it.
  HostFile takeFile() { return std::move(file_); }
  const std::string& fileName() const { return fileName_; }
  const struct stat& fileStatus() const { return fileStatus_; }

 private:
  struct Level {
    HostFile folder;  // O_PATH
    std::string name;
  };
  Reached enterLink(int link);
  Reached walkTarget(const std::string& target);

  const DriveRoot& root_;
  std::vector<Level> levels_;
  static constexpr int kLinks = 40;  // links followed at most in a walk, as the kernel allows
  int linksLeft_ = kLinks;
  HostFile file_;
  std::string fileName_;
  struct stat fileStatus_ {};
};

// The visible names of an opened folder (dot names hidden), in byte order; nothing when it
// cannot be read. `onEntries` is called every few thousand names, so that a long listing can be
// ended from outside (it may throw).
std::vector<std::string> listFolder(int folder, const std::function<void()>& onEntries = {});

}  // namespace pc
