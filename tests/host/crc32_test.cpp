// The frame log's checksum, held against zlib's, which it replaced.
#include "host/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace host {
namespace {

// Checks crc32Of against a fixed check value and against zlib over pseudo-random bytes. The
// reference built here starts from the value zlib returns for a null buffer, its required initial
// CRC.
std::uint32_t zlibCrc(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(Crc32, TheCheckValueOfTheStandard) {
  constexpr std::string_view kText = "123456789";
  const std::vector<std::uint8_t> bytes(kText.begin(), kText.end());
  EXPECT_EQ(crc32Of(bytes), 0xCBF43926u);
  EXPECT_EQ(crc32Of({}), 0u);
}

TEST(Crc32, EqualsZlibAtEveryLengthAndAlignment) {
  std::mt19937 random(20);
  // The 16 spare bytes keep each part inside the buffer: the furthest, start 7 with length 64000,
  // ends at 64007 of 64016.
  std::vector<std::uint8_t> bytes(64000 + 16);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 768, 64000}) {
      const std::span<const std::uint8_t> part(bytes.data() + start, length);
      EXPECT_EQ(crc32Of(part), zlibCrc(part)) << "start=" << start << " length=" << length;
    }
  }
}

}  // namespace
}  // namespace host
