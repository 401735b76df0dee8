/*
 * Keeps the arena as a list of blocks in address order over one byte buffer and hands them out
 * first fit. A block goes by the segment just after its one-paragraph header. Allocation splits a
 * free block and freeing joins it with free neighbours, so blocks and headers together still cover
 * the whole arena.
 */
#include "pc/dos_memory.h"

#include <algorithm>

namespace pc {

DosArena::DosArena(std::uint32_t freeParagraphs) {
  std::uint32_t paragraphs = std::min(freeParagraphs, kMaxFreeParagraphs);
  std::uint32_t total = paragraphs + 1;  // the first header
  // The arena ends at A000h when it fits above 0700h: 9000h free paragraphs make a total of 9001h,
  // a base of 0FFFh and a first block at 1000h. A larger arena starts at 0700h and runs past
  // A000h.
  std::uint32_t base = kTopSegment > kLowestSegment + total ? kTopSegment - total : kLowestSegment;
  baseSegment_ = static_cast<std::uint16_t>(base);
  bytes_.assign(static_cast<std::size_t>(total) * 16, 0);
  blocks_.push_back({static_cast<std::uint16_t>(base + 1), paragraphs, false});
}

std::size_t DosArena::offsetOf(std::uint16_t segment) const {
  return static_cast<std::size_t>(segment - baseSegment_) * 16;
}

std::uint16_t DosArena::largestFree() const {
  std::uint32_t largest = 0;
  for (const Block& b : blocks_) {
    if (!b.used) largest = std::max(largest, b.paragraphs);
  }
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, 0xFFFF));
}

ArenaAnswer DosArena::allocate(std::uint16_t paragraphs) {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    Block& b = blocks_[i];
    if (b.used || b.paragraphs < paragraphs) continue;
    std::uint32_t rest = b.paragraphs - paragraphs;
    b.used = true;
    if (rest > 0) {
      // The rest keeps one paragraph for its own header.
      b.paragraphs = paragraphs;
      // Asking 10h of a 100h-paragraph block at 1000h leaves a tail at 1011h with EFh paragraphs.
      Block tail{static_cast<std::uint16_t>(b.segment + paragraphs + 1), rest - 1, false};
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
    }
    // Indexed anew, since the insert may have moved the elements and left b dangling.
    std::span<std::uint8_t> bytes = block(blocks_[i].segment);
    std::fill(bytes.begin(), bytes.end(), 0);
    return {blocks_[i].segment, 0};
  }
  return {largestFree(), 8};
}

ArenaAnswer DosArena::free(std::uint16_t segment) {
  auto it = std::find_if(blocks_.begin(), blocks_.end(),
                         [segment](const Block& b) { return b.segment == segment; });
  if (it == blocks_.end() || !it->used) return {0, 9};
  it->used = false;
  auto next = it + 1;
  if (next != blocks_.end() && !next->used) {
    // The extra paragraph is the absorbed block's header. Merging forward first keeps `it` valid,
    // as erase invalidates only from the erased element on.
    it->paragraphs += next->paragraphs + 1;
    blocks_.erase(next);
  }
  if (it != blocks_.begin()) {
    auto previous = it - 1;
    if (!previous->used) {
      previous->paragraphs += it->paragraphs + 1;
      blocks_.erase(it);
    }
  }
  return {0, 0};
}

std::span<std::uint8_t> DosArena::block(std::uint16_t segment) {
  for (const Block& b : blocks_) {
    if (b.segment == segment && b.used) {
      return std::span<std::uint8_t>(bytes_).subspan(offsetOf(segment),
                                                     static_cast<std::size_t>(b.paragraphs) * 16);
    }
  }
  return {};
}

}  // namespace pc
