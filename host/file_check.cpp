#include "host/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::string whyNotReadableFile(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
  }
  if (S_ISDIR(status.st_mode)) return "a folder, not a file";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device, not a file";
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return "a pipe, not a file";
  // Opened without blocking: the kind was checked, but the name may have changed since.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::strerror(errno);
  ::close(descriptor);
  return "";
}

}  // namespace host
