// Writer of IFF pictures (FORM "ILBM", bit planes, and FORM "PBM ", a byte per pixel): the
// fixture builder of the tests and the sample show's picture maker.
//
// As with animations, a file is built in two steps so that a test can break any field between:
//   1. layoutIff (picture) makes the FORM and its chunks (BMHD, CMAP, GRAB, CRNG, TINY, BODY) as
//      plain data: every id, size field, type and data byte can be changed, chunks added,
//      removed or moved;
//   2. serializeIff (image) writes exactly that, with pad bytes after odd chunks, checking
//      nothing.
// buildIff does both.
//
//   formats::IffPicture picture{.width = 320, .height = 200, .pixels = p, .colours = c};
//   std::vector<std::uint8_t> file = formats::buildIff(picture);
//
//   formats::IffImage image = formats::layoutIff(picture);
//   image.chunk("BMHD").data.resize(10);     // now the BMHD is short
//   image.formSize = 3;                      // and the FORM odd
//   file = formats::serializeIff(image);
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace formats {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

using ChunkId = std::array<char, 4>;
ChunkId chunkId(std::string_view fourCharacters);

// One chunk; sizeField, when set, is written instead of the data's real length.
struct IffChunk {
  ChunkId id{};
  std::vector<std::uint8_t> data;
  std::optional<std::uint32_t> sizeField;
  bool padOddData = true;  // a pad byte after odd data, as the format wants
};

// The file: one group of chunks, then any trailing bytes.
struct IffImage {
  ChunkId groupId = chunkId("FORM");
  std::optional<std::uint32_t> formSize;  // else 4 + the chunks as written
  ChunkId formType = chunkId("ILBM");
  std::vector<IffChunk> chunks;
  std::vector<std::uint8_t> trailing;

  // The first chunk with the id; the caller's bug (an abort) when there is none.
  IffChunk& chunk(std::string_view id);
};

enum class IffForm : std::uint8_t { Ilbm, Pbm };

// A colour range as the CRNG chunk holds it: rate 16384 = 60 steps a second, flags bit value 2 =
// reverse.
struct IffColourRange {
  std::uint16_t padding = 0;
  std::uint16_t rate = 0;
  std::uint16_t flags = 0;
  std::uint8_t low = 0;
  std::uint8_t high = 0;
};

// The 20-byte BMHD, field by field.
struct BitmapHeader {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint8_t planes = 0;
  std::uint8_t masking = 0;
  std::uint8_t compression = 0;
  std::uint8_t pad = 0;
  std::uint16_t transparentColour = 0;
  std::uint8_t xAspect = 5;
  std::uint8_t yAspect = 6;
  std::int16_t pageWidth = 320;
  std::int16_t pageHeight = 200;
};

struct IffPicture {
  IffForm form = IffForm::Ilbm;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t planes = 8;       // ILBM: plane p holds bit p; planes past the eighth are all ones
  bool maskPlane = false;        // ILBM: masking 1 and a mask plane after each row's planes
  std::uint8_t compression = 1;  // 0 none, 1 ByteRun1; other values are written as given
  std::uint16_t transparentColour = 0;
  std::vector<std::uint8_t> pixels;    // width x height, row by row
  std::vector<Rgb> colours;            // the CMAP; none when empty
  std::vector<IffColourRange> ranges;  // a CRNG chunk each
  bool grab = false;                   // a GRAB chunk (hot spot 0, 0)
  bool tiny = false;                   // a TINY chunk (a thumbnail of zeros) before the BODY
};

// Unpacked row lengths: an ILBM plane row is padded to 16 bits, a PBM row to an even length.
std::size_t ilbmPlaneRowBytes(std::uint16_t width);
std::size_t pbmRowBytes(std::uint16_t width);

BitmapHeader bitmapHeaderOf(const IffPicture& picture);
std::array<std::uint8_t, 20> serializeBitmapHeader(const BitmapHeader& header);
std::array<std::uint8_t, 8> serializeColourRange(const IffColourRange& range);
std::vector<std::uint8_t> colourMapBytes(std::span<const Rgb> colours);

// One row in ByteRun1: repeats of 3 or more bytes as repeat runs, the rest as literal runs.
std::vector<std::uint8_t> packByteRun1(std::span<const std::uint8_t> row);
// The BODY's bytes: each row's plane rows (and mask row) or its byte row, packed or not.
std::vector<std::uint8_t> bodyBytes(const IffPicture& picture);

IffImage layoutIff(const IffPicture& picture);
std::vector<std::uint8_t> serializeIff(const IffImage& image);
std::vector<std::uint8_t> buildIff(const IffPicture& picture);
bool writeIffFile(const std::filesystem::path& path, const IffPicture& picture);

}  // namespace formats
