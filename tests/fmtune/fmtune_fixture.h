#pragma once
// A virtual PC for the player's tests: drive C: is a temporary folder, every FM register write is
// recorded, and every module of the player starts from its program-start state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fmtune/fmtune_main.h"
#include "pc/machine.h"

namespace fmtune::testing {

struct Write {
  std::uint8_t reg;
  std::uint8_t value;
  bool operator==(const Write&) const = default;
};

// Makes a failed comparison print a write as, for example, B0=31.
inline std::ostream& operator<<(std::ostream& out, const Write& w) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X=%02X", w.reg, w.value);
  return out << text;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fmtune-test-XXXXXX").string();
    // mkdtemp puts the real name into the pattern's own characters, so the string must be writable
    // and is used again below.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    // Resolves symbolic links, so the drive's root and the working folder are given as the same
    // real path.
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    // The form with an error code does not throw for a failed removal, which matters in a
    // destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

inline pc::MachineConfig configOn(const TempFolder& folder) {
  pc::MachineConfig config;
  config.dos.drives = {{'C', folder.path().string()}};
  config.dos.workingFolder = folder.path();
  return config;
}

class FmtuneTest : public ::testing::Test {
 protected:
  explicit FmtuneTest(pc::MachineConfig config = {}) : machine_(std::move(config)) {
    machine_.addOplWriteObserver([this](const pc::OplLogEntry& write) {
      writes_.push_back({write.reg, write.value});
      samples_.push_back(write.sample);
    });
  }

  // The writes since the last call.
  std::vector<Write> takeWrites() {
    std::vector<Write> taken;
    taken.swap(writes_);
    samples_.clear();
    return taken;
  }

  pc::Machine machine_;
  pc::MachineScope scope_{machine_};
  Player run_;  // a new run of the player for each test
  std::vector<Write> writes_;
  std::vector<std::int64_t> samples_;
};

}  // namespace fmtune::testing
