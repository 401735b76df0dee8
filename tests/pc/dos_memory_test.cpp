// DOS memory: first-fit blocks with a header paragraph each, merging when freed.
#include <gtest/gtest.h>

#include "pc/machine.h"

namespace pc {
namespace {

TEST(DosMemory, AllocatesUntilRefusedThenFreedBlocksMerge) {
  DosArena arena(4096);  // 64 KB free
  ArenaAnswer tooBig = arena.allocate(4097);
  EXPECT_EQ(tooBig.error, 8);
  EXPECT_EQ(tooBig.value, 4096);  // the largest block there is
  std::vector<std::uint16_t> segments;
  for (int i = 0; i < 4; ++i) {
    ArenaAnswer a = arena.allocate(1000);
    ASSERT_EQ(a.error, 0) << i;
    segments.push_back(a.value);
  }
  // Each block is preceded by its header, and the arena ends at the top of conventional memory.
  EXPECT_EQ(segments[0], DosArena::kTopSegment - 4096);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(segments[i], segments[i - 1] + 1001);
  EXPECT_EQ(arena.largestFree(), 4096 - 4 * 1001);
  EXPECT_EQ(arena.allocate(93).error, 8);

  EXPECT_EQ(arena.free(segments[1]).error, 0);
  EXPECT_EQ(arena.free(segments[1]).error, 9);      // already free
  EXPECT_EQ(arena.free(segments[1] + 1).error, 9);  // not a block
  EXPECT_EQ(arena.free(0).error, 9);
  EXPECT_EQ(arena.largestFree(), 1000);
  EXPECT_EQ(arena.free(segments[2]).error, 0);
  EXPECT_EQ(arena.largestFree(), 2001);  // merged with its free neighbour and its header

  // First fit: the merged hole, not the free space after the last block.
  ArenaAnswer refill = arena.allocate(10);
  EXPECT_EQ(refill.value, segments[1]);
  EXPECT_EQ(arena.free(refill.value).error, 0);
  EXPECT_EQ(arena.free(segments[0]).error, 0);
  EXPECT_EQ(arena.free(segments[3]).error, 0);
  EXPECT_EQ(arena.largestFree(), 4096);
}

TEST(DosMemory, BlocksAreZeroFilledAndSizedToTheBlock) {
  DosArena arena(100);
  std::uint16_t first = arena.allocate(2).value;
  std::span<std::uint8_t> bytes = arena.block(first);
  ASSERT_EQ(bytes.size(), 32u);
  std::fill(bytes.begin(), bytes.end(), 0xAB);
  arena.free(first);
  EXPECT_TRUE(arena.block(first).empty());
  std::uint16_t again = arena.allocate(3).value;
  ASSERT_EQ(again, first);
  std::span<std::uint8_t> fresh = arena.block(again);
  ASSERT_EQ(fresh.size(), 48u);
  EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(arena.block(0).empty());
  EXPECT_TRUE(arena.block(static_cast<std::uint16_t>(again + 1)).empty());
}

TEST(DosMemory, DefaultMemoryHoldsNinePageBuffers) {
  Machine m;
  Dos& dos = m.dos();
  int held = 0;
  for (; held < 10; ++held) {
    DosResult r = dos.allocate(65520 / 16);
    if (r.carry()) {
      EXPECT_EQ(r.error, 8);
      EXPECT_EQ(r.value, 600 * 64 - 9 * 4096);
      break;
    }
    EXPECT_EQ(dos.block(r.value).size(), 65520u);
  }
  EXPECT_EQ(held, 9);
  EXPECT_EQ(dos.free(0).error, 9);
}

TEST(DosMemory, SizeIsSettable) {
  MachineConfig config;
  config.dos.memoryKilobytes = 100;
  Machine m(config);
  EXPECT_EQ(m.dos().allocate(0xFFFF).value, 6400);
}

}  // namespace
}  // namespace pc
