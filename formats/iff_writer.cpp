/*
 * Turns a picture description into IFF bytes, with multi-byte numbers stored high byte first.
 * layoutIff gathers the header, palette, optional chunks and body into a chunk list, and
 * serializeIff flattens that list and fills in the sizes not set by the caller. The body is built
 * row by row from pixelAt, and appendRow either copies each row or packs it with packByteRun1.
 */
#include "formats/iff_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "formats/file_output.h"

namespace formats {

namespace {

void putWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

void appendLong(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendId(std::vector<std::uint8_t>& out, const ChunkId& id) {
  for (char c : id) out.push_back(static_cast<std::uint8_t>(c));
}

// Must follow the same pad rule as serializeIff, since the FORM size is summed from it. Three data
// bytes with padding take 8 + 3 + 1 = 12. An overridden sizeField has no effect here, as it
// changes no actual length.
std::size_t writtenBytes(const IffChunk& chunk) {
  return 8 + chunk.data.size() + (chunk.padOddData ? chunk.data.size() % 2 : 0);
}

// A pixel vector shorter than width x height reads as 0 past its end, so a picture with missing
// pixels still gives a full body.
std::uint8_t pixelAt(const IffPicture& picture, std::size_t x, std::size_t y) {
  if (x >= picture.width) return 0;  // row padding
  std::size_t at = y * picture.width + x;
  return at < picture.pixels.size() ? picture.pixels[at] : 0;
}

void appendRow(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> row, bool packed) {
  if (!packed) {
    out.insert(out.end(), row.begin(), row.end());
    return;
  }
  std::vector<std::uint8_t> runs = packByteRun1(row);
  out.insert(out.end(), runs.begin(), runs.end());
}

}  // namespace

// Shorter text is filled up with spaces and longer text is cut at four characters.
ChunkId chunkId(std::string_view text) {
  ChunkId id{' ', ' ', ' ', ' '};
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 4), id.begin());
  return id;
}

// The reference points into the chunks vector, so adding or removing chunks can invalidate it.
IffChunk& IffImage::chunk(std::string_view id) {
  ChunkId wanted = chunkId(id);
  for (IffChunk& c : chunks) {
    if (c.id == wanted) return c;
  }
  std::fprintf(stderr, "iff writer: no %.*s chunk\n", static_cast<int>(id.size()), id.data());
  std::abort();
}

std::size_t ilbmPlaneRowBytes(std::uint16_t width) {
  // Rounds up to whole 16-pixel words of two bytes each: width 320 gives 40, width 321 gives 42.
  return (std::size_t{width} + 15) / 16 * 2;
}
std::size_t pbmRowBytes(std::uint16_t width) {
  return (std::size_t{width} + 1) & ~std::size_t{1};
}

BitmapHeader bitmapHeaderOf(const IffPicture& picture) {
  BitmapHeader h;
  h.width = picture.width;
  h.height = picture.height;
  // A PBM picture has a byte per pixel, so its planes setting is ignored.
  h.planes = picture.form == IffForm::Pbm ? 8 : picture.planes;
  h.masking = picture.maskPlane ? 1 : 0;
  h.compression = picture.compression;
  h.transparentColour = picture.transparentColour;
  return h;
}

std::array<std::uint8_t, 20> serializeBitmapHeader(const BitmapHeader& h) {
  std::array<std::uint8_t, 20> b{};
  putWord(&b[0], h.width);
  putWord(&b[2], h.height);
  // The cast keeps the bit pattern, so -1 is written as FF FF.
  putWord(&b[4], static_cast<std::uint16_t>(h.x));
  putWord(&b[6], static_cast<std::uint16_t>(h.y));
  b[8] = h.planes;
  b[9] = h.masking;
  b[10] = h.compression;
  b[11] = h.pad;
  putWord(&b[12], h.transparentColour);
  b[14] = h.xAspect;
  b[15] = h.yAspect;
  putWord(&b[16], static_cast<std::uint16_t>(h.pageWidth));
  putWord(&b[18], static_cast<std::uint16_t>(h.pageHeight));
  return b;
}

std::array<std::uint8_t, 8> serializeColourRange(const IffColourRange& r) {
  std::array<std::uint8_t, 8> b{};
  putWord(&b[0], r.padding);
  putWord(&b[2], r.rate);
  putWord(&b[4], r.flags);
  b[6] = r.low;
  b[7] = r.high;
  return b;
}

std::vector<std::uint8_t> colourMapBytes(std::span<const Rgb> colours) {
  std::vector<std::uint8_t> out;
  for (const Rgb& c : colours) {
    out.push_back(c.red);
    out.push_back(c.green);
    out.push_back(c.blue);
  }
  return out;
}

// Bytes from literalStart up to i are pending literals, written out only when a repeat run or the
// row's end forces it. AA AA AA BB becomes FE AA 00 BB: 257 - 3 = FEh repeats AA three times, and
// 00 announces one literal.
std::vector<std::uint8_t> packByteRun1(std::span<const std::uint8_t> row) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  std::size_t literalStart = 0;
  auto flushLiterals = [&](std::size_t end) {
    while (literalStart < end) {
      // A literal run holds at most 128 bytes, so its control byte stays within 00 to 7Fh; longer
      // stretches are split.
      std::size_t count = std::min<std::size_t>(end - literalStart, 128);
      out.push_back(static_cast<std::uint8_t>(count - 1));
      out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(literalStart),
                 row.begin() + static_cast<std::ptrdiff_t>(literalStart + count));
      literalStart += count;
    }
  };
  while (i < row.size()) {
    std::size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    // Run stops at 128, so the control byte lies between 81h and FEh and 80h is never produced. A
    // pair is left among the literals: i moves on but literalStart stays, which avoids breaking a
    // literal run for no gain.
    if (run >= 3) {
      flushLiterals(i);
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      literalStart = i;
    } else {
      i += run;
    }
  }
  flushLiterals(row.size());
  return out;
}

// Every row is packed separately, so no run crosses from one row or plane into the next. Only
// compression 1 packs; with any other value the rows are stored raw while the header carries the
// value as given.
std::vector<std::uint8_t> bodyBytes(const IffPicture& picture) {
  std::vector<std::uint8_t> out;
  const bool packed = picture.compression == 1;
  if (picture.form == IffForm::Pbm) {
    std::vector<std::uint8_t> row(pbmRowBytes(picture.width));
    for (std::size_t y = 0; y < picture.height; ++y) {
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = pixelAt(picture, x, y);
      appendRow(out, row, packed);
    }
    return out;
  }
  const std::size_t n = ilbmPlaneRowBytes(picture.width);
  std::vector<std::uint8_t> planeRow(n);
  for (std::size_t y = 0; y < picture.height; ++y) {
    // One extra pass, with p equal to planes, produces the mask row after the colour planes.
    for (std::size_t p = 0; p < std::size_t{picture.planes} + (picture.maskPlane ? 1 : 0); ++p) {
      // The buffer is reused and bits are only ORed in, so the previous plane's bits must be
      // cleared first.
      std::fill(planeRow.begin(), planeRow.end(), std::uint8_t{0});
      for (std::size_t x = 0; x < picture.width; ++x) {
        // The mask plane marks every pixel as opaque; planes past the eighth, which an 8-bit
        // pixel has no bit for, are all ones.
        bool set = p >= 8 || p == picture.planes || ((pixelAt(picture, x, y) >> p) & 1) != 0;
        // The leftmost pixel goes to the highest bit: x = 10 sets 20h in byte 1.
        if (set) planeRow[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      appendRow(out, planeRow, packed);
    }
  }
  return out;
}

// BMHD comes first and BODY last, so a reader knows the size and palette before the pixels. Size
// fields are left unset, so data resized afterwards still gets its matching length.
IffImage layoutIff(const IffPicture& picture) {
  IffImage image;
  image.formType = chunkId(picture.form == IffForm::Pbm ? "PBM " : "ILBM");
  std::array<std::uint8_t, 20> header = serializeBitmapHeader(bitmapHeaderOf(picture));
  image.chunks.push_back({chunkId("BMHD"), {header.begin(), header.end()}, {}, true});
  if (!picture.colours.empty())
    image.chunks.push_back({chunkId("CMAP"), colourMapBytes(picture.colours), {}, true});
  if (picture.grab)
    image.chunks.push_back({chunkId("GRAB"), std::vector<std::uint8_t>(4, 0), {}, true});
  for (const IffColourRange& range : picture.ranges) {
    std::array<std::uint8_t, 8> bytes = serializeColourRange(range);
    image.chunks.push_back({chunkId("CRNG"), {bytes.begin(), bytes.end()}, {}, true});
  }
  if (picture.tiny)
    image.chunks.push_back({chunkId("TINY"), std::vector<std::uint8_t>(8, 0), {}, true});
  image.chunks.push_back({chunkId("BODY"), bodyBytes(picture), {}, true});
  return image;
}

std::vector<std::uint8_t> serializeIff(const IffImage& image) {
  // The FORM size starts with the four bytes of the form type; the group id, the size field itself
  // and the trailing bytes are not counted.
  std::size_t contents = 4;
  for (const IffChunk& chunk : image.chunks) contents += writtenBytes(chunk);
  std::vector<std::uint8_t> out;
  appendId(out, image.groupId);
  appendLong(out, image.formSize.value_or(static_cast<std::uint32_t>(contents)));
  appendId(out, image.formType);
  for (const IffChunk& chunk : image.chunks) {
    appendId(out, chunk.id);
    appendLong(out, chunk.sizeField.value_or(static_cast<std::uint32_t>(chunk.data.size())));
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    if (chunk.padOddData && chunk.data.size() % 2 != 0) out.push_back(0);
  }
  out.insert(out.end(), image.trailing.begin(), image.trailing.end());
  return out;
}

std::vector<std::uint8_t> buildIff(const IffPicture& picture) {
  return serializeIff(layoutIff(picture));
}

bool writeIffFile(const std::filesystem::path& path, const IffPicture& picture) {
  return writeFileBytes(path, buildIff(picture));
}

}  // namespace formats
