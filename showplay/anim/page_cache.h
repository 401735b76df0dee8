#pragma once
// The page buffers with their slots, the read-ahead of large pages, the lookup of a frame's
// record, and drawing a record.
//
// The foreground reads pages into empty slots (fillAhead); the frame step, inside the timer
// interrupt, finds its page in a slot, locates the record and draws it. They share nothing but
// single 16-bit words (slotPage, releasedSlot) and one short hand-over that runs with
// interrupts off.
#include <array>
#include <cstdint>
#include <span>

#include "showplay/anim/anim_file.h"

namespace showplay {

inline constexpr std::uint16_t noPage = 0xFFFF;

struct PageCache {
  std::uint16_t slotCount = 1;                          // slot i uses page buffer i
  std::array<std::int16_t, maxPageBuffers> slotPage{};  // -1: empty, or being filled
  std::uint16_t fillSlot = 0;
  std::int16_t releasedSlot = -1;
  std::uint16_t readAheadRecord = 0;
  std::uint16_t currentSlot = 0;  // where the frame step last found its page
};

struct CurrentPage {
  std::uint16_t page = noPage;
  std::span<const std::uint8_t> buffer;
  std::uint16_t first = noPage;
  std::uint16_t count = 0;
  std::uint16_t dataStart = 0;
  std::array<std::uint16_t, 256> sizeTable{};
};

struct RecordLocation {
  std::uint16_t record = noPage;
  std::uint16_t recordOffset = 0;
  std::uint16_t recordSize = 0;
  std::uint16_t prefixSize = 0;
  std::uint16_t bodyOffset = 0;
  std::uint16_t bodySize = 0;
};

PageCache& pageCache();
CurrentPage& currentPage();
RecordLocation& recordLocation();

// The bytes of page buffer i.
std::span<std::uint8_t> pageBuffer(std::uint16_t i);

// Playback start: every slot empty, slotCount = min(bufferCount, largePageCount) but at least 1.
void resetPageCache();
// Nothing is current: the next lookup reloads the page.
void forgetCurrentPage();

bool findSlot(std::int16_t page, std::uint16_t* slot = nullptr);
std::uint16_t pageOfRecord(std::uint16_t record);
std::uint16_t recordOfStep(std::uint16_t step);
void wrapReadAhead();
void readPage(std::uint16_t page, std::span<std::uint8_t> buffer);
void fillAhead();
void makePageCurrent(std::uint16_t page);
// Each answers false for a record its own bytes make impossible to locate or draw; the flag
// invalidRecordSeen is then set (an unknown delta type only sets unknownDeltaSeen).
bool locateFrame(std::uint16_t step);
bool applyRecord(std::span<std::uint8_t> destination);

}  // namespace showplay
