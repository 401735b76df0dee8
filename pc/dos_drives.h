#pragma once
// Drive letters over host folders, each drive with its own current directory, and the
// resolution of DOS paths to host files. Nothing outside the mounted folders is reachable: ".."
// at a drive's root is refused, as DOS's root has no ".." entry, and a link that leads out of
// its drive's folder is not followed. Every file and folder is reached from a descriptor of its
// drive's folder, one name at a time (drive_walk.h), so that no rename by another process during
// a lookup leads it outside; each folder's listing is kept while the folder is unchanged.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dos_files.h"
#include "pc/dos_listing.h"
#include "pc/drive_walk.h"

namespace pc {

class DosDrives {
 public:
  static constexpr std::size_t kLetters = 26;
  // A directory path below the root has at most 63 characters ("C:\" + 63 + NUL fill the 67
  // bytes DOS keeps for a current directory).
  static constexpr std::size_t kMaxPathBelowRoot = 63;

  // `mounts` in order, a later mount of a letter replacing an earlier one; C: is
  // `workingFolder` unless mounted elsewhere. The start-up drive and directory are
  // `workingFolder` as seen through the mounted drive whose folder holds it (the longest
  // match); when none holds it, or its DOS form is hidden or too long, it is mounted as the
  // first free letter from D: with its root current.
  DosDrives(const std::vector<std::pair<char, std::string>>& mounts,
            const std::filesystem::path& workingFolder);
  DosDrives(const DosDrives&) = delete;
  DosDrives& operator=(const DosDrives&) = delete;

  // Called now and then during host work that may take long (listing a folder of thousands of
  // names), so that a stop asked for meanwhile ends the program there (it throws).
  void onHostWork(std::function<void()> check) { hostWork_ = std::move(check); }

  bool mounted(std::uint8_t drive) const { return drive < kLetters && drives_[drive].has_value(); }
  std::uint8_t currentDrive() const { return current_; }
  // One more than the highest mounted letter, at least 3.
  std::uint8_t driveCount() const;
  // Makes a mounted drive current; an unmounted one leaves the current drive as it was.
  void select(std::uint8_t drive);
  // The host folder a drive shows.
  std::filesystem::path folder(std::uint8_t drive) const;

  // The current directory of a drive in its DOS form (upper case, no drive, no leading
  // backslash); nothing for an unmounted drive.
  std::optional<std::string> currentDirectory(std::uint8_t drive) const;

  // What a lookup that failed tells besides its DOS error: whether the path tried to leave
  // its drive (".." at the root, or a link out of the drive's folder).
  struct Lookup {
    std::uint16_t error = 0;  // 0, 2 (file not found) or 3 (path not found)
    bool leftDrive = false;
  };

  // Makes a directory current on the drive the path names (or the current one) without
  // changing the current drive.
  Lookup changeDirectory(std::string_view path);

  struct Found : Lookup {
    std::filesystem::path hostPath;  // as the host names it, with no links in it
    std::uint8_t drive = 0;
    std::string dosPath;  // the full DOS path: "C:\PICS\ONE.PCX"
    bool directory = false;
    // A file as found: the folder that holds it, its name there and what it was, so that it is
    // opened as that very file (see openHostFile).
    HostFile folder;
    std::string fileName;
    struct stat status {};
  };
  // An existing file or folder named by a DOS path. A host path ("/home/u/show/x.anm") that
  // names no file as a DOS path is the file it names when that is inside a drive, once its
  // ".." and links are resolved.
  Found find(std::string_view path);
  // An existing regular file named by a DOS path.
  Found findFile(std::string_view path);

  struct Listed {
    std::string dosName;
    std::string hostName;
    bool directory = false;
    std::uintmax_t bytes = 0;
  };
  struct Listing : Lookup {
    std::string dosPath;  // "C:\PICS", "C:\" for a root
    std::vector<Listed> entries;
  };
  // For a lookup that failed because the path tried to reach outside the drives, or is a host
  // path (which DOS reads from a drive's root): a note for the user that names the folder C: is
  // and how to mount more; "" otherwise.
  std::string outsideNote(std::string_view path, const Lookup& lookup) const;

  // What a directory holds that DOS can reach, in the order of the host names: files and
  // folders inside the drive (no link that leads out of it, no device). An empty path or a
  // drive alone ("D:") is that drive's current directory.
  Listing list(std::string_view path);

 private:
  struct Component {
    std::string dosName;
    std::string hostName;
  };
  struct Drive {
    DriveRoot root;                    // canonical, held open
    std::vector<Component> directory;  // the current directory, below the root
  };
  struct Resolved : Lookup {
    std::uint8_t drive = 0;
    std::vector<Component> directory;
    std::string lastPart;  // file targets: the name after the last separator
  };

  // `walk` ends in the folder resolved.
  Resolved resolve(std::string_view path, bool fileTarget, std::optional<DriveWalk>& walk);
  // Walks from the drive's root through a directory's host names; 0 or the DOS error.
  Lookup enter(DriveWalk& walk, const std::vector<Component>& directory);
  const DosListing& listingOf(const DriveWalk& walk);
  Found findDos(std::string_view path);
  // The DOS path of a host path inside a drive (".." and links resolved); "" when outside or
  // missing.
  std::string dosPathOfHostPath(std::string_view path) const;
  std::string dosPathOf(std::uint8_t drive, const std::vector<Component>& directory) const;
  bool insideDrive(const Drive& drive, const std::filesystem::path& canonical) const;
  bool startIn(const std::filesystem::path& workingFolder);
  void mount(std::uint8_t drive, const std::filesystem::path& folder);

  std::array<std::optional<Drive>, kLetters> drives_{};
  std::uint8_t current_ = 2;
  DosListingCache listings_;
  std::function<void()> hostWork_;
};

// Reads a --drive X=DIR option into the mount list. Returns "" when fine, else a message.
std::string parseDriveMount(std::string_view text,
                            std::vector<std::pair<char, std::string>>& mounts);

}  // namespace pc
