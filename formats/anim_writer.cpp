/*
 * Turns a sequence of frames into the bytes of a paged animation file. Data moves one way: frames
 * become self-contained records, the records are packed in order into pages, the totals of that
 * packing fill the page table and header, and the finished image is flattened into little-endian
 * bytes. Limits are checked only in the packing step, which reports a status; flattening writes
 * whatever image it is given. No state is kept between calls, so each stage also works on data
 * made elsewhere.
 */
#include "formats/anim_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/file_output.h"

namespace formats {

namespace {

constexpr std::uint8_t recordId = 'B';
constexpr std::uint16_t fullFrameType = 0;
constexpr std::uint16_t deltaFrameType = 1;
// The 4 bytes before the pixels are the id, the flags and the deltaType word; this is the size a
// delta record has to beat.
constexpr std::size_t fullFrameRecordBytes = 4 + animFrameBytes;

void putWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Low word first, each word low byte first: 0x12345678 is stored as 78 56 34 12.
void putLong(std::uint8_t* at, std::uint32_t value) {
  putWord(at, static_cast<std::uint16_t>(value & 0xFFFF));
  putWord(at + 2, static_cast<std::uint16_t>(value >> 16));
}

void appendWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A range counts as cycling as soon as one field differs from its default, so a range with rate 0
// but a nonzero high is enough to rule out the older layout.
bool hasCycling(const std::array<CycleRange, cycleRangeCount>& cycles) {
  return std::any_of(cycles.begin(), cycles.end(), [](const CycleRange& r) { return r != CycleRange{}; });
}

// The size of a delta is known only once it is encoded, so Auto encodes first and then compares
// whole records; on equal sizes the full frame wins. Delta skips the comparison, so its record may
// be larger than a full one.
Record deltaOrFull(const Frame& from, const Frame& to, FrameCoding coding) {
  if (coding == FrameCoding::Full) return fullFrameRecord(to);
  Record delta = deltaFrameRecord(encodeDelta(from, to));
  if (coding == FrameCoding::Auto && delta.size() >= fullFrameRecordBytes) return fullFrameRecord(to);
  return delta;
}

}  // namespace

void setColour(Palette& palette, std::uint8_t index, std::uint8_t red, std::uint8_t green,
               std::uint8_t blue) {
  // Entries are 4 bytes wide, so index 255 covers bytes 1020 to 1023, the last of the palette; an
  // 8-bit index cannot go past it.
  std::uint8_t* entry = palette.data() + 4 * std::size_t{index};
  entry[0] = blue;
  entry[1] = green;
  entry[2] = red;
  entry[3] = 0;
}

const char* describe(AnimWriteStatus status) {
  switch (status) {
    case AnimWriteStatus::Ok: return "ok";
    case AnimWriteStatus::BadLimits: return "page limits outside the format's";
    case AnimWriteStatus::TooManyRecords: return "more than 65535 records";
    case AnimWriteStatus::RecordTooLarge: return "a record does not fit in a large page";
    case AnimWriteStatus::TooManyPages: return "more than 256 large pages";
    case AnimWriteStatus::CyclesNeedCurrentLayout: return "the older layout cannot hold colour cycling";
    case AnimWriteStatus::WrapNeedsFrames: return "a wrap delta needs at least one frame";
  }
  return "unknown status";
}

Record fullFrameRecord(std::span<const std::uint8_t, animFrameBytes> frame) {
  return frameRecord(fullFrameType, frame);
}

Record deltaFrameRecord(std::span<const std::uint8_t> stream) {
  return frameRecord(deltaFrameType, stream);
}

Record frameRecord(std::uint16_t deltaType, std::span<const std::uint8_t> data,
                   std::span<const std::uint8_t> extra) {
  Record record{recordId, extra.empty() ? std::uint8_t{0} : std::uint8_t{1}};
  if (!extra.empty()) {
    // The stored size leaves out the padding byte. Three extra bytes give id, 1, 03 00, the three
    // bytes and a zero, so the deltaType word starts at offset 8.
    appendWord(record, static_cast<std::uint16_t>(extra.size()));
    record.insert(record.end(), extra.begin(), extra.end());
    if (extra.size() % 2 != 0) record.push_back(0);
  }
  appendWord(record, deltaType);
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

std::vector<Record> encodeFrames(const AnimSpec& spec) {
  std::vector<Record> records;
  records.reserve(spec.frames.size() + 1);
  for (std::size_t k = 0; k < spec.frames.size(); ++k) {
    records.push_back(k == 0 ? fullFrameRecord(spec.frames[0])
                             : deltaOrFull(spec.frames[k - 1], spec.frames[k], spec.coding));
  }
  // The wrap delta turns the last frame back into the first; a lone frame wraps onto itself.
  if (spec.wrap && !spec.frames.empty()) {
    // Under Full, or under Auto when the delta is not smaller, the wrap record is a full frame.
    records.push_back(deltaOrFull(spec.frames.back(), spec.frames.front(), spec.coding));
  }
  return records;
}

// Packs greedily: a record goes into the last page or opens a new one, and earlier pages are never
// revisited. Each page therefore holds a consecutive run of records, which a first number and a
// count can describe. A failure during packing returns the image with the pages filled so far, so
// look at the status before using it.
AnimLayout layoutRecords(const AnimSpec& spec, std::span<const Record> records) {
  AnimLayout result;
  const auto fail = [&](AnimWriteStatus status) {
    result.status = status;
    return result;
  };
  const PageLimits& limits = spec.limits;
  // The lower bound of 10 bytes is the page header plus one size word. The upper bound keeps
  // record sizes and page byte counts within the 16-bit fields they are cast to below.
  if (limits.maxRecords < 1 || limits.maxRecords > maxRecordsInPage ||
      limits.maxBytes > pageBufferBytes || limits.maxBytes < pageHeaderBytes + 2) {
    return fail(AnimWriteStatus::BadLimits);
  }
  if (records.size() > maxRecordsInFile) return fail(AnimWriteStatus::TooManyRecords);
  if (spec.layout == FileLayout::Older && hasCycling(spec.cycles)) {
    return fail(AnimWriteStatus::CyclesNeedCurrentLayout);
  }
  // Without wrap, an empty record list is accepted and gives an image with no pages.
  if (spec.wrap && records.empty()) return fail(AnimWriteStatus::WrapNeedsFrames);

  AnimImage& image = result.image;
  std::size_t largestPage = 0;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::size_t size = records[r].size();
    // Tested against an empty page, so a record that passes is sure to fit once a new page is
    // opened for it.
    if (pageHeaderBytes + 2 + size > limits.maxBytes) return fail(AnimWriteStatus::RecordTooLarge);
    const bool fits = [&] {
      if (image.pages.empty()) return false;
      const LargePage& page = image.pages.back();
      // Counts the new record too, because it also costs a size word: two records of 100 bytes in
      // total plus one of 50 need 8 + 6 + 150 = 164 bytes.
      const std::size_t count = page.recordSizes.size() + 1;
      return count <= limits.maxRecords &&
             pageHeaderBytes + 2 * count + page.records.size() + size <= limits.maxBytes;
    }();
    if (!fits) {
      // Must come before the page is added, as the new page's index is used for a table row and
      // the table has 256.
      if (image.pages.size() == pageTableRows) return fail(AnimWriteStatus::TooManyPages);
      image.pages.emplace_back();
      image.pageTable[image.pages.size() - 1].firstRecord = static_cast<std::uint16_t>(r);
    }
    LargePage& page = image.pages.back();
    page.recordSizes.push_back(static_cast<std::uint16_t>(size));
    page.records.insert(page.records.end(), records[r].begin(), records[r].end());
    largestPage = std::max(largestPage, page.recordSizes.size());
  }

  for (std::size_t k = 0; k < image.pages.size(); ++k) {
    LargePage& page = image.pages[k];
    PageTableEntry& row = image.pageTable[k];
    row.recordCount = static_cast<std::uint16_t>(page.recordSizes.size());
    // Covers the record data alone, without the page header and the size words, although both
    // count towards maxBytes.
    row.byteCount = static_cast<std::uint16_t>(page.records.size());
    // The player ignores the page header; it repeats the table row, which helps a reader of dumps.
    putWord(&page.pageHeader[0], row.firstRecord);
    putWord(&page.pageHeader[2], row.recordCount);
    putWord(&page.pageHeader[4], row.byteCount);
  }

  AnimHeader& header = image.header;
  header.largePageCount = static_cast<std::uint16_t>(image.pages.size());
  header.totalRecords = static_cast<std::uint32_t>(records.size());
  header.maxRecordsPerPage = static_cast<std::uint16_t>(largestPage);
  header.videoFrameRates = spec.videoFrameRates ? 1 : 0;
  header.hasWrapDelta = spec.wrap ? 1 : 0;
  header.wrapDeltaValid = spec.wrap ? 1 : 0;
  // The wrap record is included: three frames with wrap give a frame count of 4.
  const auto frameCount = static_cast<std::uint32_t>(records.size());
  if (spec.layout == FileLayout::Older) {
    header.frameCount = 0;
    header.framesPerSecond = 0;
    // The cycling block is free for these values because ranges other than the default were
    // refused above.
    putLong(&image.cycleBlock[0], frameCount);
    putWord(&image.cycleBlock[4], spec.rate);
  } else {
    header.frameCount = frameCount;
    header.framesPerSecond = spec.rate;
    for (std::size_t i = 0; i < cycleRangeCount; ++i) {
      const auto bytes = serializeCycleRange(spec.cycles[i]);
      // Sixteen ranges of 8 bytes fill the 128-byte block exactly.
      std::copy(bytes.begin(), bytes.end(), image.cycleBlock.begin() + 8 * i);
    }
  }
  image.palette = spec.palette;
  return result;
}

AnimLayout layoutAnim(const AnimSpec& spec) {
  const std::vector<Record> records = encodeFrames(spec);
  return layoutRecords(spec, records);
}

std::array<std::uint8_t, animHeaderBytes> serializeHeader(const AnimHeader& header) {
  // Starts zeroed, so the bytes not assigned below, 24, 32 to 63 and 70 to 127, stay 0.
  std::array<std::uint8_t, animHeaderBytes> out{};
  std::memcpy(&out[0], header.fileId.data(), 4);
  putWord(&out[4], header.maxLargePages);
  putWord(&out[6], header.largePageCount);
  putLong(&out[8], header.totalRecords);
  putWord(&out[12], header.maxRecordsPerPage);
  putWord(&out[14], header.pageTableOffset);
  std::memcpy(&out[16], header.contentType.data(), 4);
  putWord(&out[20], header.width);
  putWord(&out[22], header.height);
  out[25] = header.videoFrameRates;
  out[26] = static_cast<std::uint8_t>(header.hasWrapDelta);
  out[27] = header.wrapDeltaValid;
  out[28] = header.checkByte28;
  out[29] = header.checkByte29;
  out[30] = header.checkByte30;
  out[31] = header.checkByte31;
  putLong(&out[64], header.frameCount);
  putWord(&out[68], header.framesPerSecond);
  return out;
}

std::array<std::uint8_t, 8> serializeCycleRange(const CycleRange& range) {
  std::array<std::uint8_t, 8> out{};
  putWord(&out[0], static_cast<std::uint16_t>(range.accumulator));
  putWord(&out[2], range.rate);
  putWord(&out[4], range.flags);
  out[6] = range.low;
  out[7] = range.high;
  return out;
}

std::vector<std::uint8_t> serializeAnim(const AnimImage& image) {
  // The zeroed front part ends where the page table does: 1280 + 256 rows of 6 bytes = 2816.
  std::vector<std::uint8_t> out(firstPageOffset, 0);
  const auto header = serializeHeader(image.header);
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(image.cycleBlock.begin(), image.cycleBlock.end(), out.begin() + cycleBlockOffset);
  std::copy(image.palette.begin(), image.palette.end(), out.begin() + paletteOffset);
  for (std::size_t k = 0; k < pageTableRows; ++k) {
    std::uint8_t* row = out.data() + pageTableOffsetBytes + 6 * k;
    putWord(row, image.pageTable[k].firstRecord);
    putWord(row + 2, image.pageTable[k].recordCount);
    putWord(row + 4, image.pageTable[k].byteCount);
  }
  // Each page starts on its 64 KB boundary; the gap after a page is zeros, and the file ends
  // with the last page's data.
  for (std::size_t k = 0; k < image.pages.size(); ++k) {
    const LargePage& page = image.pages[k];
    // Pads up to the page's start, so page 1 begins at 2816 + 65536 = 68352. Resizing can also
    // shrink, so a page in a hand-made image must not exceed 65536 bytes with its header and
    // sizes, or its tail is cut off here; layoutRecords stays within 65520.
    out.resize(firstPageOffset + largePageStride * k, 0);
    out.insert(out.end(), page.pageHeader.begin(), page.pageHeader.end());
    for (std::uint16_t size : page.recordSizes) appendWord(out, size);
    out.insert(out.end(), page.records.begin(), page.records.end());
  }
  return out;
}

std::vector<std::uint8_t> buildAnim(const AnimSpec& spec) {
  return buildAnim(spec, encodeFrames(spec));
}

std::vector<std::uint8_t> buildAnim(const AnimSpec& spec, std::span<const Record> records) {
  const AnimLayout layout = layoutRecords(spec, records);
  if (layout.status != AnimWriteStatus::Ok) {
    std::fprintf(stderr, "buildAnim: %s\n", describe(layout.status));
    std::abort();
  }
  return serializeAnim(layout.image);
}

bool writeAnimFile(const std::filesystem::path& path, const AnimSpec& spec) {
  // The bytes are built before the file is touched, so a spec that cannot be laid out aborts
  // without writing to the path.
  return writeFileBytes(path, buildAnim(spec));
}

}  // namespace formats
