/*
 * Checks the animation writer by reading its bytes back at fixed offsets rather than through its
 * own types. parse follows the page table to cut a built file into records, and draw replays them
 * in order onto one screen, because a delta only has meaning over the image before it. The limit
 * tests hand ready-made records to layoutRecords, which reaches the format's bounds without
 * building thousands of frames. The patch test changes a laid-out image between layoutAnim and
 * serializeAnim, so a single field can be made inconsistent with the rest of the file.
 */
#include "formats/anim_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "showplay/anim/delta.h"

namespace formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first: the bytes 00 05 read as 0x0500 = 1280. The checked at() makes a file that is too
// short throw, which fails the test, instead of reading past its end.
unsigned word(const Bytes& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8);
}
// The low word comes first: 0x10002 is stored as 02 00 01 00, read as the words 2 and 1.
unsigned long dword(const Bytes& b, std::size_t at) {
  return word(b, at) | (static_cast<unsigned long>(word(b, at + 2)) << 16);
}
// The iterators are not range-checked, so b must hold at least at + 4 bytes.
std::string text4(const Bytes& b, std::size_t at) {
  return std::string(b.begin() + at, b.begin() + at + 4);
}

// A reading of the file written from the layout alone, independent of the writer's structures.
struct Row {
  // byteCount covers the record data alone, not the 8 bytes at the page start nor the table of
  // record sizes.
  unsigned firstRecord, recordCount, byteCount;
};

// Records are flattened across pages, so an index here is the record's number in the whole file as
// long as the rows cover consecutive runs.
struct Parsed {
  std::vector<Row> rows;       // the first largePageCount rows
  std::vector<Bytes> records;  // every record of every page, in page order
};

// Uses EXPECT rather than ASSERT because a fatal gtest assertion can only stand in a function that
// returns void.
Parsed parse(const Bytes& file) {
  Parsed parsed;
  const unsigned pages = word(file, 6);
  for (unsigned k = 0; k < pages; ++k) {
    // Rows are 6 bytes apart: row 1 starts at 1286.
    const std::size_t row = 1280 + 6 * k;
    parsed.rows.push_back({word(file, row), word(file, row + 2), word(file, row + 4)});
    const Row& r = parsed.rows.back();
    // The pages begin after room for 256 rows (1280 + 256 * 6 = 2816) and lie 65536 bytes apart
    // however little each one holds, so page 1 starts at 68352.
    const std::size_t page = 2816 + 65536 * std::size_t{k};
    EXPECT_LE(8 + 2 * r.recordCount + r.byteCount, 65520u) << "page " << k;
    // Pages are not required to be filled up to the next one; the last may end the file early.
    EXPECT_LE(page + 8 + 2 * r.recordCount + r.byteCount, file.size()) << "page " << k;
    // Record data starts behind the table of 2-byte sizes. No offsets are stored, so each record
    // is found by adding up the sizes before it.
    std::size_t at = page + 8 + 2 * r.recordCount;
    std::size_t total = 0;
    for (unsigned i = 0; i < r.recordCount; ++i) {
      const unsigned size = word(file, page + 8 + 2 * i);
      parsed.records.emplace_back(file.begin() + at, file.begin() + at + size);
      at += size;
      total += size;
    }
    EXPECT_EQ(total, r.byteCount) << "page " << k;
  }
  return parsed;
}

// Draws a record the way the player does: a full frame is copied, a delta decoded; anything
// else fails the test.
void draw(const Bytes& record, Frame& screen) {
  ASSERT_GE(record.size(), 4u);
  ASSERT_EQ(record[0], 'B');
  // With flags 0 the type follows at once. Otherwise a size word and the extra data come first,
  // the data padded to an even length: for 5 extra bytes, 6 + 4 = 10.
  const std::size_t body = record[1] == 0 ? 2 : ((word(record, 2) + 1) & ~1u) + 4;
  const unsigned type = word(record, body);
  const Bytes data(record.begin() + body + 2, record.end());
  if (type == 0) {
    ASSERT_EQ(data.size(), 64000u);
    std::copy(data.begin(), data.end(), screen.begin());
  } else {
    ASSERT_EQ(type, 1u);
    ASSERT_GE(data.size(), 3u);
    // Nothing may follow the end operation, which is 0x80 with a zero word.
    ASSERT_EQ(Bytes(data.end() - 3, data.end()), (Bytes{0x80, 0, 0}));
    // Decodes in place: pixels the delta skips keep their value, so the screen must already hold
    // the previous image.
    const showplay::DeltaResult result = showplay::decodeDelta(data, screen);
    ASSERT_EQ(result.status, showplay::DeltaStatus::Ended);
  }
}

// Two prefix bytes, a type word of 0 and 320 * 200 pixels make 64004. The type is looked for at
// offset 2, which is right only for records without extra data.
bool isFull(const Bytes& record) {
  return record.size() == 64004 && word(record, 2) == 0;
}

// Frames that change a little from one to the next, as an animation does.
std::vector<Frame> movingBox(std::size_t count) {
  std::vector<Frame> frames(count);
  for (std::size_t k = 0; k < count; ++k) {
    // The alternating background changes almost the whole frame at each step, yet long runs of one
    // value keep the deltas small.
    frames[k].fill(static_cast<std::uint8_t>(k % 2 ? 3 : 4));
    for (std::size_t y = 50; y < 90; ++y) {
      // The modulo keeps the box inside its own row once its right edge passes 320, from frame 39
      // on.
      for (std::size_t x = 10 + 7 * k; x < 50 + 7 * k; ++x) frames[k][320 * y + x % 320] = 200;
    }
    // The last pixel changes at every step, so each delta has to reach the very end of the frame.
    frames[k][63999] = static_cast<std::uint8_t>(k);
  }
  return frames;
}

TEST(AnimWriter, HeaderAndPageTableFollowTheLayout) {
  AnimContent anim;
  anim.frames = movingBox(5);
  setColour(anim.palette, 1, 10, 20, 30);
  anim.rate = 15;
  anim.videoFrameRates = true;
  anim.cycles[3] = {.accumulator = 0, .rate = 4681, .flags = 2, .low = 16, .high = 31};
  anim.wrap = true;
  const Bytes file = buildAnim(anim);

  EXPECT_EQ(text4(file, 0), "LPF ");
  EXPECT_EQ(word(file, 4), 256u);
  EXPECT_EQ(word(file, 6), 1u);    // six small records share one page
  EXPECT_EQ(dword(file, 8), 6ul);  // five frames and the wrap delta
  EXPECT_EQ(word(file, 12), 6u);
  EXPECT_EQ(word(file, 14), 1280u);
  EXPECT_EQ(text4(file, 16), "ANIM");
  EXPECT_EQ(word(file, 20), 320u);
  EXPECT_EQ(word(file, 22), 200u);
  EXPECT_EQ(file[25], 1);  // videoFrameRates
  EXPECT_EQ(file[26], 1);  // hasWrapDelta
  EXPECT_EQ(file[27], 1);  // wrapDeltaValid
  EXPECT_EQ(file[28], 0);
  EXPECT_LE(file[29], 1);
  EXPECT_EQ(file[30], 0);
  EXPECT_EQ(file[31], 1);
  EXPECT_EQ(dword(file, 64), 6ul);  // frameCount, the wrap delta included
  EXPECT_EQ(word(file, 68), 15u);
  // Each cycle takes 8 bytes from offset 128, so cycle 3 starts at 152.
  const std::size_t range = 128 + 8 * 3;
  EXPECT_EQ(word(file, range + 2), 4681u);
  EXPECT_EQ(word(file, range + 4), 2u);
  EXPECT_EQ(file[range + 6], 16);
  EXPECT_EQ(file[range + 7], 31);
  // Palette entries take 4 bytes in the order blue, green, red, zero, so colour 1 is at 260.
  EXPECT_EQ(Bytes(file.begin() + 256 + 4, file.begin() + 256 + 8), (Bytes{30, 20, 10, 0}));

  const Parsed parsed = parse(file);
  ASSERT_EQ(parsed.rows.size(), 1u);
  EXPECT_EQ(parsed.rows[0].firstRecord, 0u);
  EXPECT_EQ(parsed.rows[0].recordCount, 6u);
  // The file ends with the last page's data, without padding to 65536.
  EXPECT_EQ(file.size(), 2816 + 8 + 2 * 6 + parsed.rows[0].byteCount);
}

TEST(AnimWriter, RecordsReplayTheFramesAndTheWrapDeltaReturnsToTheFirst) {
  for (FrameCoding coding : {FrameCoding::Auto, FrameCoding::Full, FrameCoding::Delta}) {
    SCOPED_TRACE(static_cast<int>(coding));
    AnimContent anim{.frames = movingBox(6), .wrap = true, .coding = coding};
    const Parsed parsed = parse(buildAnim(anim));
    ASSERT_EQ(parsed.records.size(), 7u);
    // Even with Delta coding the first record is a full frame, since there is no earlier image to
    // build on.
    EXPECT_TRUE(isFull(parsed.records[0]));
    for (std::size_t r = 1; r < 7; ++r)
      EXPECT_EQ(isFull(parsed.records[r]), coding == FrameCoding::Full) << r;

    auto screen = std::make_unique<Frame>();
    screen->fill(77);  // whatever was on the screen before
    for (std::size_t r = 0; r < 6; ++r) {
      draw(parsed.records[r], *screen);
      ASSERT_EQ(*screen, anim.frames[r]) << "record " << r;
    }
    // The screen still shows frame 5 here, which is the image the wrap delta starts from.
    draw(parsed.records[6], *screen);
    EXPECT_EQ(*screen, anim.frames[0]) << "wrap delta";
  }
}

TEST(AnimWriter, AutoStoresFullFramesWhereDeltasWouldBeLarger) {
  AnimContent anim{.frames = std::vector<Frame>(2)};
  // Every value is at least 1, so each pixel differs from the zeroed first frame, and neighbours
  // differ by 14 modulo 255, so no run forms. A delta could only copy everything: 64000 pixels,
  // four 3-byte copy headers, the end and the prefix come to 64019 bytes against 64004.
  for (std::size_t i = 0; i < 64000; ++i)
    anim.frames[1][i] = static_cast<std::uint8_t>(1 + (i * 7919) % 255);
  const Parsed parsed = parse(buildAnim(anim));
  ASSERT_EQ(parsed.records.size(), 2u);
  EXPECT_TRUE(isFull(parsed.records[1]));
}

TEST(AnimWriter, PagesStayWithinTheirLimits) {
  struct Case {
    std::string name;
    std::size_t frames;
    FrameCoding coding;
    PageLimits limits;
    std::size_t pages;
  };
  // The frames stay zeroed and therefore identical, so a delta is just its 4-byte prefix and the
  // 3-byte end. With two records a page, nine records split 2 + 2 + 2 + 2 + 1.
  const std::vector<Case> cases = {
      // 300 records of 7 bytes: 256 fill the first page.
      {"more records than a page holds", 300, FrameCoding::Auto, {}, 2},
      // A full frame record is 64004 bytes: two never share a page.
      {"full frames", 4, FrameCoding::Full, {}, 4},
      {"record limit", 9, FrameCoding::Auto, {.maxRecords = 2}, 5},
      // The full frame takes 8 + 2 + 64004 bytes of its page; each 7-byte delta takes 9 more, so
      // three deltas join it and the other five go to the next page.
      {"byte limit", 9, FrameCoding::Auto, {.maxRecords = 256, .maxBytes = 64014 + 3 * 9}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnimContent anim{
        .frames = std::vector<Frame>(c.frames), .coding = c.coding, .limits = c.limits};
    const Bytes file = buildAnim(anim);
    const Parsed parsed = parse(file);
    EXPECT_EQ(parsed.rows.size(), c.pages);
    EXPECT_EQ(parsed.records.size(), c.frames);
    unsigned next = 0;
    unsigned most = 0;
    for (const Row& row : parsed.rows) {
      EXPECT_EQ(row.firstRecord, next);  // consecutive runs of records, in table order
      EXPECT_GE(row.recordCount, 1u);
      EXPECT_LE(row.recordCount, c.limits.maxRecords);
      // The byte limit counts the page's first 8 bytes and its size table as well as the data.
      EXPECT_LE(8 + 2 * row.recordCount + row.byteCount, c.limits.maxBytes);
      next += row.recordCount;
      most = std::max(most, row.recordCount);
    }
    EXPECT_EQ(word(file, 12), most);  // maxRecordsPerPage
    EXPECT_EQ(dword(file, 8), c.frames);
  }
}

TEST(AnimWriter, OlderLayoutKeepsCountAndRateInTheCyclingBlock) {
  AnimContent anim{.frames = movingBox(3), .rate = 12, .layout = FileLayout::Older};
  const Bytes file = buildAnim(anim);
  // The field at 64 that holds the count in the current layout stays zero here.
  EXPECT_EQ(dword(file, 64), 0ul);
  EXPECT_EQ(dword(file, 128), 3ul);
  EXPECT_EQ(word(file, 132), 12u);
  EXPECT_EQ(parse(file).records.size(), 3u);

  // Cycle 0 would occupy bytes 128 to 135, where this layout already keeps its count and rate, so
  // the two cannot be written together.
  anim.cycles[0] = {.rate = 100, .low = 1, .high = 5};
  EXPECT_EQ(layoutAnim(anim).status, AnimWriteStatus::CyclesNeedCurrentLayout);
}

TEST(AnimWriter, SpecsBeyondTheFormatAreRefused) {
  // The smallest useful record, 7 bytes, so that the count limits are met long before the byte
  // limits.
  const Record tiny = deltaFrameRecord(Bytes{0x80, 0, 0});
  const auto limited = [](PageLimits limits) {
    AnimContent anim;
    anim.limits = limits;
    return anim;
  };
  AnimContent wrapping;
  wrapping.wrap = true;
  struct Case {
    std::string name;
    AnimContent anim;
    std::vector<Record> records;
    AnimWriteStatus status;
  };
  // Limits are tested in pairs, one step beyond and exactly on the bound. A record of 65510 bytes
  // just fits, as 8 + 2 + 65510 = 65520.
  const std::vector<Case> cases = {
      {"65536 records", {}, std::vector<Record>(65536, tiny), AnimWriteStatus::TooManyRecords},
      {"65535 records", {}, std::vector<Record>(65535, tiny), AnimWriteStatus::Ok},
      {"257 pages", limited({.maxRecords = 1}), std::vector<Record>(257, tiny),
       AnimWriteStatus::TooManyPages},
      {"256 pages", limited({.maxRecords = 1}), std::vector<Record>(256, tiny),
       AnimWriteStatus::Ok},
      {"record of 65511 bytes", {}, {Record(65511, 'B')}, AnimWriteStatus::RecordTooLarge},
      {"record of 65510 bytes", {}, {Record(65510, 'B')}, AnimWriteStatus::Ok},
      {"257 records a page", limited({.maxRecords = 257}), {tiny}, AnimWriteStatus::BadLimits},
      {"page of 65521 bytes", limited({.maxBytes = 65521}), {tiny}, AnimWriteStatus::BadLimits},
      {"wrap without frames", wrapping, {}, AnimWriteStatus::WrapNeedsFrames},
      {"no records", {}, {}, AnimWriteStatus::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layoutRecords(c.anim, c.records).status, c.status);
  }
}

TEST(AnimWriter, RecordPrefixes) {
  const Bytes data = {0x80, 0, 0};
  // recordFlags 1 and extraSize 5: the extra data is padded to 6, so the body is at offset 10.
  const Record extra = frameRecord(1, data, Bytes{1, 2, 3, 4, 5});
  EXPECT_EQ(extra, (Record{'B', 1, 5, 0, 1, 2, 3, 4, 5, 0, 1, 0, 0x80, 0, 0}));
  EXPECT_EQ(deltaFrameRecord(data), (Record{'B', 0, 1, 0, 0x80, 0, 0}));
  // The type is written as given, even one that draw would reject, and empty data leaves the bare
  // prefix.
  EXPECT_EQ(frameRecord(7, Bytes{}), (Record{'B', 0, 7, 0}));
}

// Every validation failure of the reader comes from one field change after the layout; each row
// checks that the change reaches the file where the reader looks.
TEST(AnimWriter, PatchedFieldsReachTheirBytes) {
  struct Case {
    std::string name;
    std::function<void(AnimImage&)> patch;
    std::size_t offset;
    unsigned width;  // 1, 2 or 4 bytes
    unsigned long value;
  };
  const std::vector<Case> cases = {
      {"fileId",
       [](AnimImage& i) {
         // Only the fourth character differs from the valid id, so the change shows at offset 3
         // alone.
         i.header.fileId = {'L', 'P', 'F', 'X'};
       },
       3, 1, 'X'},
      {"contentType",
       [](AnimImage& i) {
         i.header.contentType = {'A', 'N', 'I', 'N'};
       },
       19, 1, 'N'},
      {"maxLargePages", [](AnimImage& i) { i.header.maxLargePages = 255; }, 4, 2, 255},
      {"totalRecords high bits", [](AnimImage& i) { i.header.totalRecords = 0x10002; }, 8, 4,
       0x10002},
      {"maxRecordsPerPage", [](AnimImage& i) { i.header.maxRecordsPerPage = 257; }, 12, 2, 257},
      {"pageTableOffset", [](AnimImage& i) { i.header.pageTableOffset = 1282; }, 14, 2, 1282},
      {"width", [](AnimImage& i) { i.header.width = 640; }, 20, 2, 640},
      {"height", [](AnimImage& i) { i.header.height = 199; }, 22, 2, 199},
      {"checkByte29", [](AnimImage& i) { i.header.checkByte29 = 2; }, 29, 1, 2},
      {"checkByte31", [](AnimImage& i) { i.header.checkByte31 = 0; }, 31, 1, 0},
      {"checkByte30", [](AnimImage& i) { i.header.checkByte30 = 1; }, 30, 1, 1},
      {"checkByte28", [](AnimImage& i) { i.header.checkByte28 = 1; }, 28, 1, 1},
      {"largePageCount", [](AnimImage& i) { i.header.largePageCount = 300; }, 6, 2, 300},
      {"wrapDeltaValid", [](AnimImage& i) { i.header.wrapDeltaValid = 0; }, 27, 1, 0},
      {"row recordCount", [](AnimImage& i) { i.pageTable[1].recordCount = 257; }, 1280 + 6 + 2, 2,
       257},
      {"row byteCount", [](AnimImage& i) { i.pageTable[1].byteCount = 65521; }, 1280 + 6 + 4, 2,
       65521},
      {"cycling block byte", [](AnimImage& i) { i.cycleBlock[100] = 0xAB; }, 228, 1, 0xAB},
  };
  // Full coding puts each of the four records, three frames and the wrap, on its own page; the row
  // cases need pageTable[1] to exist.
  const AnimContent anim{.frames = movingBox(3), .wrap = true, .coding = FrameCoding::Full};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Laid out afresh for each case, so that patches do not pile up.
    AnimLayout layout = layoutAnim(anim);
    ASSERT_EQ(layout.status, AnimWriteStatus::Ok);
    const Bytes before = serializeAnim(layout.image);
    c.patch(layout.image);
    const Bytes after = serializeAnim(layout.image);
    const unsigned long got = c.width == 1   ? after.at(c.offset)
                              : c.width == 2 ? word(after, c.offset)
                                             : dword(after, c.offset);
    EXPECT_EQ(got, c.value);
    // A patched count, such as 300 pages, must not change how much is written.
    EXPECT_EQ(after.size(), before.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    EXPECT_GE(changed, 1u);
    // Fewer bytes than the width may change: totalRecords going from 4 to 0x10002 alters only
    // bytes 8 and 10.
    EXPECT_LE(changed, c.width);  // nothing else moved
  }
}

TEST(AnimWriter, WritesTheFile) {
  const AnimContent anim{.frames = movingBox(2), .rate = 10};
  const std::filesystem::path path =
      std::filesystem::path(testing::TempDir()) / "anim_writer_test.anm";
  ASSERT_TRUE(writeAnimFile(path, anim));
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const Bytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the comparison, so a mismatch leaves no file behind.
  std::filesystem::remove(path);
  EXPECT_EQ(read, buildAnim(anim));
  // The parent folders do not exist, and the writer must report that by returning false.
  EXPECT_FALSE(writeAnimFile(path / "no" / "such" / "folder", anim));
}

}  // namespace
}  // namespace formats
