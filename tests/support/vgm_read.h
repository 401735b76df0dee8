#pragma once
// Reading a VGM file back as its header fields and its commands, as a VGM player takes them.
#include <cstdint>
#include <string>
#include <vector>

namespace kit_testing {

struct VgmWrite {
  std::int64_t sample = 0;  // at 44,100 Hz, from the start
  std::uint8_t reg = 0;
  std::uint8_t value = 0;
  bool operator==(const VgmWrite&) const = default;
};

struct VgmFile {
  std::string error;  // empty when the file was read whole
  std::uint32_t version = 0;
  std::uint32_t eofOffset = 0;
  std::uint32_t totalSamples = 0;
  std::uint32_t ym3812Clock = 0;
  std::int64_t samplesWaited = 0;  // the sum of every wait up to the end command
  std::vector<VgmWrite> writes;
};

inline std::uint32_t vgmField(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

inline VgmFile readVgm(const std::vector<std::uint8_t>& bytes) {
  VgmFile file;
  if (bytes.size() < 0x40 || std::string(bytes.begin(), bytes.begin() + 4) != "Vgm ") {
    file.error = "no VGM header";
    return file;
  }
  file.eofOffset = vgmField(bytes, 0x04);
  file.version = vgmField(bytes, 0x08);
  file.totalSamples = vgmField(bytes, 0x18);
  if (bytes.size() >= 0x54) file.ym3812Clock = vgmField(bytes, 0x50);
  std::size_t at = 0x34 + vgmField(bytes, 0x34);
  std::int64_t sample = 0;
  while (at < bytes.size()) {
    const std::uint8_t command = bytes[at++];
    auto need = [&](std::size_t n) {
      if (at + n <= bytes.size()) return true;
      file.error = "cut short";
      return false;
    };
    if (command == 0x66) {
      file.samplesWaited = sample;
      return file;
    } else if (command == 0x5A) {
      if (!need(2)) return file;
      file.writes.push_back({sample, bytes[at], bytes[at + 1]});
      at += 2;
    } else if (command == 0x61) {
      if (!need(2)) return file;
      sample += bytes[at] | bytes[at + 1] << 8;
      at += 2;
    } else if (command == 0x62) {
      sample += 735;
    } else if (command == 0x63) {
      sample += 882;
    } else if ((command & 0xF0) == 0x70) {
      sample += (command & 0x0F) + 1;
    } else {
      file.error = "unexpected command " + std::to_string(command);
      return file;
    }
  }
  file.error = "no end command";
  return file;
}

}  // namespace kit_testing
