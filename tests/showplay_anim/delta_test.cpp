/*
 * Feeds hand-built delta streams to decodeDelta and compares the returned status, the end offset
 * and the whole frame with a table of expected results. Small builders assemble the operation
 * bytes, cases() joins them into streams, and one test runs each stream on a fresh frame. The
 * frame starts out filled with a background value and lies between guard bytes, so pixels changed
 * by mistake and writes just outside the frame both show. The table goes from plain decoding to
 * the frame's end and then to streams that stop too early.
 */
#include "showplay/anim/delta.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace showplay {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A new case must not write 0x5A: such a pixel would look the same whether or not the decoder
// wrote it. The values in the table are 0 to 9 and 0x80.
constexpr std::uint8_t background = 0x5A;
constexpr std::uint8_t guard = 0xEE;
constexpr std::size_t guardBytes = 64;

struct Write {
  std::size_t offset;
  Bytes bytes;
};

struct Case {
  std::string name;
  Bytes stream;
  DeltaStatus status;
  // Where the destination stands when decoding stops. An operation that passes the frame is
  // counted in full, so a copy of 5 at 63999 gives 64004. One cut short by the end of the data is
  // not counted, so a run lacking its count after a skip of 2 gives 2.
  std::uint32_t endOffset;
  std::vector<Write> writes;  // every pixel not named here keeps the background
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The word goes low byte first: 0xC005 becomes 80 05 C0. Its top bits pick the operation: 0 a
// skip, 10 a copy, 11 a run.
Bytes longOp(std::uint16_t word) { return {0x80, std::uint8_t(word & 0xFF), std::uint8_t(word >> 8)}; }
// n must be 1 to 0x7FFF: a skip of 0 would be the same three bytes as endOp, and 0x8000 would read
// as a copy of 0.
Bytes longSkip(std::uint16_t n) { return longOp(n); }
// Gives the operation alone; the caller appends the n bytes to copy. n must not exceed 0x3FFF,
// since 0x4000 would make the word 0xC000, a run.
Bytes longCopyOp(std::uint16_t n) { return longOp(std::uint16_t(0x8000 + n)); }
// A count of 0x4000 would wrap the word to 0, the end marker.
Bytes longRun(std::uint16_t n, std::uint8_t v) { return cat({longOp(std::uint16_t(0xC000 + n)), {v}}); }
const Bytes endOp = {0x80, 0x00, 0x00};
// 63999 = 32767 + 31232: the destination just before the last pixel.
const Bytes toLastPixel = cat({longSkip(0x7FFF), longSkip(31232)});
const Bytes toFrameEnd = cat({longSkip(0x7FFF), longSkip(31233)});

Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

std::vector<Case> cases() {
  // A run's 14-bit count stops at 16383, so it takes four runs to cover 64000 pixels.
  const Bytes wholeFrameRuns = cat({longRun(16000, 7), longRun(16000, 7), longRun(16000, 7),
                                    longRun(16000, 7), endOp});
  return {
      {"end alone", endOp, DeltaStatus::Ended, 0, {}},
      {"copy, skip, run", cat({{0x03, 1, 2, 3}, {0x82}, {0x00, 4, 9}, endOp}), DeltaStatus::Ended, 9,
       {{0, {1, 2, 3}}, {5, filled(4, 9)}}},
      {"two long skips pass the frame", cat({longSkip(0x7FFF), longSkip(0x7FFF), endOp}),
       DeltaStatus::PastFrameEnd, 65534, {}},
      {"four long runs fill the frame", wholeFrameRuns, DeltaStatus::Ended, 64000,
       {{0, filled(64000, 7)}}},
      {"long copy of 0", cat({longCopyOp(0), endOp}), DeltaStatus::Ended, 0, {}},
      {"long run of 0", cat({longRun(0, 3), endOp}), DeltaStatus::Ended, 0, {}},
      {"short run of 0", cat({{0x00, 0, 3}, endOp}), DeltaStatus::Ended, 0, {}},
      {"longest short skip and copy", cat({{0xFF}, {0x7F}, filled(127, 4), endOp}),
       DeltaStatus::Ended, 254, {{127, filled(127, 4)}}},
      {"longest short run", cat({{0x00, 0xFF, 6}, endOp}), DeltaStatus::Ended, 255,
       {{0, filled(255, 6)}}},
      {"long skip then long copy", cat({longSkip(1000), longCopyOp(3), {7, 8, 9}, endOp}),
       DeltaStatus::Ended, 1003, {{1000, {7, 8, 9}}}},
      {"long run at an odd offset", cat({{0x81}, longRun(5, 4), endOp}), DeltaStatus::Ended, 6,
       {{1, filled(5, 4)}}},
      {"longest long copy and run", cat({longCopyOp(0x3FFF), filled(0x3FFF, 1), longRun(0x3FFF, 2), endOp}),
       DeltaStatus::Ended, 2 * 0x3FFF, {{0, filled(0x3FFF, 1)}, {0x3FFF, filled(0x3FFF, 2)}}},
      {"bytes after the end are ignored", cat({endOp, {0x01, 5}}), DeltaStatus::Ended, 0, {}},
      // At the end of the frame.
      {"copy ends on the last pixel", cat({toLastPixel, {0x01, 8}, endOp}), DeltaStatus::Ended, 64000,
       {{63999, {8}}}},
      {"skip to the frame end", cat({toFrameEnd, endOp}), DeltaStatus::Ended, 64000, {}},
      {"empty operations at the frame end", cat({toFrameEnd, {0x00, 0, 1}, longCopyOp(0), endOp}),
       DeltaStatus::Ended, 64000, {}},
      {"short copy passes by one", cat({toLastPixel, {0x02, 8, 8}, endOp}), DeltaStatus::PastFrameEnd,
       64001, {}},
      {"short skip passes", cat({toFrameEnd, {0x81}, endOp}), DeltaStatus::PastFrameEnd, 64001, {}},
      {"short run passes", cat({toLastPixel, {0x00, 2, 8}, endOp}), DeltaStatus::PastFrameEnd, 64001, {}},
      {"long run passes", cat({toLastPixel, longRun(300, 8), endOp}), DeltaStatus::PastFrameEnd, 64299, {}},
      {"long skip passes", cat({toFrameEnd, longSkip(1), endOp}), DeltaStatus::PastFrameEnd, 64001, {}},
      {"passing is found before the missing payload", cat({toLastPixel, longCopyOp(5)}),
       DeltaStatus::PastFrameEnd, 64004, {}},
      {"operations before the passing one are applied", cat({{0x01, 3}, toLastPixel, {0x01, 4}, endOp}),
       DeltaStatus::PastFrameEnd, 64001, {{0, {3}}}},
      // Running off the data.
      {"no data", {}, DeltaStatus::RanOffData, 0, {}},
      {"no end operation", {0x01, 5}, DeltaStatus::RanOffData, 1, {{0, {5}}}},
      {"short copy missing bytes", {0x03, 1, 2}, DeltaStatus::RanOffData, 0, {}},
      {"short run missing its count", {0x82, 0x00}, DeltaStatus::RanOffData, 2, {}},
      {"short run missing its value", {0x00, 4}, DeltaStatus::RanOffData, 0, {}},
      {"long operation missing its word", {0x80}, DeltaStatus::RanOffData, 0, {}},
      {"long operation missing half its word", {0x80, 0x00}, DeltaStatus::RanOffData, 0, {}},
      {"long copy missing bytes", cat({longCopyOp(3), {1, 2}}), DeltaStatus::RanOffData, 0, {}},
      {"long run missing its value", longOp(0xC005), DeltaStatus::RanOffData, 0, {}},
      {"end marker taken as copy data", {0x03, 0x80, 0x00, 0x00}, DeltaStatus::RanOffData, 3,
       {{0, {0x80, 0x00, 0x00}}}},
  };
}

TEST(DecodeDelta, Cases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The stream sits in a buffer of exactly its size, so the sanitizer build catches any read
    // past it; the frame sits between guard bytes that must survive.
    const Bytes data = c.stream;
    Bytes memory(guardBytes + frameBytes + guardBytes, guard);
    std::fill_n(memory.begin() + guardBytes, frameBytes, background);
    std::span<std::uint8_t, frameBytes> frame(memory.data() + guardBytes, frameBytes);

    const DeltaResult result = decodeDelta(data, frame);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.endOffset, c.endOffset);
    Bytes expected(frameBytes, background);
    for (const Write& w : c.writes) std::copy(w.bytes.begin(), w.bytes.end(), expected.begin() + w.offset);
    // Stops at the first wrong pixel, so a shifted picture gives one message and not thousands.
    // Index 321 would be reported as x 1 y 1.
    for (std::size_t i = 0; i < frameBytes; ++i) {
      if (frame[i] != expected[i]) {
        ADD_FAILURE() << "first difference at x " << i % 320 << " y " << i / 320 << ": got "
                      << int(frame[i]) << ", expected " << int(expected[i]);
        break;
      }
    }
    // ASSERT leaves the whole test, so the cases after one that damages the guard are not run,
    // while the EXPECT checks above let the loop go on.
    for (std::size_t i = 0; i < guardBytes; ++i) {
      ASSERT_EQ(memory[i], guard) << "write before the frame";
      ASSERT_EQ(memory[guardBytes + frameBytes + i], guard) << "write after the frame";
    }
  }
}

}  // namespace
}  // namespace showplay
