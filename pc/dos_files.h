#pragma once
// The program's handle table: handles 0-4 are the standard devices, files get 5 and up, 20 in
// all. A file handle holds an open host file and the DOS file position.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace pc {

// An open host file descriptor, closed when the owner goes.
class HostFile {
 public:
  HostFile() = default;
  explicit HostFile(int descriptor) : descriptor_(descriptor) {}
  HostFile(HostFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

enum class DosAccess : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

enum class DosDevice : std::uint8_t { File, Input, Output, Error, Aux, Printer };

struct DosHandle {
  DosDevice device = DosDevice::File;
  DosAccess access = DosAccess::Read;
  HostFile file;
  std::filesystem::path hostPath;
  std::uint8_t drive = 0;      // 0 = A, for critical-error reports
  std::uint32_t position = 0;  // the DOS file pointer
};

// Opens a host file as DOS opens a file: 0 and a handle, or the DOS error (5, access denied,
// for a file the host does not let this process write, or one with no write permission bits:
// the read-only attribute, which even the superuser does not pass). The file is the entry `name`
// of the opened `folder` that a lookup found as `found`: one that is no longer that very file (a
// rename meanwhile) is not found, and a link is never followed.
struct HostOpenAnswer {
  std::optional<DosHandle> handle;
  std::uint16_t error = 0;
};
HostOpenAnswer openHostFile(int folder, const std::string& name, const struct stat& found,
                            DosAccess access, std::uint8_t drive,
                            const std::filesystem::path& hostPath);

class HandleTable {
 public:
  static constexpr std::size_t kHandles = 20;
  static constexpr std::size_t kStandardHandles = 5;

  HandleTable();

  // The lowest free handle gets the entry; nothing when all 20 are in use.
  std::optional<std::uint16_t> add(DosHandle handle);
  bool full() const;
  DosHandle* find(std::uint16_t handle);
  bool close(std::uint16_t handle);
  // Closes every handle and puts back the standard devices, as at a program's start.
  void reset();

 private:
  std::array<std::optional<DosHandle>, kHandles> handles_{};
};

}  // namespace pc
