#include "showplay/anim/anim_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/run_state.h"
#include "showplay/anim/page_cache.h"
#include "showplay/anim/playback.h"
#include "showplay/display/cycling.h"
#include "showplay/display/palette.h"
#include "showplay/dos/little_endian.h"
#include "showplay/dos/services.h"

namespace showplay {

namespace {

bool readExactly(int handle, std::span<std::uint8_t> buffer) {
  return dosRead(handle, buffer) == static_cast<int>(buffer.size());
}

[[noreturn]] void diskError() {
  fatalWithPath("Disk error while reading file", animFile().dosPath);
}

}  // namespace

AnimFile& animFile() {
  return pc::RunState<AnimFile>::get();
}

AnimHeader parseAnimHeader(std::span<const std::uint8_t, 128> b) {
  AnimHeader h;
  std::copy_n(b.begin(), 4, h.fileId.begin());
  h.maxLargePages = le16(b, 4);
  h.largePageCount = le16(b, 6);
  h.totalRecords = le32(b, 8);
  h.maxRecordsPerPage = le16(b, 12);
  h.pageTableOffset = le16(b, 14);
  std::copy_n(b.begin() + 16, 4, h.contentType.begin());
  h.width = le16(b, 20);
  h.height = le16(b, 22);
  h.videoFrameRates = b[25];
  h.hasWrapDelta = static_cast<std::int8_t>(b[26]);
  h.wrapDeltaValid = b[27];
  h.checkByte28 = b[28];
  h.checkByte29 = b[29];
  h.checkByte30 = b[30];
  h.checkByte31 = b[31];
  h.frameCount = le32(b, 64);
  h.framesPerSecond = le16(b, 68);
  return h;
}

std::array<PageTableEntry, pageTableRows> parsePageTable(std::span<const std::uint8_t, 1536> b) {
  std::array<PageTableEntry, pageTableRows> table{};
  for (std::size_t k = 0; k < pageTableRows; ++k) {
    table[k] = {le16(b, k * 6), le16(b, k * 6 + 2), le16(b, k * 6 + 4)};
  }
  return table;
}

std::uint16_t convertVideoFrameRate(std::uint16_t rate) {
  std::uint32_t q = (static_cast<std::uint32_t>(rate) * 70 + 9) / 18;
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(q, 16384) & ~0xFFu);
}

std::uint16_t framesToPlayOf(const AnimHeader& header) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(header.frameCount) -
                                    header.hasWrapDelta);
}

AnimValidation validateAnimation(const AnimHeader& h,
                                 const std::array<PageTableEntry, pageTableRows>& table,
                                 std::uint32_t fileLength) {
  using V = AnimValidation;
  if (std::memcmp(h.fileId.data(), "LPF ", 4) != 0) return V::BadFileId;
  if (std::memcmp(h.contentType.data(), "ANIM", 4) != 0) return V::BadContentType;
  if (h.maxLargePages != 256) return V::BadMaxLargePages;
  if ((h.totalRecords >> 16) != 0) return V::TooManyRecords;
  if (h.maxRecordsPerPage > 256) return V::BadMaxRecordsPerPage;
  if (h.pageTableOffset != pageTableFileOffset) return V::BadPageTableOffset;
  if (h.width != 320) return V::BadWidth;
  if (h.height != 200) return V::BadHeight;
  if (h.checkByte29 > 1) return V::BadCheckByte29;
  if (h.checkByte31 != 1) return V::BadCheckByte31;
  if (h.checkByte30 != 0) return V::BadCheckByte30;
  if (h.checkByte28 != 0) return V::BadCheckByte28;
  // The table has 256 rows; a larger count would send the row checks and every later page
  // lookup past it.
  if (h.largePageCount > pageTableRows) return V::TooManyLargePages;
  for (std::size_t k = 0; k < h.largePageCount; ++k) {
    const PageTableEntry& row = table[k];
    if (row.recordCount > 256) return V::BadRecordCount;
    if (row.byteCount > pageBufferBytes) return V::BadByteCount;
    // A page is read whole into one buffer; one that cannot be held cannot be played.
    if (8u + 2u * row.recordCount + row.byteCount > pageBufferBytes) return V::PageTooLarge;
  }
  // What playback reaches: records 0 to framesToPlay - 1, the wrap delta (the last record), and
  // record 1 where the read-ahead starts again after a wrap delta. Each must lie in a row, and
  // each row's page in the file; otherwise a lookup would find no page, or a page read would come
  // back short, long after the file was opened.
  const auto recordTotal = static_cast<std::uint16_t>(h.totalRecords);
  if (recordTotal < (h.hasWrapDelta != 0 ? 2u : 1u)) return V::TooFewRecords;
  if (framesToPlayOf(h) > recordTotal) return V::TooFewRecords;
  std::vector<bool> held(recordTotal, false);
  for (std::size_t k = 0; k < h.largePageCount; ++k) {
    const PageTableEntry& row = table[k];
    std::uint64_t pageEnd = firstPageFileOffset + std::uint64_t{largePageStride} * k + 8u +
                            2u * row.recordCount + row.byteCount;
    if (std::uint32_t{row.firstRecord} + row.recordCount > recordTotal) return V::RecordsOutOfRange;
    if (pageEnd > fileLength) return V::PagePastFileEnd;
    std::fill_n(held.begin() + row.firstRecord, row.recordCount, true);
  }
  if (std::find(held.begin(), held.end(), false) != held.end()) return V::RecordWithoutPage;
  return V::Valid;
}

int openAnimation(const DosPath& dosPath) {
  stopCycling();

  char path[82];
  std::snprintf(path, sizeof path, "%s.%.3s", dosPath.baseName.c_str(), dosPath.extension.c_str());
  AnimFile& file = animFile();
  file.dosPath = dosPath;
  // Read only: the player never writes to the file, and a file the user may not write (a
  // read-only file, a read-only disk) is still a good animation.
  file.handle = dosOpen(path, 0);
  if (file.handle == -1) return 1;

  std::array<std::uint8_t, 128> headerBytes{};
  auto& ranges = currentCycleRanges();
  std::array<std::uint8_t, 128> cycleBytes{};
  if (dosSeek(file.handle, 0, 0) == -1 || !readExactly(file.handle, headerBytes) ||
      !readExactly(file.handle, cycleBytes)) {
    diskError();
  }
  const bool olderLayout = le32(headerBytes, 64) == 0;
  if (olderLayout) {
    // The older layout keeps the frame count and the rate at the front of the cycling block,
    // and has no colour cycling.
    std::copy_n(cycleBytes.begin(), 6, headerBytes.begin() + 64);
    cycleBytes.fill(0);
  }
  file.header = parseAnimHeader(headerBytes);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    ranges[i] = parseCycleRange(std::span<const std::uint8_t, 8>(cycleBytes.data() + i * 8, 8));
    if (!olderLayout && file.header.videoFrameRates != 0) {
      ranges[i].rate = convertVideoFrameRate(ranges[i].rate);
    }
  }

  if (dosSeek(file.handle, 256, 0) == -1 ||
      !readExactly(file.handle, paletteBytes(showPalette()))) {
    diskError();
  }
  playbackState().paletteShown = false;

  std::array<std::uint8_t, 1536> tableBytes{};
  if (!readExactly(file.handle, tableBytes)) diskError();
  file.pageTable = parsePageTable(tableBytes);
  std::int32_t fileLength = dosSeek(file.handle, 0, 2);
  if (fileLength == -1) diskError();

  if (validateAnimation(file.header, file.pageTable, static_cast<std::uint32_t>(fileLength)) !=
      AnimValidation::Valid) {
    dosClose(file.handle);
    file.handle = -1;
    fatalWithPath("Invalid anim file", file.dosPath);
  }

  file.largePageCount = file.header.largePageCount;
  file.recordTotal = static_cast<std::uint16_t>(file.header.totalRecords);
  file.framesToPlay = framesToPlayOf(file.header);
  setFrameRate(file.header.framesPerSecond);
  forgetCurrentPage();
  return 0;
}

}  // namespace showplay
