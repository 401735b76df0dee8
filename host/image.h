#pragma once
// Turning what the screen shows into pictures: the DAC's 6-bit colours and PNG files.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/output_file.h"

namespace host {

// A 6-bit DAC component as an 8-bit one: v x 255 / 63, rounded.
constexpr std::uint8_t dacTo8Bit(std::uint8_t v) {
  return static_cast<std::uint8_t>(((v & 0x3F) * 255 + 31) / 63);
}

// The 256 colours of a DAC (768 bytes, 6-bit) as 0xFFRRGGBB.
std::array<std::uint32_t, 256> argbColours(std::span<const std::uint8_t> dac);

// 320 x 200 palette indexes through a DAC (768 bytes, 6-bit) into RGB bytes.
std::vector<std::uint8_t> indexedToRgb(std::span<const std::uint8_t> pixels,
                                       std::span<const std::uint8_t> dac);

// 6-bit EGA colours (Ega::rgbOf) into RGB bytes.
std::vector<std::uint8_t> egaColoursToRgb(std::span<const std::uint8_t> colours);

// Writes an 8-bit RGB image as PNG into an open file, which fails on any fault; the caller commits
// it.
void writePng(OutputFile& file, int width, int height, std::span<const std::uint8_t> rgb);
// The same into a file of its own. Returns an error message, or "" when written.
std::string writePng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> rgb);

// An 8-bit indexed PNG in memory: `indexes` holds width x height palette indexes, `palette` up to
// 256 colours as 0xRRGGBB. Quickly made for a folder of many: zlib's fastest level, with the
// filter chosen row by row (libpng leaves indexed rows unfiltered by default, which doubles the
// size of a screen of gradients for no time saved). Empty when the encoder fails.
std::vector<std::uint8_t> indexedPng(int width, int height, std::span<const std::uint8_t> indexes,
                                     std::span<const std::uint32_t> palette);

}  // namespace host
