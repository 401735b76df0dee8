#pragma once
// Files for the page loader's tests: picture data whose every byte tells its plane and place, a
// palette table, and a temporary folder to hold them.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pageload_test {

namespace fs = std::filesystem;

inline constexpr std::size_t kPlaneBytes = 28000;
inline constexpr std::size_t kPictureBytes = 4 * kPlaneBytes;

// Byte i of a data file: differs from plane to plane and along each plane.
inline std::uint8_t dataByte(std::size_t i, std::uint8_t seed) {
  return static_cast<std::uint8_t>(i * 7 + (i / kPlaneBytes) * 50 + seed);
}

inline std::vector<std::uint8_t> dataFile(std::size_t size, std::uint8_t seed = 3) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = dataByte(i, seed);
  return bytes;
}

// '*' in the 8 x 14 font, row by row from the top: the page loader's stars as the BIOS draws them
// in mode 10h.
inline constexpr std::array<std::uint8_t, 14> kStar14 = {0,    0,    0,    0, 0, 0x66, 0x3C,
                                                         0xFF, 0x3C, 0x66, 0, 0, 0,    0};

// A palette file of 6-bit values counting down from base: registers 0-15, then the border.
inline std::vector<std::uint8_t> paletteFile(std::uint8_t base = 0x3F, std::size_t size = 17) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((base - i) & 0x3F);
  return bytes;
}

class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) {
    path_ = fs::temp_directory_path() / ("kit-pageload-" + tag + "-" + std::to_string(::getpid()) +
                                         "-" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

}  // namespace pageload_test
