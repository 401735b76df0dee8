// Writer of large-page animation files ("ANM"): the fixture builder of the tests and the sample
// show's animation maker.
//
// A file is built in two steps, so that a test can break any field it likes in between:
//   1. layoutAnim (spec) encodes the frames into records, packs the records into large pages
//      within the format's limits and fills in the header, colour-cycling block, palette and page
//      table: an AnimImage whose every field is plain data;
//   2. serializeAnim (image) writes exactly what the image holds, checking nothing.
// buildAnim does both for the common case.
//
//   formats::AnimSpec spec{.frames = {a, b, c}, .rate = 15, .wrap = true};
//   std::vector<std::uint8_t> file = formats::buildAnim(spec);
//
//   formats::AnimImage image = formats::layoutAnim(spec).image;
//   image.header.checkByte31 = 0;                 // now the reader must reject it
//   image.pageTable[0].byteCount = 65521;
//   file = formats::serializeAnim(image);
//
// Records can also be given one by one (layoutRecords), for files with records that the frame
// encoder never makes: extra data, empty records, unknown delta types, broken streams.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "formats/delta_encoder.h"

namespace formats {

// File layout: offsets of the fixed front part, and where large page k starts.
inline constexpr std::size_t animHeaderBytes = 128;
inline constexpr std::size_t cycleBlockOffset = 128;
inline constexpr std::size_t paletteOffset = 256;
inline constexpr std::size_t pageTableOffsetBytes = 1280;
inline constexpr std::size_t firstPageOffset = 2816;
inline constexpr std::size_t largePageStride = 65536;
inline constexpr std::size_t pageTableRows = 256;
inline constexpr std::size_t pageHeaderBytes = 8;
inline constexpr std::size_t pageBufferBytes = 65520;  // one page buffer holds a page whole
inline constexpr std::size_t maxRecordsInPage = 256;
inline constexpr std::size_t maxRecordsInFile = 65535;
inline constexpr std::size_t cycleRangeCount = 16;

// Colour-cycling range as stored in the cycling block; rate 16384 = one step per timer tick
// (or per video frame when the header's videoFrameRates is set); flags bit value 2 = reverse.
struct CycleRange {
  std::int16_t accumulator = 0;
  std::uint16_t rate = 0;
  std::uint16_t flags = 0;
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  bool operator==(const CycleRange&) const = default;
};

// 256 entries of blue, green, red and an unused byte, 8 bits per component.
using Palette = std::array<std::uint8_t, 1024>;

void setColour(Palette& palette, std::uint8_t index, std::uint8_t red, std::uint8_t green,
               std::uint8_t blue);

// The 128-byte header; bytes the player does not read are written as zeros.
struct AnimHeader {
  std::array<char, 4> fileId{'L', 'P', 'F', ' '};
  std::uint16_t maxLargePages = 256;
  std::uint16_t largePageCount = 0;
  std::uint32_t totalRecords = 0;
  std::uint16_t maxRecordsPerPage = 0;
  std::uint16_t pageTableOffset = 1280;
  std::array<char, 4> contentType{'A', 'N', 'I', 'M'};
  std::uint16_t width = 320;
  std::uint16_t height = 200;
  std::uint8_t videoFrameRates = 0;
  std::int8_t hasWrapDelta = 0;
  std::uint8_t wrapDeltaValid = 0;
  std::uint8_t checkByte28 = 0;
  std::uint8_t checkByte29 = 0;
  std::uint8_t checkByte30 = 0;
  std::uint8_t checkByte31 = 1;
  std::uint32_t frameCount = 0;
  std::uint16_t framesPerSecond = 0;
};

struct PageTableEntry {
  std::uint16_t firstRecord = 0;
  std::uint16_t recordCount = 0;
  std::uint16_t byteCount = 0;
};

struct LargePage {
  std::array<std::uint8_t, pageHeaderBytes> pageHeader{};
  std::vector<std::uint16_t> recordSizes;
  std::vector<std::uint8_t> records;  // back to back, in record order
};

// Everything a file holds, field by field.
struct AnimImage {
  AnimHeader header;
  std::array<std::uint8_t, 128> cycleBlock{};
  Palette palette{};
  std::array<PageTableEntry, pageTableRows> pageTable{};
  std::vector<LargePage> pages;
};

enum class FileLayout : std::uint8_t {
  Current,
  Older,  // frameCount 0 in the header; frame count and rate in the cycling block, no cycling
};

// How frames after the first are stored; the first frame is always a full frame, since nothing
// is known about the screen it is drawn over.
enum class FrameCoding : std::uint8_t {
  Auto,   // a delta from the frame before, or a full frame where that is smaller
  Full,   // every frame full
  Delta,  // every later frame a delta, however large
};

// Limits for packing records into pages; the defaults are the format's own. Smaller ones give
// files of many pages from few frames.
struct PageLimits {
  std::size_t maxRecords = maxRecordsInPage;
  std::size_t maxBytes = pageBufferBytes;  // page header + record sizes + records
};

struct AnimSpec {
  std::vector<Frame> frames;
  Palette palette{};
  std::uint16_t rate = 0;  // framesPerSecond; 0 plays at 70
  bool videoFrameRates = false;  // the cycle rates count per video frame, not per timer tick
  std::array<CycleRange, cycleRangeCount> cycles{};
  bool wrap = false;  // append a wrap delta from the last frame to the first, marked valid
  FileLayout layout = FileLayout::Current;
  FrameCoding coding = FrameCoding::Auto;
  PageLimits limits{};
};

enum class AnimWriteStatus : std::uint8_t {
  Ok,
  BadLimits,                // limits outside the format's, or too small for any record
  TooManyRecords,           // more than 65535
  RecordTooLarge,           // a record does not fit an empty page under the limits
  TooManyPages,             // more than 256
  CyclesNeedCurrentLayout,  // the older layout has no room for colour cycling
  WrapNeedsFrames,          // a wrap delta needs at least one frame
};

const char* describe(AnimWriteStatus status);

struct AnimLayout {
  AnimWriteStatus status = AnimWriteStatus::Ok;
  AnimImage image;
};

// Frame records, whole: id "B", recordFlags, extra data if any, then the body (deltaType word
// and data).
using Record = std::vector<std::uint8_t>;

Record fullFrameRecord(std::span<const std::uint8_t, animFrameBytes> frame);
Record deltaFrameRecord(std::span<const std::uint8_t> stream);
// With extra data, recordFlags is 1 and the extra data is padded to an even count.
Record frameRecord(std::uint16_t deltaType, std::span<const std::uint8_t> data,
                   std::span<const std::uint8_t> extra = {});

// The records of spec.frames in play order, then the wrap delta when spec.wrap is set.
std::vector<Record> encodeFrames(const AnimSpec& spec);

// Lays out the given records with the header settings of `spec` (its frames are not used); with
// spec.wrap the last record is taken as the wrap delta.
AnimLayout layoutRecords(const AnimSpec& spec, std::span<const Record> records);
AnimLayout layoutAnim(const AnimSpec& spec);

std::array<std::uint8_t, animHeaderBytes> serializeHeader(const AnimHeader& header);
std::array<std::uint8_t, 8> serializeCycleRange(const CycleRange& range);
std::vector<std::uint8_t> serializeAnim(const AnimImage& image);

// layoutAnim + serializeAnim. A spec that cannot be laid out is the caller's bug: the message
// goes to standard error and the program aborts.
std::vector<std::uint8_t> buildAnim(const AnimSpec& spec);
std::vector<std::uint8_t> buildAnim(const AnimSpec& spec, std::span<const Record> records);

// buildAnim, written to a file; false when the file cannot be written.
bool writeAnimFile(const std::filesystem::path& path, const AnimSpec& spec);

}  // namespace formats
