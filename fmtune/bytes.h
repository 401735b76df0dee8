#pragma once
// Little-endian words in the music file and the timbre bank.
#include <cstddef>
#include <cstdint>
#include <span>

namespace fmtune {

inline std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace fmtune
