// ILBM and PBM pictures: pixels decoded against pixels written, colours, colour ranges, every
// refusal with its status, and the row and plane helpers.
#include <gtest/gtest.h>

#include <functional>

#include "formats/iff_writer.h"
#include "showplay/control/play_list.h"
#include "tests/showplay_picture/picture_fixture.h"

namespace showplay::testing_support {
namespace {

using formats::IffForm;
using formats::IffPicture;

// Builds a picture whose pixels fit its depth, with no colours or ranges set here; tests add those
// they need.
IffPicture picture(IffForm form, std::uint16_t width, std::uint16_t height, std::uint8_t planes,
                   std::uint8_t compression) {
  IffPicture p;
  p.form = form;
  p.width = width;
  p.height = height;
  p.planes = planes;
  p.compression = compression;
  p.transparentColour = 0x0107;  // the low byte is the background
  // A pixel is one byte, so pictures of more than 8 planes still get values of 8 bits. A PBM has a
  // byte for each pixel whatever planes says.
  p.pixels = patternPixels(width, height, form == IffForm::Pbm ? 8 : std::min<unsigned>(planes, 8));
  return p;
}

class IlbmTest : public PictureTest {};

TEST_F(IlbmTest, PixelsReadAreThePixelsWritten) {
  struct Case {
    const char* name;
    IffPicture picture;
    std::size_t columns;  // of each row that reach the frame
  };
  std::vector<Case> cases;
  // Sixteen cases: each depth from 1 to 8, stored plain and packed.
  for (std::uint8_t planes = 1; planes <= 8; ++planes) {
    for (std::uint8_t compression : {0, 1}) {
      cases.push_back(
          {"ILBM 320 x 200", picture(IffForm::Ilbm, 320, 200, planes, compression), 320});
    }
  }
  // ILBM plane rows are padded to whole 16-bit words, and the padding is decoded too: 200 pixels
  // need 25 bytes, padded to 26, which gives 208 columns. PBM rows are padded to an even number of
  // bytes, so 319 becomes 320 while 200 stays as it is.
  for (std::uint8_t compression : {0, 1}) {
    cases.push_back({"PBM 320 x 200", picture(IffForm::Pbm, 320, 200, 8, compression), 320});
    cases.push_back({"ILBM 200 x 100: on the background, 208 columns",
                     picture(IffForm::Ilbm, 200, 100, 8, compression), 208});
    cases.push_back({"PBM 200 x 100", picture(IffForm::Pbm, 200, 100, 8, compression), 200});
    cases.push_back({"PBM of odd width copies its pad byte",
                     picture(IffForm::Pbm, 319, 200, 8, compression), 320});
    cases.push_back({"ILBM 640 x 480: the top left 320 x 200",
                     picture(IffForm::Ilbm, 640, 480, 4, compression), 320});
    cases.push_back(
        {"ILBM of 9 planes: the lower 8", picture(IffForm::Ilbm, 320, 200, 9, compression), 320});
  }
  IffPicture masked = picture(IffForm::Ilbm, 320, 200, 8, 1);
  // The mask is stored as one more plane after the eight and must not reach the pixels.
  masked.maskPlane = true;
  cases.push_back({"ILBM of 8 planes and a mask", masked, 320});
  // 100 pixels take 13 bytes, padded to 14, so 112 columns reach the frame. The two extra chunks
  // must not disturb the main picture.
  IffPicture withThumbnail = picture(IffForm::Ilbm, 100, 50, 5, 1);
  withThumbnail.tiny = true;
  withThumbnail.grab = true;
  cases.push_back({"ILBM with GRAB and TINY", withThumbnail, 112});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", planes " + std::to_string(c.picture.planes) +
                 ", compression " + std::to_string(c.picture.compression));
    // The frame is marked before each read, so a pixel the reader never writes cannot pass for one
    // left over from the case before.
    farFill(frameBlock(), 0, frameBytes, kUntouchedPixel);
    Read r = readIff(formats::buildIff(c.picture));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(takeLastPictureStatus(), ReadComplete);
    // Taking the status resets it to ReadOk, so an old failure is not reported for a later
    // picture.
    EXPECT_EQ(takeLastPictureStatus(), ReadOk) << "taken once";
    // The low byte of the transparent colour 0107h that picture() sets.
    EXPECT_EQ(info_.backgroundColour, 7);
    EXPECT_TRUE(
        frameIs(expectedFrame(c.picture.pixels, c.picture.width, c.picture.height, c.columns, 7)));
  }
}

TEST_F(IlbmTest, ColourMapEntriesAndComponents) {
  struct Case {
    std::size_t entries;
    std::size_t set;  // palette entries the picture gives
  };
  // A map of 300 entries is cut at 256, the size of the palette, and an empty one changes nothing.
  for (Case c : {Case{32, 32}, Case{300, 256}, Case{0, 0}}) {
    showPalette().fill(kUntouchedColour);
    IffPicture p = picture(IffForm::Pbm, 320, 200, 8, 1);
    for (std::size_t i = 0; i < c.entries; ++i) {
      p.colours.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                           static_cast<std::uint8_t>(255 - i)});
    }
    ASSERT_EQ(readIff(formats::buildIff(p)).result, 0) << c.entries;
    for (std::size_t i = 0; i < 256; ++i) {
      const PaletteEntry& e = showPalette()[i];
      // Entries past the end of the colour map keep what was in the palette before.
      if (i >= c.set) {
        EXPECT_EQ(e.blue, kUntouchedColour.blue) << i;
        EXPECT_EQ(e.unused, kUntouchedColour.unused) << i;
        continue;
      }
      auto component = [](std::size_t v) {
        auto c8 = static_cast<std::uint8_t>(v);
        // Values under 4 become 0; others keep their top six bits and get ones below, so 5 becomes
        // 7.
        return c8 < 4 ? 0 : (c8 & 0xFC) | 3;
      };
      EXPECT_EQ(e.red, component(i)) << i;
      EXPECT_EQ(e.green, component(i * 3)) << i;
      EXPECT_EQ(e.blue, component(255 - i)) << i;
      EXPECT_EQ(e.unused, 0) << i;
    }
  }
  // The rule's corners, one entry each.
  IffPicture p = picture(IffForm::Pbm, 8, 8, 8, 0);
  // 2 and 3 fall to 0, 4 rises to 7, 80h to 83h, and FCh and FFh both end as FFh.
  p.colours = {{0x02, 0x04, 0xFC}, {0xFF, 0x03, 0x80}};
  ASSERT_EQ(readIff(formats::buildIff(p)).result, 0);
  EXPECT_EQ(showPalette()[0].red, 0x00);
  EXPECT_EQ(showPalette()[0].green, 0x07);
  EXPECT_EQ(showPalette()[0].blue, 0xFF);
  EXPECT_EQ(showPalette()[1].red, 0xFF);
  EXPECT_EQ(showPalette()[1].green, 0x00);
  EXPECT_EQ(showPalette()[1].blue, 0x83);
}

TEST_F(IlbmTest, ColourRangesBecomeCyclingRanges) {
  struct Case {
    formats::IffColourRange file;
    CycleRange stored;
  };
  // The file's rate is multiplied by 10/3 and cut to a whole number: 1000 gives 3333 and 4914
  // gives 16380. From 4915 on the stored rate is 16384. Accumulator and flags are kept as they
  // are, and bounds in the wrong order are swapped, as 40 and 32 in the last case.
  const Case cases[] = {
      {{0, 16384, 0, 10, 20}, {0, 16384, 0, 10, 20}},
      {{0, 4914, 2, 10, 20}, {0, 16380, 2, 10, 20}},
      {{0, 4915, 0, 10, 20}, {0, 16384, 0, 10, 20}},
      {{0, 65535, 0, 10, 20}, {0, 16384, 0, 10, 20}},
      {{0, 1000, 1, 10, 20}, {0, 3333, 1, 10, 20}},
      {{0, 0, 0, 5, 5}, {0, 0, 0, 5, 5}},
      {{0x1234, 3000, 3, 40, 32}, {0x1234, 10000, 3, 32, 40}},
  };
  for (const Case& c : cases) {
    IffPicture p = picture(IffForm::Ilbm, 16, 2, 1, 0);
    p.ranges.assign(17, c.file);  // the 17th finds no slot and is skipped
    // Cleared so that each slot checked below was filled by this read.
    ranges_ = {};
    ASSERT_EQ(readIff(formats::buildIff(p)).result, 0);
    for (const CycleRange& got : ranges_) {
      EXPECT_EQ(got.accumulator, c.stored.accumulator);
      EXPECT_EQ(got.rate, c.stored.rate) << c.file.rate;
      EXPECT_EQ(got.flags, c.stored.flags);
      EXPECT_EQ(got.low, c.stored.low);
      EXPECT_EQ(got.high, c.stored.high);
    }
  }
}

TEST_F(IlbmTest, WithoutRangeSlotsRangesAreSkipped) {
  IffPicture p = picture(IffForm::Ilbm, 16, 2, 1, 0);
  p.ranges = {{0, 16384, 0, 1, 9}};
  writeBytes("p.lbm", formats::buildIff(p));
  int handle = dosOpen("p.lbm", 0);
  // A capacity of 16 with no slots behind it: the ranges must be skipped, not written.
  PictureInfo info{&frame_, 15, {}, 16};
  EXPECT_EQ(readIffPicture(handle, info, showPalette(), fillBackground), 0);
  // The reverse: slots are there, but the capacity is 0.
  PictureInfo fewer{&frame_, 15, ranges_, 0};
  ranges_ = {};
  // Uses the same handle with no seek in between, so the reader itself has to go back to the start
  // of the file.
  EXPECT_EQ(readIffPicture(handle, fewer, showPalette(), fillBackground), 0);
  EXPECT_EQ(ranges_[0].high, 0) << "no capacity, no range";
  dosClose(handle);
}

// A hook that answers nonzero refuses the picture, whatever its header says.
int refuse(const PictureInfo&, const PictureHeader&) {
  return 1;
}

TEST_F(IlbmTest, EachRefusalHasItsStatusAndLeavesThePaletteAlone) {
  struct Case {
    const char* name;
    // Changes the picture before it is laid out as chunks; patch then changes the chunks. Damage
    // that the writer would not produce from a picture goes into patch.
    std::function<void(IffPicture&)> content;
    std::function<void(formats::IffImage&)> patch;
    IffStatus status;
  };
  using I = formats::IffImage;
  auto none = [](IffPicture&) {};
  auto keep = [](I&) {};
  // Gives the index of the first chunk with this id, or the number of chunks if there is none. The
  // result is used as an index without a check, so a case must ask only for chunks its picture
  // has.
  auto chunkAt = [](I& i, const char* id) -> std::size_t {
    for (std::size_t k = 0; k < i.chunks.size(); ++k) {
      if (i.chunks[k].id == formats::chunkId(id)) return k;
    }
    return i.chunks.size();
  };
  // Chunk 0 is the BMHD, so swapping it with another puts that one ahead of the header.
  const std::vector<Case> cases = {
      {"a FORM ANIM", none, [](I& i) { i.formType = formats::chunkId("ANIM"); }, FormRejected},
      {"a LIST", none, [](I& i) { i.groupId = formats::chunkId("LIST"); }, FormRejected},
      {"a CAT", none, [](I& i) { i.groupId = formats::chunkId("CAT "); }, FormRejected},
      {"BODY before BMHD", none,
       [&](I& i) { std::swap(i.chunks[0], i.chunks[chunkAt(i, "BODY")]); }, FormRejected},
      {"TINY before BMHD", [](IffPicture& p) { p.tiny = true; },
       [&](I& i) { std::swap(i.chunks[0], i.chunks[chunkAt(i, "TINY")]); }, FormRejected},
      {"no BODY", none,
       [&](I& i) { i.chunks.erase(i.chunks.begin() + static_cast<long>(chunkAt(i, "BODY"))); },
       FormRejected},
      {"a BODY short of its last row", [](IffPicture& p) { p.compression = 0; },
       [](I& i) { i.chunk("BODY").data.resize(i.chunk("BODY").data.size() - 1); }, FormRejected},
      {"a packed BODY short of its last byte", none, [](I& i) { i.chunk("BODY").data.pop_back(); },
       FormRejected},
      {"a run past the row's end",
       [](IffPicture& p) {
         // One row is enough, and the pixels are cut to match it.
         p.height = 1;
         p.pixels.resize(p.width);
       },
       [](I& i) {
         // 81h repeats the next byte 128 times, but a plane row of 32 pixels has only 4 bytes.
         i.chunk("BODY").data.insert(i.chunk("BODY").data.begin(), {0x81, 0x00});
       },
       FormRejected},
      {"compression 2", [](IffPicture& p) { p.compression = 2; }, keep, InternalFault},
      {"a PBM row of 1588 bytes",
       [](IffPicture& p) {
         p.form = IffForm::Pbm;
         // The odd width is padded to 1588 bytes, one step past the 1586 that are read below.
         p.width = 1587;
         p.height = 1;
         p.pixels.assign(1587, 1);
       },
       keep, InternalFault},
      {"an ILBM plane row of 794 bytes",
       [](IffPicture& p) {
         // 6337 pixels need 793 bytes, padded to 794; the 6336 read below need 792.
         p.width = 6337;
         p.height = 1;
         p.planes = 1;
         p.pixels.assign(6337, 1);
       },
       keep, InternalFault},
      {"9 planes and a mask",
       [](IffPicture& p) {
         // Nine planes alone and eight with a mask are both read in the first test; only the two
         // together are refused.
         p.planes = 9;
         p.maskPlane = true;
       },
       keep, InternalFault},
      {"a short BMHD", none, [](I& i) { i.chunk("BMHD").data.resize(19); }, ChunkTooShort},
      {"a short GRAB", [](IffPicture& p) { p.grab = true; },
       [](I& i) { i.chunk("GRAB").data.resize(3); }, ChunkTooShort},
      {"a short CRNG",
       [](IffPicture& p) {
         // The picture needs a range, or there would be no CRNG chunk to shorten.
         p.ranges = {{0, 1, 0, 1, 2}};
       },
       [](I& i) { i.chunk("CRNG").data.resize(7); }, ChunkTooShort},
      {"a PROP inside the FORM", none,
       [](I& i) {
         // The PROP comes first, so the walk meets it before the header.
         i.chunks.insert(
             i.chunks.begin(),
             formats::IffChunk{formats::chunkId("PROP"), {'I', 'L', 'B', 'M'}, {}, true});
       },
       FileMangled},
      {"a chunk longer than the FORM", none, [](I& i) { i.chunk("BMHD").sizeField = 100000; },
       FileMangled},
  };
  for (const Case& c : cases) {
    IffPicture p = picture(IffForm::Ilbm, 32, 4, 4, 1);
    p.colours = {{10, 20, 30}};
    // The order matters: content shapes the picture, layoutIff turns it into chunks, patch damages
    // those, and serializeIff writes them out.
    c.content(p);
    formats::IffImage image = formats::layoutIff(p);
    c.patch(image);
    showPalette().fill(kUntouchedColour);
    Read r = readIff(formats::serializeIff(image));
    // A refused picture comes back to the caller as result 1; it does not end the program.
    EXPECT_EQ(r.exitStatus, kReturned) << c.name;
    EXPECT_EQ(r.result, 1) << c.name;
    EXPECT_EQ(takeLastPictureStatus(), c.status) << c.name;
    // The picture has a colour for entry 0, so an early copy of its colour map would show here.
    EXPECT_EQ(showPalette()[0].blue, kUntouchedColour.blue)
        << c.name << ": the palette is not changed";
  }
  // The widest rows that still fit the work buffer are read.
  IffPicture widestPbm = picture(IffForm::Pbm, 1586, 1, 8, 1);
  EXPECT_EQ(readIff(formats::buildIff(widestPbm)).result, 0);
  IffPicture widestIlbm = picture(IffForm::Ilbm, 6336, 1, 1, 1);
  EXPECT_EQ(readIff(formats::buildIff(widestIlbm)).result, 0);
  // The hook refuses.
  EXPECT_EQ(readIff(formats::buildIff(picture(IffForm::Ilbm, 32, 4, 4, 1)), refuse).result, 1);
  // A refusal by the hook is reported with the same status as a mangled file.
  EXPECT_EQ(takeLastPictureStatus(), FileMangled);
}

TEST_F(IlbmTest, WithoutDosMemoryForItsRowsThePictureIsRefused) {
  for (IffForm form : {IffForm::Ilbm, IffForm::Pbm}) {
    boot();
    // The frame gets its block before the rest of the memory is taken away, so it is the reader's
    // own allocation that fails. Each form starts from a new boot because the one before used up
    // the memory.
    frameSegment_ = dosAllocate(pageBufferBytes);
    frame_ = offscreenFrameBuffer(frameBlock());
    leaveFreeBytes(0);
    EXPECT_EQ(readIff(formats::buildIff(picture(form, 64, 8, 8, 1))).result, 1);
    EXPECT_EQ(takeLastPictureStatus(), InternalFault);
  }
}

TEST_F(IlbmTest, AnAnimationInAnIffFileEndsTheShow) {
  // The message below takes the file's name from the play list, so an entry has to exist.
  addEntry("p.lbm", 1, 0, 1, defaultEntryFlags);
  formats::IffImage image = formats::layoutIff(picture(IffForm::Ilbm, 32, 4, 4, 1));
  // Placed right after the BMHD and ahead of the BODY.
  image.chunks.insert(image.chunks.begin() + 1,
                      formats::IffChunk{formats::chunkId("ZKAN"), {0, 0}, {}, true});
  Read r = readIff(formats::serializeIff(image));
  // Unlike the refusals above, this ends the program with status 1 and does not return to the
  // caller.
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "can't read iff anim format \"c:\\show\\p.lbm\"\n");
}

TEST_F(IlbmTest, TheDacShowsTheOldColoursUntilThePictureIsWholeUnlessAThumbnailCameFirst) {
  for (bool thumbnail : {false, true}) {
    // Starts the DAC at black, so a nonzero value afterwards can only come from the palette
    // buffer.
    loadPalette(blackPalette());
    // The fields are in the order blue, green, red, so red is 120 and shows as 30 in the 6-bit
    // DAC.
    showPalette().fill(PaletteEntry{40, 80, 120, 0});
    IffPicture p = picture(IffForm::Ilbm, 32, 4, 4, 1);
    // The picture gives entry 0 only, so entry 200 still holds the old colour in the buffer. After
    // a thumbnail that colour is not loaded and the DAC stays black.
    p.colours = {{4, 4, 4}};
    p.tiny = thumbnail;
    ASSERT_EQ(readIff(formats::buildIff(p)).result, 0);
    const auto& dac = pc::machine().vga().dac();
    EXPECT_EQ(dac[3 * 200], thumbnail ? 0 : 120 / 4) << "red of entry 200, thumbnail " << thumbnail;
    EXPECT_EQ(dac[3 * 200 + 2], thumbnail ? 0 : 40 / 4);
    EXPECT_EQ(showPalette()[0].red, 7) << "the picture's colours land in the palette buffer";
  }
}

TEST(ByteRun1, RowsUnpackExactlyOrFail) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> source;
    std::size_t wanted;
    int result;
    std::vector<std::uint8_t> row;  // on success
    // Source bytes taken, control bytes included.
    std::size_t used;
  };
  // A control byte n below 128 is followed by n + 1 literal bytes; above 128 the next byte is
  // repeated 257 - n times, so FEh gives 3 and 81h gives 128. 80h does nothing. Unpacking stops
  // once the row is full: in the third case the last 80h is not taken, which leaves 3 bytes used.
  const std::vector<Case> cases = {
      {"literal", {2, 7, 8, 9}, 3, 0, {7, 8, 9}, 4},
      {"repeat", {0xFE, 5}, 3, 0, {5, 5, 5}, 2},
      {"128 is skipped", {0x80, 0xFF, 4, 0x80}, 2, 0, {4, 4}, 3},
      {"longest repeat", {0x81, 1}, 128, 0, std::vector<std::uint8_t>(128, 1), 2},
      {"repeat past the row's end", {0xFD, 5}, 3, 1, {}, 0},
      {"literal past the row's end", {3, 1, 2, 3, 4}, 3, 1, {}, 0},
      {"literal short of data", {2, 7, 8}, 3, 1, {}, 0},
      {"repeat without its byte", {0xFE}, 3, 1, {}, 0},
      {"no control byte", {}, 1, 1, {}, 0},
      {"nothing wanted", {}, 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> row(c.wanted, 0xAA);
    // The call moves both spans forward, so what remains of them tells how much was read and
    // written.
    std::span<const std::uint8_t> source = c.source;
    std::span<std::uint8_t> destination = row;
    EXPECT_EQ(unpackByteRun1(source, destination), c.result) << c.name;
    // After a failure neither the row nor the spans are checked; callers cannot count on their
    // contents.
    if (c.result != 0) continue;
    EXPECT_EQ(row, c.row) << c.name;
    EXPECT_EQ(c.source.size() - source.size(), c.used) << c.name;
    EXPECT_TRUE(destination.empty()) << c.name;
  }
}

TEST(ByteRun1, PackedRowsUnpackToThemselves) {
  std::vector<std::uint8_t> row = patternPixels(700, 1, 8);
  // A single run holds at most 128 bytes, so these 300 need at least three.
  row.insert(row.end(), 300, 9);  // repeats longer than one run
  std::vector<std::uint8_t> packed = formats::packByteRun1(row);
  std::vector<std::uint8_t> back(row.size());
  std::span<const std::uint8_t> source = packed;
  std::span<std::uint8_t> destination = back;
  ASSERT_EQ(unpackByteRun1(source, destination), 0);
  EXPECT_EQ(back, row);
  // The packed data ends exactly where the row does, with nothing left for a next row to trip
  // over.
  EXPECT_TRUE(source.empty());
}

TEST(PlanesToPixels, PlanesGiveTheirBitsAndNothingElse) {
  // Two planes of 2 bytes: plane 0 = 1010 0000 1000 0001, plane 1 = 1100 0000 0000 0001.
  const std::vector<std::uint8_t> planes{0xA0, 0x81, 0xC0, 0x01};
  struct Case {
    const char* name;
    // stride is the bytes from one plane to the next, count the number of planes and pixels the
    // number of pixels to write.
    std::size_t stride, count, pixels;
    int depth;
    // Pixels passed over at the start of the planes; the output still begins at its first byte.
    std::size_t skip;
    std::vector<std::uint8_t> expected;  // of 18 destination bytes
  };
  auto filled = [](std::vector<std::uint8_t> head) {
    // The rest of the 18 bytes keeps the EEh the destination starts with, so a write past the
    // wanted pixels is caught.
    head.resize(18, 0xEE);
    return head;
  };
  // Plane 0 gives bit 0 of a pixel and plane 1 gives bit 1: the leading bits 1010 and 1100 make 3,
  // 2, 1, 0. With a skip of 1 the output starts at the 2. A depth other than 8 sets the wanted
  // pixels to zero, whereas no planes or no stride leaves the destination untouched.
  const std::vector<Case> cases = {
      {"both planes", 2, 2, 16, 8, 0, filled({3, 2, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3})},
      {"one plane", 2, 1, 4, 8, 0, filled({1, 0, 1, 0})},
      // Stride 1: plane 1 is the byte 81h, and each plane ends after its one byte.
      {"the stride ends a plane", 1, 2, 10, 8, 0, filled({3, 0, 1, 0, 0, 0, 0, 2, 0, 0})},
      {"skip", 2, 2, 4, 8, 1, filled({2, 1, 0, 0})},
      {"another depth clears only", 2, 2, 4, 4, 0, filled({0, 0, 0, 0})},
      {"no pixels", 2, 2, 0, 8, 0, filled({})},
      {"no planes", 2, 0, 4, 8, 0, filled({})},
      {"no stride", 0, 2, 4, 8, 0, filled({})},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(18, 0xEE);
    planesToPixels(planes, c.stride, c.count, out, c.pixels, c.depth, c.skip);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace showplay::testing_support
