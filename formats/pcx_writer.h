// Writer of PCX pictures: 8 bits in one plane with the 256-colour palette at the end, 1 bit in 1
// to 8 (or more) planes, and 2 or 4 bits packed in one plane; the fixture builder of the tests.
//
// Two steps again: layoutPcx (picture) fills a PcxImage whose 128-byte header, run-length coded
// image data and palette trailer are plain bytes a test may change; serializePcx writes them.
//
//   formats::PcxPicture picture{.width = 320, .height = 200, .pixels = p, .palette = c};
//   std::vector<std::uint8_t> file = formats::buildPcx(picture);
//
//   formats::PcxImage image = formats::layoutPcx(picture);
//   image.trailer[0] = 11;                   // no longer the palette marker
//   file = formats::serializePcx(image);
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "formats/iff_writer.h"

namespace formats {

struct PcxPicture {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t bitsPerPixel = 8;  // in each plane
  std::uint8_t planes = 1;
  std::uint8_t version = 5;
  std::uint16_t xmin = 0;
  std::uint16_t ymin = 0;
  std::uint16_t horizontalResolution = 320;
  std::uint16_t verticalResolution = 200;
  std::optional<std::uint16_t> bytesPerLine;  // else the least even count that holds a row
  std::vector<std::uint8_t> pixels;  // width x height values, row by row; planar: bit p in plane p
  std::array<Rgb, 16> colours16{};   // the header's palette
  std::array<Rgb, 256> palette{};    // the trailer's, written for pictures of depth 8
  bool paletteTrailer = true;        // pictures of depth 8 only
};

struct PcxImage {
  std::array<std::uint8_t, 128> header{};
  std::vector<std::uint8_t> data;     // the coded rows
  std::vector<std::uint8_t> trailer;  // the marker 12 and 768 colour bytes, or nothing
};

std::uint16_t pcxBytesPerLine(const PcxPicture& picture);
// One row's plane lines, one after another, unpacked.
std::vector<std::uint8_t> pcxRowBytes(const PcxPicture& picture, std::size_t y);
// Run-length coding of one row: runs of up to 63 as C0h + count and the value; a single byte of
// C0h or above as a run of one.
std::vector<std::uint8_t> packPcxRow(std::span<const std::uint8_t> row);

std::array<std::uint8_t, 128> serializePcxHeader(const PcxPicture& picture);
PcxImage layoutPcx(const PcxPicture& picture);
std::vector<std::uint8_t> serializePcx(const PcxImage& image);
std::vector<std::uint8_t> buildPcx(const PcxPicture& picture);
bool writePcxFile(const std::filesystem::path& path, const PcxPicture& picture);

}  // namespace formats
