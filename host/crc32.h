#pragma once
// CRC-32 with the zlib polynomial (reflected EDB88320h, starting and ending inverted), the
// checksum the frame log and the video state give: written out here, not taken from zlib, so
// that the browser's build, which has no zlib, gives the same lines.
#include <cstdint>
#include <span>

namespace host {

std::uint32_t crc32Of(std::span<const std::uint8_t> bytes);

}  // namespace host
