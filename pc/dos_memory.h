#pragma once
// DOS memory: a paragraph-granular arena below the display memory, handed out as DOS does
// (INT 21h AH=48h and 49h). Each block is preceded by a one-paragraph arena header, as in DOS,
// so the arena's whole size is the free memory plus one paragraph per block.
#include <cstdint>
#include <span>
#include <vector>

namespace pc {

struct ArenaAnswer {
  std::uint16_t value = 0;  // the block's segment, or the largest free block in paragraphs
  std::uint16_t error = 0;  // 0, 8 (insufficient memory) or 9 (invalid block)
};

class DosArena {
 public:
  static constexpr std::uint16_t kTopSegment = 0xA000;  // the end of conventional memory
  // Below this sit the vector table, BIOS and DOS data, DOS itself and the program's image.
  static constexpr std::uint16_t kLowestSegment = 0x0700;
  static constexpr std::uint32_t kMaxFreeParagraphs =
      0xF000;  // the arena's end still fits a segment

  // `freeParagraphs` is the largest block a program can get at first (clamped to the maximum).
  explicit DosArena(std::uint32_t freeParagraphs);

  // AH=48h: the first free block large enough, zero-filled; on failure error 8 and the largest
  // free block.
  ArenaAnswer allocate(std::uint16_t paragraphs);
  // AH=49h: frees a block; neighbouring free blocks merge. Error 9 for a segment that is not an
  // allocated block.
  ArenaAnswer free(std::uint16_t segment);

  // The bytes of an allocated block, sized to it; empty for any other segment.
  std::span<std::uint8_t> block(std::uint16_t segment);

  std::uint16_t largestFree() const;
  std::uint16_t firstSegment() const { return blocks_.front().segment; }

 private:
  struct Block {
    std::uint16_t segment;  // first paragraph after the header
    std::uint32_t paragraphs;
    bool used;
  };
  std::size_t offsetOf(std::uint16_t segment) const;

  std::vector<Block> blocks_;  // in address order, covering the arena
  std::vector<std::uint8_t> bytes_;
  std::uint16_t baseSegment_ = 0;  // the first header
};

}  // namespace pc
