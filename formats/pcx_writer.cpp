/*
 * Encodes a picture as PCX bytes in memory and can write them to a path. Each row is laid out as
 * plane lines, run-length coded and appended to the data, which ends up between the header and the
 * optional palette trailer. The header and the rows take their line length from the same function,
 * so the two agree.
 */
#include "formats/pcx_writer.h"

#include <algorithm>

#include "formats/file_output.h"

namespace formats {

namespace {

void putWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Gives 0 past the end of a short pixel vector. Without the column test, an x beyond the width
// would read from the next row.
std::uint8_t pixelAt(const PcxPicture& picture, std::size_t x, std::size_t y) {
  if (x >= picture.width) return 0;
  std::size_t at = y * picture.width + x;
  return at < picture.pixels.size() ? picture.pixels[at] : 0;
}

}  // namespace

// An explicit value wins, even an odd one. Otherwise bits round up to bytes, then to an even
// count: 17 one-bit pixels need 3 bytes and get 4.
std::uint16_t pcxBytesPerLine(const PcxPicture& picture) {
  if (picture.bytesPerLine) return *picture.bytesPerLine;
  std::size_t bits = std::size_t{picture.width} * picture.bitsPerPixel;
  std::size_t bytes = (bits + 7) / 8;
  return static_cast<std::uint16_t>((bytes + 1) & ~std::size_t{1});
}

std::vector<std::uint8_t> pcxRowBytes(const PcxPicture& picture, std::size_t y) {
  const std::size_t perLine = pcxBytesPerLine(picture);
  std::vector<std::uint8_t> row(perLine * picture.planes, 0);
  const unsigned bpp = picture.bitsPerPixel;
  for (std::size_t p = 0; p < picture.planes; ++p) {
    std::uint8_t* line = row.data() + p * perLine;
    for (std::size_t x = 0; x < picture.width; ++x) {
      unsigned value = pixelAt(picture, x, y);
      if (picture.planes > 1) value = (value >> p) & 1;  // planar: plane p holds bit p
      if (bpp == 8) {
        if (x < perLine) line[x] = static_cast<std::uint8_t>(value);
        continue;
      }
      // Packed, the leftmost pixel in the most significant bits.
      for (unsigned b = 0; b < bpp; ++b) {
        // At 2 bits per pixel, pixel 5 starts at bit 10, so value 2 sets 0x20 in byte 1. Bits that
        // a short line cannot hold are dropped.
        std::size_t bit = x * bpp + b;
        if (bit / 8 >= perLine) break;
        if (((value >> (bpp - 1 - b)) & 1) != 0)
          line[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
      }
    }
  }
  return row;
}

std::vector<std::uint8_t> packPcxRow(std::span<const std::uint8_t> row) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < row.size()) {
    std::size_t run = 1;
    while (i + run < row.size() && run < 63 && row[i + run] == row[i]) ++run;
    // The count shares its byte with the two marker bits, hence the limit of 63. A lone C5h
    // becomes C1 C5, and 100 bytes of 05h become FF 05 E5 05.
    if (run > 1 || row[i] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
    out.push_back(row[i]);
    i += run;
  }
  return out;
}

std::array<std::uint8_t, 128> serializePcxHeader(const PcxPicture& picture) {
  // Starts as zeros, so bytes 64 and 70 to 127, not set below, stay 0.
  std::array<std::uint8_t, 128> h{};
  h[0] = 10;
  h[1] = picture.version;
  h[2] = 1;
  h[3] = picture.bitsPerPixel;
  putWord(&h[4], picture.xmin);
  putWord(&h[6], picture.ymin);
  // The maxima are inclusive: xmin 0 and width 320 give 319.
  putWord(&h[8], static_cast<std::uint16_t>(picture.xmin + picture.width - 1));
  putWord(&h[10], static_cast<std::uint16_t>(picture.ymin + picture.height - 1));
  putWord(&h[12], picture.horizontalResolution);
  putWord(&h[14], picture.verticalResolution);
  for (std::size_t i = 0; i < 16; ++i) {
    h[16 + 3 * i] = picture.colours16[i].red;
    h[17 + 3 * i] = picture.colours16[i].green;
    h[18 + 3 * i] = picture.colours16[i].blue;
  }
  h[65] = picture.planes;
  putWord(&h[66], pcxBytesPerLine(picture));
  putWord(&h[68], 1);  // colour palette
  return h;
}

PcxImage layoutPcx(const PcxPicture& picture) {
  PcxImage image;
  image.header = serializePcxHeader(picture);
  for (std::size_t y = 0; y < picture.height; ++y) {
    // Coding each row separately keeps a run from crossing into the next row, though it may cross
    // from one plane's line to the next.
    std::vector<std::uint8_t> runs = packPcxRow(pcxRowBytes(picture, y));
    image.data.insert(image.data.end(), runs.begin(), runs.end());
  }
  // Depth is the product, so 8 planes of 1 bit get the trailer too.
  if (picture.bitsPerPixel * picture.planes == 8 && picture.paletteTrailer) {
    image.trailer.push_back(12);
    for (const Rgb& c : picture.palette) {
      image.trailer.push_back(c.red);
      image.trailer.push_back(c.green);
      image.trailer.push_back(c.blue);
    }
  }
  return image;
}

std::vector<std::uint8_t> serializePcx(const PcxImage& image) {
  std::vector<std::uint8_t> out(image.header.begin(), image.header.end());
  out.insert(out.end(), image.data.begin(), image.data.end());
  out.insert(out.end(), image.trailer.begin(), image.trailer.end());
  return out;
}

std::vector<std::uint8_t> buildPcx(const PcxPicture& picture) {
  return serializePcx(layoutPcx(picture));
}

bool writePcxFile(const std::filesystem::path& path, const PcxPicture& picture) {
  return writeFileBytes(path, buildPcx(picture));
}

}  // namespace formats
