#pragma once
// Drive letters over host folders, each drive with its own current directory, and the
// resolution of DOS paths to host files. Nothing above a drive's folder is reachable through it:
// ".." stops at the drive's root and a link that leads out of the folder is not followed.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pc {

// One entry of a host folder, under the DOS name it is shown by.
struct DosEntry {
  std::string hostName;
  std::string dosName;
};

// The visible entries of a host folder (dot names hidden), sorted by host name; nothing when the
// folder cannot be read.
std::vector<DosEntry> listDosEntries(const std::filesystem::path& folder);

class DosDrives {
 public:
  static constexpr std::size_t kLetters = 26;
  // A directory path below the root has at most 63 characters ("C:\" + 63 + NUL fill the 67
  // bytes DOS keeps for a current directory).
  static constexpr std::size_t kMaxPathBelowRoot = 63;

  // `mounts` in order, a later mount of a letter replacing an earlier one; C: is the host's
  // root unless moved. The start-up drive and directory are `workingFolder` as seen through
  // the mounted drive whose folder holds it (the longest match); when none holds it, or its DOS
  // form is hidden or too long, it is mounted as the first free letter from D: with its root
  // current.
  DosDrives(const std::vector<std::pair<char, std::string>>& mounts,
            const std::filesystem::path& workingFolder);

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

  // Makes a directory current on the drive the path names (or the current one) without
  // changing the current drive. Returns 0 or the DOS error (3, path not found).
  std::uint16_t changeDirectory(std::string_view path);

  struct FoundFile {
    std::filesystem::path hostPath;  // the file as the host names it, with no links in it
    std::uint8_t drive = 0;
    std::uint16_t error = 0;  // 0, 2 (file not found) or 3 (path not found)
  };
  // An existing regular file named by a DOS path.
  FoundFile findFile(std::string_view path) const;

 private:
  struct Component {
    std::string dosName;
    std::string hostName;
  };
  struct Drive {
    std::filesystem::path root;        // canonical
    std::vector<Component> directory;  // the current directory, below the root
  };
  struct Resolved {
    std::uint8_t drive = 0;
    std::vector<Component> directory;
    std::string lastPart;  // file targets: the name after the last separator
    std::uint16_t error = 0;
  };

  Resolved resolve(std::string_view path, bool fileTarget) const;
  std::filesystem::path hostPathOf(const Drive& drive,
                                   const std::vector<Component>& directory) const;
  bool insideDrive(const Drive& drive, const std::filesystem::path& canonical) const;
  bool startIn(const std::filesystem::path& workingFolder);
  void mount(std::uint8_t drive, const std::filesystem::path& folder);

  std::array<std::optional<Drive>, kLetters> drives_{};
  std::uint8_t current_ = 2;
};

// Reads a --drive X=DIR option into the mount list. Returns "" when fine, else a message.
std::string parseDriveMount(std::string_view text,
                            std::vector<std::pair<char, std::string>>& mounts);

}  // namespace pc
