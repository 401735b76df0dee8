/*
 * Turns an entry that a lookup found into an open DOS handle and keeps a program's handles in a
 * fixed table. openHostFile yields a DosHandle that owns its host descriptor; moved into
 * HandleTable::add, it takes a slot whose index is the DOS handle number. Emptying that slot, by
 * close or reset, destroys its HostFile and so closes the descriptor.
 */
#include "pc/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

namespace {
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kAccessDenied = 5;
}  // namespace

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

HostFile::~HostFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

HostOpenAnswer openHostFile(int folder, const std::string& name, const struct stat& found,
                            DosAccess access, std::uint8_t drive,
                            const std::filesystem::path& hostPath) {
  bool writing = access != DosAccess::Read;
  if (writing && (found.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return {std::nullopt, kAccessDenied};
  int flags = access == DosAccess::Read ? O_RDONLY : access == DosAccess::Write ? O_WRONLY : O_RDWR;
  // Without waiting, should a FIFO have taken the name since.
  HostFile file(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // O_NOFOLLOW fails with ELOOP on a link, so a link put under the name since the lookup counts as
  // not found.
  if (file.descriptor() < 0)
    return {std::nullopt, errno == ENOENT || errno == ELOOP ? kFileNotFound : kAccessDenied};
  struct stat opened {};
  // Compared on the open descriptor, not the name, so a later rename cannot change the answer; on
  // a mismatch `file` closes it on return.
  if (::fstat(file.descriptor(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_dev != found.st_dev || opened.st_ino != found.st_ino)
    return {std::nullopt, kFileNotFound};
  ::fcntl(file.descriptor(), F_SETFL, flags);
  DosHandle handle;
  handle.access = access;
  handle.file = std::move(file);
  handle.hostPath = hostPath;
  handle.drive = drive;
  return {std::move(handle), 0};
}

HandleTable::HandleTable() {
  reset();
}

void HandleTable::reset() {
  for (auto& h : handles_) h.reset();
  constexpr std::array<DosDevice, kStandardHandles> devices{
      DosDevice::Input, DosDevice::Output, DosDevice::Error, DosDevice::Aux, DosDevice::Printer};
  for (std::size_t i = 0; i < kStandardHandles; ++i) {
    handles_[i].emplace();
    handles_[i]->device = devices[i];
    handles_[i]->access = DosAccess::ReadWrite;
  }
}

// When the table is full, the handle passed in is destroyed, which closes its file. Closed
// standard slots are reused: after close(1), with 0 in use, the next add returns 1.
std::optional<std::uint16_t> HandleTable::add(DosHandle handle) {
  for (std::size_t i = 0; i < kHandles; ++i) {
    if (!handles_[i]) {
      handles_[i] = std::move(handle);
      return static_cast<std::uint16_t>(i);
    }
  }
  return std::nullopt;
}

bool HandleTable::full() const {
  for (const auto& h : handles_) {
    if (!h) return false;
  }
  return true;
}

// The pointer stays good until its slot is closed or the table is reset.
DosHandle* HandleTable::find(std::uint16_t handle) {
  if (handle >= kHandles || !handles_[handle]) return nullptr;
  return &*handles_[handle];
}

bool HandleTable::close(std::uint16_t handle) {
  if (find(handle) == nullptr) return false;
  handles_[handle].reset();
  return true;
}

}  // namespace pc
