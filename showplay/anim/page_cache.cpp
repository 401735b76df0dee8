#include "showplay/anim/page_cache.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "pc/machine.h"
#include "pc/run_state.h"
#include "showplay/anim/delta.h"
#include "showplay/anim/playback.h"
#include "showplay/display/frame_buffer.h"
#include "showplay/dos/fatal.h"
#include "showplay/dos/little_endian.h"
#include "showplay/dos/services.h"

namespace showplay {

namespace {

// A word of the buffer, or 0 past its end: for the diagnostic only.
std::uint16_t wordOrZero(std::span<const std::uint8_t> b, std::size_t at) {
  return at + 1 < b.size() ? le16(b, at) : 0;
}

const PageTableEntry& row(std::uint16_t page) {
  return animFile().pageTable[page];
}

std::uint16_t pageBytes(const PageTableEntry& entry) {
  return static_cast<std::uint16_t>(8 + 2 * entry.recordCount + entry.byteCount);
}

// What a record's own bytes make impossible to draw: a prefix it does not hold, a place past the
// data its page holds, a body of the wrong size or a delta that runs off its data or the frame.
// The file is at fault; the frame step draws nothing more and the foreground ends the show.
bool damagedRecord() {
  playbackState().invalidRecordSeen = true;
  return false;
}

// A record that does not begin with its mark is damaged too, and is reported with what the frame
// step saw of it and of the record before (whose place and sizes recordLocation still holds),
// as the formatted print of standard output gives them.
bool unmarkedRecord(std::uint16_t step, std::span<const std::uint8_t> buffer, std::uint16_t offset,
                    std::uint16_t size) {
  const RecordLocation& before = recordLocation();
  char report[160];
  const int length = std::snprintf(
      report, sizeof report,
      "BadB frame:%d id:%x exN:%d recN:%d bodyN:%d, addrs:%x %x, rec data:%x %x %x\n", step,
      buffer[offset], before.prefixSize, size, before.bodySize, offset, before.bodyOffset,
      wordOrZero(buffer, offset), wordOrZero(buffer, offset + 2u), wordOrZero(buffer, offset + 4u));
  playbackState().invalidRecordReport.assign(
      report, static_cast<std::size_t>(std::clamp(length, 0, int{sizeof report - 1})));
  return damagedRecord();
}

}  // namespace

PageCache& pageCache() {
  return pc::RunState<PageCache>::get();
}

CurrentPage& currentPage() {
  return pc::RunState<CurrentPage>::get();
}

RecordLocation& recordLocation() {
  return pc::RunState<RecordLocation>::get();
}

std::span<std::uint8_t> pageBuffer(std::uint16_t i) {
  return pc::machine().dos().block(pageBuffers().pageBuffers[i]).first(pageBufferBytes);
}

void resetPageCache() {
  PageCache& cache = pageCache();
  cache.slotPage.fill(-1);
  auto buffers = static_cast<std::uint16_t>(pageBuffers().bufferCount);
  std::uint16_t slots = std::min<std::uint16_t>(buffers, animFile().largePageCount);
  cache.slotCount = std::max<std::uint16_t>(slots, 1);
  cache.currentSlot = 0;
  cache.fillSlot = 0;
  cache.readAheadRecord = 0;
  cache.releasedSlot = -1;
  currentPage().count = 0;
}

void forgetCurrentPage() {
  currentPage().page = noPage;
  currentPage().first = noPage;
  currentPage().count = 0;
  recordLocation().record = noPage;
}

bool findSlot(std::int16_t page, std::uint16_t* slot) {
  const PageCache& cache = pageCache();
  std::uint16_t start = slot != nullptr ? static_cast<std::uint16_t>(*slot % cache.slotCount) : 0;
  for (std::uint16_t i = 0; i < cache.slotCount; ++i) {
    std::uint16_t s = static_cast<std::uint16_t>((start + i) % cache.slotCount);
    if (cache.slotPage[s] == page) {
      if (slot != nullptr) *slot = s;
      return true;
    }
  }
  return false;
}

std::uint16_t pageOfRecord(std::uint16_t record) {
  const AnimFile& file = animFile();
  for (std::uint16_t k = 0; k < file.largePageCount; ++k) {
    const PageTableEntry& entry = file.pageTable[k];
    if (entry.firstRecord <= record &&
        record < static_cast<std::uint16_t>(entry.firstRecord + entry.recordCount)) {
      return k;
    }
  }
  programBug("LP6");
}

std::uint16_t recordOfStep(std::uint16_t step) {
  if (step != 0) return static_cast<std::uint16_t>(step - 1);
  const AnimFile& file = animFile();
  return file.header.hasWrapDelta != 0 ? static_cast<std::uint16_t>(file.recordTotal - 1) : 0;
}

void wrapReadAhead() {
  const AnimFile& file = animFile();
  bool wrap = file.header.hasWrapDelta != 0;
  bool wrapValid = wrap && file.header.wrapDeltaValid != 0;
  auto last = static_cast<std::uint16_t>(file.recordTotal - ((wrap && !wrapValid) ? 2 : 1));
  PageCache& cache = pageCache();
  if (cache.readAheadRecord > last) cache.readAheadRecord = wrapValid ? 1 : 0;
}

void readPage(std::uint16_t page, std::span<std::uint8_t> buffer) {
  // The table has 256 rows; page 256 has none. A page too large for its buffer was refused when
  // the file was opened.
  std::uint16_t size = page < pageTableRows ? pageBytes(row(page)) : 0;
  if (page >= pageTableRows || size > buffer.size()) programBug("LP1");
  int handle = animFile().handle;
  dosSeek(handle, static_cast<std::int32_t>(firstPageFileOffset + largePageStride * page), 0);
  takeCriticalError();
  // Every page lay inside the file when it was opened: a page that does not come back whole is
  // the disk's fault, or the file has changed since.
  if (dosRead(handle, buffer.first(size)) != size)
    fatalWithPath("Disk error while reading file", animFile().dosPath);
}

void fillAhead() {
  PageCache& cache = pageCache();
  const AnimFile& file = animFile();
  if (!findSlot(-1, &cache.fillSlot) && cache.releasedSlot == -1) return;

  std::uint16_t page = pageOfRecord(cache.readAheadRecord);
  int passes = 0;
  while (findSlot(static_cast<std::int16_t>(page))) {
    cache.readAheadRecord =
        static_cast<std::uint16_t>(row(page).firstRecord + row(page).recordCount);
    wrapReadAhead();
    page = pageOfRecord(cache.readAheadRecord);
    if (++passes > file.largePageCount) return;  // every page needed is resident
  }

  if (cache.slotPage[cache.fillSlot] != -1) {
    // Take the released slot as one unit against the frame step, which may release another.
    pc::Machine& m = pc::machine();
    bool enabled = m.interruptsEnabled();
    m.disableInterrupts();
    std::int16_t released = cache.releasedSlot;
    if (released >= 0) {
      cache.slotPage[static_cast<std::size_t>(released)] = -1;
      cache.fillSlot = static_cast<std::uint16_t>(released);
      cache.releasedSlot = -1;
    }
    m.restoreInterrupts(enabled);
    if (released < 0) return;
  }

  readPage(page, pageBuffer(cache.fillSlot));
  cache.readAheadRecord = static_cast<std::uint16_t>(row(page).firstRecord + row(page).recordCount);
  wrapReadAhead();
  cache.slotPage[cache.fillSlot] =
      static_cast<std::int16_t>(page);  // now the frame step may use it
}

void makePageCurrent(std::uint16_t page) {
  const PageCache& cache = pageCache();
  if (cache.slotPage[cache.currentSlot] != static_cast<std::int16_t>(page)) {
    char code[8];
    std::snprintf(code, sizeof code, "buf%d%d", cache.currentSlot / 10 % 10,
                  cache.currentSlot % 10);
    programBug(code);
  }
  CurrentPage& current = currentPage();
  current.buffer = pageBuffer(cache.currentSlot);
  current.first = row(page).firstRecord;
  current.count = row(page).recordCount;
  current.dataStart = static_cast<std::uint16_t>(8 + 2 * current.count);
  for (std::uint16_t i = 0; i < current.count; ++i)
    current.sizeTable[i] = le16(current.buffer, 8u + 2u * i);
  current.page = page;
}

bool locateFrame(std::uint16_t step) {
  std::uint16_t record = recordOfStep(step);
  CurrentPage& current = currentPage();
  if (current.count == 0 || record < current.first || record - current.first >= current.count) {
    if (record >= animFile().recordTotal) programBug("LP7");
    makePageCurrent(pageOfRecord(record));
  }
  std::uint16_t index = static_cast<std::uint16_t>(record - current.first);
  std::uint32_t offset = current.dataStart;
  for (std::uint16_t i = 0; i < index; ++i) offset += current.sizeTable[i];
  std::uint16_t size = current.sizeTable[index];
  // The record must lie inside what was read of its page.
  if (offset + size > pageBytes(row(current.page))) return damagedRecord();
  auto recordOffset = static_cast<std::uint16_t>(offset);

  std::uint16_t prefix = 0;
  if (size != 0) {
    std::span<const std::uint8_t> b = current.buffer;
    if (b[recordOffset] != 'B') return unmarkedRecord(step, b, recordOffset, size);
    if (size < 2) return damagedRecord();
    if (b[recordOffset + 1u] == 0) {
      prefix = 2;
    } else {
      if (size < 4) return damagedRecord();
      std::uint32_t extra = le16(b, recordOffset + 2u);
      std::uint32_t padded = ((extra + 1) & ~1u) + 4;
      if (padded > size) return damagedRecord();
      prefix = static_cast<std::uint16_t>(padded);
    }
  }
  RecordLocation& location = recordLocation();
  location.record = record;
  location.recordOffset = recordOffset;
  location.recordSize = size;
  location.prefixSize = prefix;
  location.bodyOffset = static_cast<std::uint16_t>(recordOffset + prefix);
  location.bodySize = static_cast<std::uint16_t>(size - prefix);
  return true;
}

bool applyRecord(std::span<std::uint8_t> destination) {
  const RecordLocation& location = recordLocation();
  if (location.bodySize == 0) return true;
  if (location.bodySize < 2) return damagedRecord();
  std::span<const std::uint8_t> body =
      currentPage().buffer.subspan(location.bodyOffset, location.bodySize);
  std::uint16_t deltaType = le16(body, 0);
  std::span<const std::uint8_t> data = body.subspan(2);
  if (deltaType == 0) {
    if (data.size() != frameBytes) return damagedRecord();
    farCopy(data, 0, destination, 0, frameBytes);
  } else if (deltaType == 1) {
    if (data.empty()) return true;
    if (data.size() < 3 || data[data.size() - 3] != 0x80 || data[data.size() - 2] != 0 ||
        data[data.size() - 1] != 0) {
      return damagedRecord();
    }
    DeltaResult result = decodeDelta(data, destination.first<frameBytes>());
    // Past the frame's end, or the last three bytes are the end mark yet the stream does not end
    // there.
    if (result.status == DeltaStatus::PastFrameEnd || result.status == DeltaStatus::RanOffData) {
      return damagedRecord();
    }
  } else {
    playbackState().unknownDeltaSeen = true;
  }
  return true;
}

}  // namespace showplay
