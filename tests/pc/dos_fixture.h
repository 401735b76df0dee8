#pragma once
// A temporary host folder for DOS tests, removed when the test ends, and a machine whose C:
// is that folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/machine.h"

namespace pc::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dos-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes a file (making its folders); its bytes are `text`, or its own relative name.
  std::filesystem::path file(const std::string& relative, std::string text = "") const {
    std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << (text.empty() ? relative : text);
    return p;
  }
  std::filesystem::path folder(const std::string& relative) const {
    std::filesystem::create_directories(path_ / relative);
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

inline MachineConfig configOn(const TempFolder& root) {
  MachineConfig config;
  config.dos.drives = {{'C', root.path().string()}};
  config.dos.workingFolder = root.path();
  return config;
}

inline std::string currentDirectory(Dos& dos, std::uint8_t drive = 0) {
  std::array<char, 64> buffer{};
  DosResult r = dos.getCurrentDirectory(drive, buffer);
  if (r.carry()) return "error " + std::to_string(r.error);
  return buffer.data();
}

// The whole content of a file, read through DOS.
inline std::string readAll(Dos& dos, std::uint16_t handle) {
  std::string text;
  std::array<std::uint8_t, 7> chunk{};  // small, so that reads continue from the file pointer
  for (;;) {
    DosResult r = dos.read(handle, chunk);
    if (r.carry() || r.value == 0) return text;
    text.append(reinterpret_cast<const char*>(chunk.data()), r.value);
  }
}

}  // namespace pc::testing
