// The page cache: read-ahead, lookups, records drawn in play order, and every internal check.
#include <gtest/gtest.h>

#include "tests/showplay_anim/anim_fixture.h"

namespace showplay::testing_support {
namespace {

// Plays generated files through a chosen number of page buffers and compares the screen after
// every drawn step with the frames that went in, while the fixture notes which pages were loaded
// and in what order. Other tests call the read-ahead and the lookups directly, or play hand-made
// records, some of them damaged. A damaged record stops the frame step and leaves a flag, and a
// separate foreground call then reports it and ends the program. Tests that play or look up
// records must boot, write and open a file first.
class PageCacheTest : public AnimTest {
 protected:
  // `frames` frames, two records to a page, with or without a wrap delta.
  void writeFrames(int frames, bool wrap, std::size_t recordsPerPage = 2) {
    formats::AnimContent anim;
    anim.frames = distinctFrames(frames);
    anim.wrap = wrap;
    // Sets how many pages a file has: 10 frames at 2 records each make 5 pages.
    anim.limits.maxRecords = recordsPerPage;
    // Kept so that the tests can compare what was shown with what was written.
    frames_ = anim.frames;
    writeAnim("p.anm", formats::buildAnim(anim));
  }

  std::vector<formats::Frame> frames_;
};

// With fewer buffers than pages each page must be replaced before the next pass needs it, so the
// second pass loads all five again.
TEST_F(PageCacheTest, TwoBuffersFiveWayPagesLoadOneAfterAnotherWrappingToTheStart) {
  bootWithBuffers(2);
  writeFrames(10, false);
  ASSERT_EQ(open("p").status, kReturned);
  ASSERT_EQ(animFile().largePageCount, 5);
  std::vector<formats::Frame> shown = play(2);
  // Two passes of 10 frames, with no extra step at the turn.
  ASSERT_EQ(shown.size(), 20u);
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_TRUE(shown[i] == frames_[i % 10]) << "frame " << i;
  EXPECT_EQ(pageCache().slotCount, 2);
  std::vector<int> expected = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4};
  // The read-ahead is allowed to have gone further than the last page played, so just the first
  // ten loads are compared. The size check also keeps begin() + 10 within the vector.
  ASSERT_GE(loadedPages_.size(), expected.size());
  EXPECT_EQ(std::vector<int>(loadedPages_.begin(), loadedPages_.begin() + 10), expected);
}

// Five buffers hold all five pages, so three passes load each page once.
TEST_F(PageCacheTest, AsManyBuffersAsPagesKeepsEveryPageAfterThePass) {
  bootWithBuffers(5);
  writeFrames(10, false);
  ASSERT_EQ(open("p").status, kReturned);
  std::vector<formats::Frame> shown = play(3);
  ASSERT_EQ(shown.size(), 30u);
  EXPECT_TRUE(shown.back() == frames_[9]);
  EXPECT_EQ(loadedPages_, (std::vector<int>{0, 1, 2, 3, 4}));
  // Everything is resident: another read-ahead reads nothing.
  auto slots = pageCache().slotPage;
  // Called after the last pass, when a needless load would show up as a changed slot.
  fillAhead();
  EXPECT_EQ(pageCache().slotPage, slots);
}

TEST_F(PageCacheTest, OneLargePageUsesOneSlot) {
  bootWithBuffers(4);
  // A limit of 256 records puts all six into one page; the slot count then follows the pages, not
  // the four buffers.
  writeFrames(6, false, 256);
  ASSERT_EQ(open("p").status, kReturned);
  std::vector<formats::Frame> shown = play(1);
  EXPECT_EQ(shown.size(), 6u);
  EXPECT_EQ(pageCache().slotCount, 1);
}

TEST_F(PageCacheTest, ValidWrapDeltaIsPlayedBetweenPasses) {
  bootWithBuffers(2);
  writeFrames(11, true);  // 12 records: the last is the wrap delta
  ASSERT_EQ(open("p").status, kReturned);
  ASSERT_EQ(animFile().recordTotal, 12);
  std::vector<formats::Frame> shown = play(2);
  // The wrap delta takes the place of record 0 in the second pass instead of adding a step: 11 +
  // 11 = 22.
  ASSERT_EQ(shown.size(), 22u);
  // Records 0..10, the wrap delta (back to the first frame), records 1..10.
  for (std::size_t i = 0; i < 11; ++i) EXPECT_TRUE(shown[i] == frames_[i]) << i;
  EXPECT_TRUE(shown[11] == frames_[0]);
  // The second pass continues with record 1 at step 12, hence i - 11; step 21 shows frame 10.
  for (std::size_t i = 12; i < 22; ++i) EXPECT_TRUE(shown[i] == frames_[i - 11]) << i;
}

TEST_F(PageCacheTest, WrapDeltaNotValidIsNeverReadAheadOrPlayed) {
  bootWithBuffers(2);
  formats::AnimContent anim;
  anim.frames = distinctFrames(11);
  anim.wrap = true;
  // One record per page makes page numbers equal record numbers: frames in pages 0 to 10, the wrap
  // delta in page 11. Loading that page would therefore be visible by its number.
  anim.limits.maxRecords = 1;  // the wrap delta alone in the last page
  formats::AnimLayout layout = formats::layoutAnim(anim);
  // The wrap delta stays in the file and in the record total; just its valid flag is cleared,
  // after the layout was made.
  layout.image.header.wrapDeltaValid = 0;
  writeAnim("p.anm", formats::serializeAnim(layout.image));
  ASSERT_EQ(open("p").status, kReturned);
  std::vector<formats::Frame> shown = play(2);
  ASSERT_EQ(shown.size(), 22u);
  // Without a usable wrap delta the second pass starts again from record 0, so step 11 shows frame
  // 0.
  for (std::size_t i = 0; i < 22; ++i) EXPECT_TRUE(shown[i] == anim.frames[i % 11]) << i;
  for (int page : loadedPages_) EXPECT_LT(page, 11) << "the wrap delta's page";
}

TEST_F(PageCacheTest, NoEmptySlotAndNothingReleasedReadsNothing) {
  bootWithBuffers(2);
  writeFrames(10, false);
  ASSERT_EQ(open("p").status, kReturned);
  resetPlayback(1);
  // Two calls come before the snapshot so that both slots are filled. No frame is played in
  // between, so no slot is given up.
  fillAhead();
  fillAhead();
  auto slots = pageCache().slotPage;
  std::uint16_t ahead = pageCache().readAheadRecord;
  fillAhead();
  EXPECT_EQ(pageCache().slotPage, slots);
  // The position must stand still too: if it moved on without a load, the records it passed would
  // be missing later.
  EXPECT_EQ(pageCache().readAheadRecord, ahead);
}

TEST(PageLookup, FindSlotSearchesFromTheReferencedSlotAndWraps) {
  Show show;
  PageCache& cache = pageCache();
  cache = PageCache{};
  cache.slotCount = 4;
  // Page 7 sits in slots 0 and 2, so the result depends on where the search starts. Entries from
  // slot 4 on lie outside the slot count.
  cache.slotPage = {7, -1, 7, 3, -1, -1, -1, -1, -1, -1};
  std::uint16_t slot = 3;
  // The slot is both the starting point and the result: slot 3 holds page 3, so the search goes on
  // to slot 0.
  EXPECT_TRUE(findSlot(7, &slot));
  EXPECT_EQ(slot, 0) << "wraps from the last slot to 0";
  slot = 1;
  EXPECT_TRUE(findSlot(7, &slot));
  EXPECT_EQ(slot, 2);
  slot = 5;  // taken modulo the slot count
  // Empty slots hold -1 and are found by the same search: 5 modulo 4 starts at slot 1, which is
  // empty.
  EXPECT_TRUE(findSlot(-1, &slot));
  EXPECT_EQ(slot, 1);
  EXPECT_FALSE(findSlot(9));
  cache = PageCache{};
}

// Files of hand-made records, played once after a first full frame.
class RecordTest : public PageCacheTest {
 protected:
  // Puts a full frame in front of the given records, so that deltas have a known screen to work
  // on; the first record passed in is therefore record 1 and shows up as shown_[1]. If opening
  // ends the program, that output is returned and nothing is played.
  Output playRecords(std::vector<formats::Record> records) {
    formats::Frame first{};
    // Marks the first and last pixel, so that a record which disturbs either end of the screen is
    // noticed.
    first[0] = 1;
    first[63999] = 2;
    first_ = first;
    records.insert(records.begin(), formats::fullFrameRecord(first));
    formats::AnimContent anim;
    std::vector<std::uint8_t> bytes = formats::buildAnim(anim, records);
    writeAnim("r.anm", bytes);
    Output opened = open("r");
    if (opened.status != kReturned) return opened;
    return capture([&] { shown_ = play(1); });
  }

  formats::Frame first_{};
  std::vector<formats::Frame> shown_;
};

TEST_F(RecordTest, EmptyRecordsAndEmptyDeltasLeaveTheScreen) {
  bootWithBuffers(2);
  Output out = playRecords({formats::Record{}, formats::frameRecord(1, {})});
  ASSERT_EQ(out.status, kReturned) << out.out;
  // A record that changes nothing still counts as a drawn step: the full frame and the two empty
  // ones make three.
  ASSERT_EQ(shown_.size(), 3u);
  EXPECT_TRUE(shown_[1] == first_);
  EXPECT_TRUE(shown_[2] == first_);
}

TEST_F(RecordTest, ExtraDataIsSkipped) {
  bootWithBuffers(2);
  const std::vector<std::uint8_t> delta = {0x02, 5, 6, 0x80, 0, 0};  // two pixels at 0 and 1
  // An odd length makes the rounding matter: 4 + 5 = 9 would start the delta one byte early, while
  // 4 + 6 = 10 is where it begins.
  const std::vector<std::uint8_t> extra = {9, 9, 9, 9, 9};
  Output out = playRecords({formats::frameRecord(1, delta, extra)});
  ASSERT_EQ(out.status, kReturned) << out.out;
  EXPECT_EQ(recordLocation().prefixSize, 10) << "4 + the extra size rounded up to even";
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[1][0], 5);
  EXPECT_EQ(shown_[1][1], 6);
  // The last pixel still comes from the first frame, as the delta ended after two pixels.
  EXPECT_EQ(shown_[1][63999], 2);
}

TEST_F(RecordTest, ADamagedRecordStopsTheDrawingAndEndsTheShowAsAnInvalidFile) {
  struct Case {
    const char* name;
    formats::Record record;
  };
  // One byte short of the 64000 that a full frame needs.
  std::vector<std::uint8_t> fullShort(63999, 0);
  // Each record breaks one length rule. Two skips of 0x7FFF add up to 65534, beyond the 64000
  // pixels; a run of 5 pixels has 4 bytes left to take; an extra size of 50 stands in a record of
  // 6 bytes.
  const std::vector<Case> cases = {
      {"body of 1 byte", {'B', 0, 7}},
      {"full frame of 63999 bytes", formats::frameRecord(0, fullShort)},
      {"delta without its end", formats::frameRecord(1, std::vector<std::uint8_t>{0x80, 0, 1})},
      {"delta of 2 bytes", formats::frameRecord(1, std::vector<std::uint8_t>{0x80, 0})},
      {"delta past the frame",
       formats::frameRecord(
           1, std::vector<std::uint8_t>{0x80, 0xFF, 0x7F, 0x80, 0xFF, 0x7F, 0x80, 0, 0})},
      {"delta running off its data",
       formats::frameRecord(1, std::vector<std::uint8_t>{0x05, 1, 0x80, 0, 0})},
      {"record shorter than its prefix", {'B'}},
      {"extra data beyond the record", {'B', 1, 50, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    bootWithBuffers(2);
    Output out = playRecords({c.record});
    // Playing itself returns normally: the frame step notes the damage and stops, and ending the
    // show is left to reportRecordFaults.
    EXPECT_EQ(out.status, kReturned) << c.name << ": " << out.out;
    EXPECT_TRUE(playbackState().invalidRecordSeen) << c.name;
    EXPECT_EQ(shown_.size(), 1u) << c.name << ": no step after the damaged record";
    Output ended = capture([] { reportRecordFaults(); });
    EXPECT_EQ(ended.status, 1) << c.name;
    EXPECT_EQ(ended.out.rfind("Invalid anim file \"", 0), 0u) << c.name << ": " << ended.out;
    // The fault is put down to the file, so no program bug may be recorded.
    EXPECT_EQ(lastProgramBug(), "") << c.name;
  }
}

TEST_F(RecordTest, RecordWithoutItsMarkIsReportedAndExitsWithOne) {
  bootWithBuffers(2);
  // The frame step stops at the record, as at every damaged one; the foreground ends the show.
  playRecords({formats::Record{'X', 0, 1, 0, 0x80, 0, 0}});
  Output out = capture([] { reportRecordFaults(); });
  // In the expected line the second address, e, is 8 + 4 + 2 = 14, where the body of the first
  // record starts after its 2-byte prefix.
  EXPECT_EQ(out.status, 1);
  // Step 2, id 58h; before it the full frame: prefix 2, body 64002 (0xFA02 as a 16-bit size);
  // this record of 7 bytes lies after the 64004 of the first: 8 + 4 + 64004 = 64016 (0xFA10).
  EXPECT_EQ(out.out,
            "BadB frame:2 id:58 exN:2 recN:7 bodyN:64002, addrs:fa10 e, rec data:58 1 80\n");
  EXPECT_EQ(pc::machine().bios().videoState().mode, 0x03) << "the screen was restored first";
}

TEST_F(RecordTest, UnknownDeltaTypeIsNotDrawnAndIsNoted) {
  bootWithBuffers(2);
  Output out = playRecords({formats::frameRecord(2, std::vector<std::uint8_t>{1, 2, 3})});
  EXPECT_EQ(out.status, kReturned);
  // Kept apart from invalidRecordSeen: the record is well formed, but its delta type is not one
  // that can be drawn.
  EXPECT_TRUE(playbackState().unknownDeltaSeen);
  ASSERT_FALSE(shown_.empty());
  EXPECT_TRUE(shown_.back() == first_);
}

TEST_F(PageCacheTest, LookupFailuresEndWithTheirCodes) {
  bootWithBuffers(2);
  writeFrames(6, false);
  ASSERT_EQ(open("p").status, kReturned);
  resetPlayback(1);
  // Six records are numbered 0 to 5, so 6 is the first one out of range.
  EXPECT_EQ(capture([] { pageOfRecord(6); }).out, "Program Bug: LP6\n");
  // The page table has rows 0 to 255, which makes 256 the first page number outside it.
  EXPECT_EQ(capture([] { readPage(256, pageBuffer(0)); }).out, "Program Bug: LP1\n");
  EXPECT_EQ(capture([] { locateFrame(7); }).out, "Program Bug: LP7\n") << "record 6 of 6";
  // Makes the current slot claim page 2, so that asking for page 0 contradicts it.
  pageCache().slotPage[1] = 2;
  pageCache().currentSlot = 1;
  EXPECT_EQ(capture([] { makePageCurrent(0); }).out, "Program Bug: buf01\n");
}

// Every page lay in the file when it was opened: one that does not come back whole later is the
// disk's fault.
TEST_F(PageCacheTest, APageThatDoesNotComeBackWholeIsADiskError) {
  for (bool cut : {true, false}) {
    bootWithBuffers(2);
    // The entry gives the file its full name, which the error message must show.
    addEntry("p.anm", 0, 0, 0, defaultEntryFlags);
    writeFrames(4, false);
    // Opening comes before the damage, because it checks that the pages lie within the file and
    // would call a shortened one invalid.
    ASSERT_EQ(open("p").status, kReturned);
    const std::filesystem::path file = root_ / "show" / "p.anm";
    if (cut) {
      // The front part takes 2816 bytes, so 100 bytes of the first page remain and its read comes
      // back short.
      std::filesystem::resize_file(file, 2816 + 100);  // inside the first page
    } else {
      // The four reads of the front part came first; the fifth is the first page's.
      installCriticalErrorHandler();
      pc::machine().dos().injectReadFailure({file, 5, 0x0B, 1});
    }
    resetPlayback(1);
    Output out = capture([] { fillAhead(); });
    EXPECT_EQ(out.status, 1) << cut;
    EXPECT_EQ(out.out, "Disk error while reading file \"c:\\show\\p.anm\"\n") << cut;
  }
}

}  // namespace
}  // namespace showplay::testing_support
