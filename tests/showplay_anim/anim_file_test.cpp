// Opening an animation: the front part, its validation, the older layout and the rates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "showplay/display/cycling.h"
#include "showplay/display/palette.h"
#include "tests/showplay_anim/anim_fixture.h"

namespace showplay::testing_support {
namespace {

// Writes small animation files to the test's drive, opens them, and checks either the playback
// state that opening filled in or the message and exit status with which the program ended. Each
// fixture test boots a machine with page buffers before it touches a file. Files that must break a
// rule are first laid out correctly, then patched in the image and serialized, so a case departs
// from a good file in a known place. The conversion of cycling rates is also checked directly,
// without a file.
formats::AnimContent twoFrames() {
  formats::AnimContent anim;
  anim.frames = distinctFrames(2);
  return anim;
}

// Adds nothing to AnimTest; it gives these tests a suite name of their own.
class AnimFileTest : public AnimTest {};

TEST_F(AnimFileTest, GoodFileIsOpenWithItsPaletteRangesAndRate) {
  bootWithBuffers(2);
  formats::AnimContent anim = twoFrames();
  formats::setColour(anim.palette, 5, 3, 128, 255);
  anim.rate = 15;
  // The last four values are the rate, flags, low and high that are read back from range 2 below.
  anim.cycles[2] = {0, 4000, 2, 10, 20};
  anim.wrap = true;
  writeAnim("a.anm", formats::buildAnim(anim));
  // Set beforehand, so that finding it false afterwards proves that opening cleared it.
  playbackState().paletteShown = true;
  Output out = open("a");
  ASSERT_EQ(out.status, kReturned) << out.out;
  EXPECT_EQ(openResult_, 0);
  const AnimFile& file = animFile();
  EXPECT_EQ(file.recordTotal, 3);  // two frames and the wrap delta
  // The wrap delta is a record but not a frame of its own: 3 records less 1 leaves 2.
  EXPECT_EQ(file.framesToPlay, 2);
  EXPECT_EQ(playbackState().rate, 15);
  // The period is 25000 divided by the rate, rounded to nearest: 25000 / 15 = 1666.67 gives 1667.
  EXPECT_EQ(playbackState().animFramePeriod25000ths, 1667);
  EXPECT_FALSE(playbackState().paletteShown);
  EXPECT_EQ(showPalette()[5].red, 3);
  EXPECT_EQ(showPalette()[5].green, 128);
  EXPECT_EQ(showPalette()[5].blue, 255);
  const CycleRange& range = currentCycleRanges()[2];
  EXPECT_EQ(range.rate, 4000) << "no conversion without videoFrameRates";
  EXPECT_EQ(range.flags, 2);
  EXPECT_EQ(range.low, 10);
  EXPECT_EQ(range.high, 20);
}

// A missing file is an ordinary result: openAnimation returns 1 and the program goes on. That 1 is
// not the exit status 1 of the invalid files below, where the call does not return.
TEST_F(AnimFileTest, MissingFileIsNotFound) {
  bootWithBuffers(2);
  Output out = open("nothere");
  EXPECT_EQ(out.status, kReturned);
  EXPECT_EQ(openResult_, 1);
}

TEST_F(AnimFileTest, ReadOnlyFileStillOpens) {
  bootWithBuffers(2);
  // The file is written before its mode becomes 0444; an open that insisted on write access would
  // then fail.
  writeAnim("ro.anm", formats::buildAnim(twoFrames()));
  ::chmod((root_ / "show/ro.anm").c_str(), 0444);
  Output out = open("ro");
  EXPECT_EQ(out.status, kReturned) << out.out;
  EXPECT_EQ(openResult_, 0);
}

TEST_F(AnimFileTest, EachValidationFailureMakesTheFileInvalid) {
  struct Case {
    const char* name;
    // Changes one laid-out image before it is serialized; it can reach the header, the page table
    // and the page contents.
    std::function<void(formats::AnimImage&)> patch;
    bool valid;
  };
  using I = formats::AnimImage;
  // The valid entries matter as much as the others: they pin the exact limit, such as 256 records
  // per page against 257, or show that a field is not examined, such as a table row beyond the
  // pages in use.
  const std::vector<Case> cases = {
      {"as written", [](I&) {}, true},
      {"fileId", [](I& i) { i.header.fileId[3] = 'X'; }, false},
      {"contentType", [](I& i) { i.header.contentType[0] = 'a'; }, false},
      {"maxLargePages", [](I& i) { i.header.maxLargePages = 255; }, false},
      {"totalRecords high bits", [](I& i) { i.header.totalRecords |= 0x10000; }, false},
      {"maxRecordsPerPage 257", [](I& i) { i.header.maxRecordsPerPage = 257; }, false},
      {"maxRecordsPerPage 256", [](I& i) { i.header.maxRecordsPerPage = 256; }, true},
      {"pageTableOffset", [](I& i) { i.header.pageTableOffset = 1282; }, false},
      {"width", [](I& i) { i.header.width = 640; }, false},
      {"height", [](I& i) { i.header.height = 199; }, false},
      {"checkByte29 is 1", [](I& i) { i.header.checkByte29 = 1; }, true},
      {"checkByte29 is 2", [](I& i) { i.header.checkByte29 = 2; }, false},
      {"checkByte31", [](I& i) { i.header.checkByte31 = 0; }, false},
      {"checkByte30", [](I& i) { i.header.checkByte30 = 1; }, false},
      {"checkByte28", [](I& i) { i.header.checkByte28 = 1; }, false},
      {"largePageCount 257", [](I& i) { i.header.largePageCount = 257; }, false},
      // Every record playback reaches lies in a row, and every row's page in the file.
      {"largePageCount 0", [](I& i) { i.header.largePageCount = 0; }, false},
      {"a page past the file's end", [](I& i) { ++i.pageTable[0].byteCount; }, false},
      {"a second page not in the file",
       [](I& i) {
         // The table now claims two pages, but the image still has the contents of one, so row 1
         // points at bytes the file does not hold.
         i.header.largePageCount = 2;
         i.pageTable[1] = {1, 1, 10};
       },
       false},
      {"a row's records past the total", [](I& i) { i.pageTable[0].recordCount = 3; }, false},
      {"a row starting past its records", [](I& i) { i.pageTable[0].firstRecord = 1; }, false},
      {"a record in no row",
       [](I& i) {
         // Row 0 still covers records 0 and 1, which leaves record 2 without a page.
         i.header.totalRecords = 3;
         i.header.frameCount = 3;
       },
       false},
      {"more frames than records", [](I& i) { i.header.frameCount = 3; }, false},
      {"no records",
       [](I& i) {
         i.header.totalRecords = 0;
         i.header.frameCount = 0;
       },
       false},
      {"a wrap delta and one record",
       [](I& i) {
         // Taking the wrap delta from the single record leaves 1 - 1 = 0 frames to play. The row's
         // count is lowered as well, so that the row itself agrees with the total.
         i.header.totalRecords = 1;
         i.header.frameCount = 1;
         i.header.hasWrapDelta = 1;
         i.pageTable[0].recordCount = 1;
       },
       false},
      {"recordCount 257", [](I& i) { i.pageTable[0].recordCount = 257; }, false},
      {"byteCount 65521", [](I& i) { i.pageTable[0].byteCount = 65521; }, false},
      // A page read whole must fit its 65520-byte buffer: 8 + 2 x 1 + 65510 does, one more not.
      {"page of 65520 bytes",
       [](I& i) {
         // The row gives first record 0, 2 records and 65508 bytes. With 8 bytes of page header
         // and 2 bytes per record size that makes 8 + 4 + 65508 = 65520, exactly the buffer.
         i.pageTable[0] = {0, 2, 65508};
         // The contents grow along with the table, otherwise the page would run past the file's
         // end and fail for that reason instead.
         i.pages[0].records.resize(65508);
       },
       true},
      {"page of 65521 bytes",
       [](I& i) {
         i.pageTable[0] = {0, 2, 65509};
         i.pages[0].records.resize(65509);
       },
       false},
      {"unused row", [](I& i) { i.pageTable[200].byteCount = 65535; }, true},
  };
  for (const Case& c : cases) {
    // Booted anew for each case, because an invalid file ends the program and leaves its state
    // behind.
    bootWithBuffers(2);
    // Laid out afresh, so that no patch carries over into the next case.
    formats::AnimLayout layout = formats::layoutAnim(twoFrames());
    ASSERT_EQ(layout.status, formats::AnimWriteStatus::Ok);
    c.patch(layout.image);
    writeAnim("v.anm", formats::serializeAnim(layout.image));
    Output out = open("v");
    if (c.valid) {
      EXPECT_EQ(out.status, kReturned) << c.name << ": " << out.out;
    } else {
      EXPECT_EQ(out.status, 1) << c.name;
      // With a start position of 0, rfind can match at the very beginning alone, which makes this
      // a prefix test.
      EXPECT_EQ(out.out.rfind("Invalid anim file \"", 0), 0u) << c.name << ": " << out.out;
      EXPECT_EQ(animFile().handle, -1) << c.name << ": the file is closed";
    }
  }
}

TEST_F(AnimFileTest, ShortFileIsADiskErrorNotAnInvalidFile) {
  bootWithBuffers(2);
  std::vector<std::uint8_t> bytes = formats::buildAnim(twoFrames());
  // 2000 bytes end inside the 2816-byte front part, so a read comes up short before the contents
  // can be judged. A file whose front part is whole but whose page is cut off counts as invalid
  // instead.
  bytes.resize(2000);
  writeAnim("short.anm", bytes);
  Output out = open("short");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.out.rfind("Disk error while reading file \"", 0), 0u) << out.out;
}

TEST_F(AnimFileTest, OlderLayoutTakesCountAndRateFromTheCyclingBlock) {
  bootWithBuffers(2);
  formats::AnimContent anim;
  anim.frames = distinctFrames(4);
  anim.rate = 10;
  anim.layout = formats::FileLayout::Older;
  formats::AnimLayout layout = formats::layoutAnim(anim);
  ASSERT_EQ(layout.status, formats::AnimWriteStatus::Ok);
  // Patched after the layout, so the block holds nonzero bytes where the ranges must still come
  // out as zero.
  layout.image.cycleBlock[20] = 0x55;  // whatever the rest holds, nothing cycles
  layout.image.cycleBlock[22] = 0x01;
  layout.image.cycleBlock[23] = 0x02;
  writeAnim("old.anm", formats::serializeAnim(layout.image));
  Output out = open("old");
  ASSERT_EQ(out.status, kReturned) << out.out;
  EXPECT_EQ(animFile().header.frameCount, 4u);
  EXPECT_EQ(animFile().framesToPlay, 4);
  EXPECT_EQ(playbackState().rate, 10);
  // Covers all ranges, since a single one filled from the patched block would set colours cycling.
  for (const CycleRange& r : currentCycleRanges()) {
    EXPECT_EQ(r.rate, 0);
    EXPECT_EQ(r.low, 0);
    EXPECT_EQ(r.high, 0);
  }
}

TEST_F(AnimFileTest, VideoFrameRatesAreConvertedWhenLoaded) {
  bootWithBuffers(2);
  formats::AnimContent anim = twoFrames();
  anim.videoFrameRates = true;
  // 4000 becomes (4000 x 70 + 9) / 18 = 15556, and rounding down to a multiple of 256 gives 15360.
  anim.cycles[0] = {0, 4000, 0, 1, 9};
  anim.cycles[15] = {0, 60, 0, 0, 0};  // inactive ranges are converted too
  writeAnim("vf.anm", formats::buildAnim(anim));
  ASSERT_EQ(open("vf").status, kReturned);
  EXPECT_EQ(currentCycleRanges()[0].rate, 15360);
  EXPECT_EQ(currentCycleRanges()[15].rate, 0);
}

TEST(AnimRates, VideoFrameRateConversion) {
  struct Case {
    std::uint16_t rate, converted;
  };
  // The values sit around the steps: 4212 gives 16380, which drops to 16128, while 4213 gives
  // 16384, the cap. 66 gives 257 and so 256, but 60 gives 233 and so 0.
  for (Case c : {Case{4681, 16384}, Case{4000, 15360}, Case{60, 0}, Case{4213, 16384},
                 Case{65535, 16384}, Case{4212, 16128}, Case{66, 256}, Case{0, 0}}) {
    EXPECT_EQ(convertVideoFrameRate(c.rate), c.converted) << c.rate;
  }
  // Runs through every 16-bit rate. The counter is 32 bits wide because a 16-bit one would wrap to
  // 0 after 0xFFFF and the loop would not end.
  for (std::uint32_t rate = 0; rate <= 0xFFFF; ++rate) {
    // The cap comes before the rounding, and as 16384 is itself a multiple of 256 it survives. The
    // largest product, 65535 x 70, fits easily in 32 bits.
    std::uint32_t q = std::min<std::uint32_t>((rate * 70 + 9) / 18, 16384) / 256 * 256;
    ASSERT_EQ(convertVideoFrameRate(static_cast<std::uint16_t>(rate)), q) << rate;
  }
}

TEST_F(AnimFileTest, RateZeroPlaysAtSeventy) {
  bootWithBuffers(2);
  // twoFrames leaves the rate unset, and the file then plays at 70, with a period of 25000 / 70 =
  // 357.
  writeAnim("z.anm", formats::buildAnim(twoFrames()));
  ASSERT_EQ(open("z").status, kReturned);
  EXPECT_EQ(playbackState().rate, 70);
  EXPECT_EQ(playbackState().animFramePeriod25000ths, 357);
}

}  // namespace
}  // namespace showplay::testing_support
