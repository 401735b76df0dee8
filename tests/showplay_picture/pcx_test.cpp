// PCX pictures: pixels decoded against pixels written for every depth, palettes, refusals with
// their codes, and the run-length decoding at the edges of rows and planes.
#include <gtest/gtest.h>

#include <functional>

#include "formats/pcx_writer.h"
#include "tests/showplay_picture/picture_fixture.h"

namespace showplay::testing_support {
namespace {

using formats::PcxPicture;

// Builds a valid picture that the tests then alter. The colour tables depend only on the index, so
// two pictures of different depths carry the same ones. Red, green and blue follow different
// formulas, which makes a swapped channel show up.
PcxPicture picture(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel,
                   std::uint8_t planes) {
  PcxPicture p;
  p.width = width;
  p.height = height;
  p.bitsPerPixel = bitsPerPixel;
  p.planes = planes;
  p.xmin = 30;  // never moves the picture
  p.ymin = 40;
  // A frame pixel is one byte, so the depth stops at 8 bits: 4 planes of 1 bit give values 0 to
  // 15, while 10 planes give 0 to 255 and not 0 to 1023.
  p.pixels = patternPixels(width, height, std::min(8u, unsigned{bitsPerPixel} * planes));
  for (std::size_t i = 0; i < 256; ++i) {
    p.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i / 2)};
  }
  for (std::size_t i = 0; i < 16; ++i)
    p.colours16[i] = {static_cast<std::uint8_t>(i * 16), 1, static_cast<std::uint8_t>(i)};
  return p;
}

class PcxTest : public PictureTest {};

TEST_F(PcxTest, PixelsReadAreThePixelsWritten) {
  struct Case {
    const char* name;
    PcxPicture picture;
    std::size_t columns;  // of each row that reach the frame
  };
  // Rows reach the frame in whole bytes, so padding can follow the last pixel and is expected as
  // zeros. 75 pixels of 4 bits take 38 bytes, which is 76 columns. 99 pixels of 1 bit take 13
  // bytes, made even as 14, which is 112 columns. Wider or taller pictures are cut to the top left
  // 320 x 200.
  std::vector<Case> cases = {
      {"8 bits 320 x 200", picture(320, 200, 8, 1), 320},
      {"8 bits 100 x 30, on colour 15", picture(100, 30, 8, 1), 100},
      {"8 bits 400 x 250", picture(400, 250, 8, 1), 320},
      {"2 bits", picture(320, 200, 2, 1), 320},
      {"4 bits packed, 75 wide", picture(75, 20, 4, 1), 76},
      {"16 colours 640 x 480 in 4 planes", picture(640, 480, 1, 4), 320},
      {"monochrome 99 x 9", picture(99, 9, 1, 1), 112},
  };
  for (std::uint8_t planes = 2; planes <= 8; ++planes)
    cases.push_back({"planar 320 x 200", picture(320, 200, 1, planes), 320});
  PcxPicture extraPlanes = picture(64, 10, 1, 10);
  // Written without the 256 colours at the end, this picture must still be read: the reader may
  // not insist on them here as it does at 8 bits.
  extraPlanes.paletteTrailer = false;
  cases.push_back({"10 planes, the lower 8 used", extraPlanes, 64});
  for (const Case& c : cases) {
    // The planar cases share one name, so the number of planes is what tells them apart in a
    // failure.
    SCOPED_TRACE(std::string(c.name) + ", planes " + std::to_string(c.picture.planes));
    // Without this, pixels left by the case before could pass for pixels written by this one.
    farFill(frameBlock(), 0, frameBytes, kUntouchedPixel);
    Read r = readPcx(formats::buildPcx(c.picture));
    ASSERT_EQ(r.result, pcxRead);
    EXPECT_EQ(info_.backgroundColour, 15);
    EXPECT_TRUE(
        frameIs(expectedFrame(c.picture.pixels, c.picture.width, c.picture.height, c.columns, 15)));
  }
  EXPECT_EQ(takeLastPictureStatus(), ReadOk) << "the PCX reader keeps no IFF status";
  EXPECT_EQ(takeLastPcxFault(), PcxFault::None);
}

TEST_F(PcxTest, EachDepthGetsItsPalette) {
  // The fields of PaletteEntry run blue, green, red, so the arguments are turned round here. The
  // fourth is 0 in an entry the reader has set and 4 in kUntouchedColour.
  auto entry = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return PaletteEntry{b, g, r, 0};
  };
  auto same = [](const PaletteEntry& a, const PaletteEntry& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.unused == b.unused;
  };
  struct Case {
    const char* name;
    PcxPicture picture;
    // Gives the expected entry for an index from 0 to 255.
    std::function<PaletteEntry(std::size_t)> expected;
  };
  // These pictures are named because the lambdas below hold references to them, so they must live
  // as long as the table of cases.
  const PcxPicture eight = picture(16, 2, 8, 1);
  const PcxPicture sixteen = picture(16, 2, 1, 4);
  const PcxPicture eightPlanes = picture(16, 2, 1, 8);
  const std::vector<Case> cases = {
      {"8 bits: all 256 from the end", eight,
       [&](std::size_t i) {
         return entry(eight.palette[i].red, eight.palette[i].green, eight.palette[i].blue);
       }},
      {"8 planes: all 256 from the end too", eightPlanes,
       [&](std::size_t i) {
         return entry(eightPlanes.palette[i].red, eightPlanes.palette[i].green,
                      eightPlanes.palette[i].blue);
       }},
      {"16 colours: the header's, the rest black", sixteen,
       [&](std::size_t i) {
         // PaletteEntry{} is black with unused 0, so entries 16 to 255 must really be written,
         // unlike the ones expected as kUntouchedColour.
         return i < 16 ? entry(sixteen.colours16[i].red, sixteen.colours16[i].green,
                               sixteen.colours16[i].blue)
                       : PaletteEntry{};
       }},
      {"4 colours in 2 planes: the header's first 4", picture(16, 2, 1, 2),
       [&](std::size_t i) {
         // The colours may come from `sixteen` although another picture is read, since picture()
         // fills the same table for both.
         return i < 4 ? entry(sixteen.colours16[i].red, sixteen.colours16[i].green,
                              sixteen.colours16[i].blue)
                      : PaletteEntry{};
       }},
      {"monochrome: black and white, the rest left alone", picture(16, 2, 1, 1),
       [&](std::size_t i) {
         return i == 0 ? entry(0, 0, 0) : i == 1 ? entry(255, 255, 255) : kUntouchedColour;
       }},
      {"2 bits: the four fixed colours", picture(16, 2, 2, 1),
       [&](std::size_t i) {
         // Black, light cyan, light magenta and white are expected even though the header holds
         // other colours.
         const PaletteEntry fixed[] = {entry(0, 0, 0), entry(0x55, 0xFF, 0xFF),
                                       entry(0xFF, 0x55, 0xFF), entry(0xFF, 0xFF, 0xFF)};
         return i < 4 ? fixed[i] : kUntouchedColour;
       }},
  };
  for (const Case& c : cases) {
    showPalette().fill(kUntouchedColour);
    ASSERT_EQ(readPcx(formats::buildPcx(c.picture)).result, pcxRead) << c.name;
    for (std::size_t i = 0; i < 256; ++i) {
      ASSERT_TRUE(same(showPalette()[i], c.expected(i))) << c.name << ", entry " << i;
    }
  }
}

// A hook that returns 1, which the reader must take as a refusal.
int refuse(const PictureInfo&, const PictureHeader&) {
  return 1;
}

TEST_F(PcxTest, EachRefusalHasItsCode) {
  struct Case {
    const char* name;
    // Changes the picture before it is laid out, so the header and the data follow the change.
    std::function<void(PcxPicture&)> content;
    // Changes the bytes after layout, for values that the rest of the file must not follow, such
    // as a plane count of 0.
    std::function<void(formats::PcxImage&)> patch;
    int result;
    PcxFault fault;  // the reason the show gives
    bool paletteChanged;
  };
  using F = PcxFault;
  using I = formats::PcxImage;
  // Calling an empty std::function throws, so a case with nothing to change still needs a function
  // that does nothing.
  auto none = [](PcxPicture&) {};
  auto keep = [](I&) {};
  const std::vector<Case> cases = {
      {"manufacturer 11", none, [](I& i) { i.header[0] = 11; }, pcxRefused, F::NotPcx, false},
      {"version 4", none, [](I& i) { i.header[1] = 4; }, pcxRefused, F::Unsupported, false},
      {"encoding 0", none, [](I& i) { i.header[2] = 0; }, pcxRefused, F::Unsupported, false},
      {"24 bits in 3 planes", [](PcxPicture& p) { p.planes = 3; }, keep, pcxRefused, F::Unsupported,
       false},
      {"0 bits", none, [](I& i) { i.header[3] = 0; }, pcxRefused, F::Unsupported, false},
      {"16 bits in one plane", none, [](I& i) { i.header[3] = 16; }, pcxRefused, F::Unsupported,
       false},
      {"no planes", [](PcxPicture& p) { p.bitsPerPixel = 1; }, [](I& i) { i.header[65] = 0; },
       pcxRefused, F::Unsupported, false},
      {"a header of 67 bytes", none,
       [](I& i) {
         i.data.clear();
         i.trailer.clear();
       },
       pcxRefused, F::ShortFile, false},  // cut below
      {"version 3 with 8 bits", [](PcxPicture& p) { p.version = 3; }, keep, pcxNoPalette,
       F::NoPalette, false},
      {"no marker before the 256 colours", none, [](I& i) { i.trailer[0] = 11; }, pcxNoPalette,
       F::NoPalette, false},
      {"a file too short for a palette", none,
       [](I& i) {
         // 128 header bytes and 100 more make 228, fewer than the 769 that a marker and 256
         // colours of 3 bytes need.
         i.data.clear();
         i.trailer.resize(100);
       },
       pcxNoPalette, F::NoPalette, false},
  };
  for (const Case& c : cases) {
    PcxPicture p = picture(32, 4, 8, 1);
    c.content(p);
    formats::PcxImage image = formats::layoutPcx(p);
    c.patch(image);
    std::vector<std::uint8_t> file = formats::serializePcx(image);
    // The cut is chosen by the case's name, so the text here and in the table must stay the same.
    if (std::string_view(c.name) == "a header of 67 bytes") file.resize(67);
    showPalette().fill(kUntouchedColour);
    farFill(frameBlock(), 0, frameBytes, kUntouchedPixel);
    Read r = readPcx(file);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(takeLastPcxFault(), c.fault) << c.name;
    // Entry 5 stands for the whole palette: its unused byte is still 4 if the reader left it
    // alone.
    EXPECT_EQ(showPalette()[5].unused, c.paletteChanged ? 0 : kUntouchedColour.unused) << c.name;
    // The default hook would have filled this pixel with 15, so the refusal must come before the
    // hook is called.
    EXPECT_EQ(pixel(0, 0), kUntouchedPixel) << c.name << ": no pixel written";
  }
  // The hook, refusing or missing: the palette is set, nothing is decoded.
  for (PictureHook hook : {PictureHook{refuse}, PictureHook{nullptr}}) {
    showPalette().fill(kUntouchedColour);
    EXPECT_EQ(readPcx(formats::buildPcx(picture(32, 4, 8, 1)), hook).result, pcxRefused);
    EXPECT_EQ(takeLastPcxFault(), PcxFault::Unsupported);
    // A 0 here shows that the palette is set before the hook is asked.
    EXPECT_EQ(showPalette()[5].unused, 0);
    EXPECT_EQ(pixel(0, 0), kUntouchedPixel);
  }
}

TEST_F(PcxTest, WithoutDosMemoryForItsRowsThePictureIsRefusedAfterTheHook) {
  // SetUp has already allocated the frame's block, so what fails is the reader's own request.
  leaveFreeBytes(0);
  Read r = readPcx(formats::buildPcx(picture(32, 4, 8, 1)));
  EXPECT_EQ(r.result, pcxNoMemory);
  EXPECT_EQ(takeLastPcxFault(), PcxFault::NoMemory);
  EXPECT_EQ(pixel(0, 0), 15) << "the hook filled the background";
}

// A 16 x 2 8-bit picture whose coded rows are given byte by byte.
std::vector<std::uint8_t> codedRows(std::vector<std::uint8_t> data, std::uint8_t bitsPerPixel = 8,
                                    std::uint8_t planes = 1, std::uint16_t bytesPerLine = 16) {
  PcxPicture p = picture(16, 2, bitsPerPixel, planes);
  // Must suit the depth: 16 pixels take 16 bytes at 8 bits, but 2 bytes in each plane at 1 bit.
  p.bytesPerLine = bytesPerLine;
  formats::PcxImage image = formats::layoutPcx(p);
  // Replaced after layout, so the header and any palette at the end remain those of a valid
  // picture.
  image.data = std::move(data);
  return formats::serializePcx(image);
}

TEST_F(PcxTest, RunsAtTheEdgesOfRowsAndPlanes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    // In the planar cases plane 0 gives bit 0 of a pixel and plane 1 gives bit 1. Row 0 of the
    // last case is FFh FFh, then FFh 0Fh: pixels 0 to 7 are 3, pixels 8 to 11 have only plane 0
    // and are 1, and pixels 12 to 15 are 3 again.
    std::vector<std::uint8_t> row0, row1;  // the first 16 pixels of frame rows 0 and 1
  };
  // The length lies in the low six bits, so n may be 0 to 63; a larger one would spill into the
  // mark C0h.
  auto run = [](std::size_t n, std::uint8_t v) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(0xC0 | n), v};
  };
  auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  std::vector<std::uint8_t> sixteen3(16, 3), sixteen4(16, 4);
  // A row at 8 bits is 16 bytes. Runs of 5 and 11 fill it exactly. Of a run of 20 the last 4 are
  // dropped, so row 1 starts with the next code and holds only 4s. C0h counts as one byte, which
  // leaves 15 for the run after it.
  const std::vector<Case> cases = {
      {"C5h 07h is five 7s",
       codedRows(cat({run(5, 7), run(11, 1), run(16, 4)})),
       {7, 7, 7, 7, 7, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       sixteen4},
      {"a run is cut at the row's end", codedRows(cat({run(20, 3), run(16, 4)})), sixteen3,
       sixteen4},
      {"C0h gives its value once",
       codedRows(cat({run(0, 9), run(15, 3), run(16, 4)})),
       {9, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
       sixteen4},
      // Two planes of 2 bytes a line, and the file ends after the first 3 bytes of row 0.
      {"a cut file reads as zeros",
       codedRows(cat({run(3, 0xFF)}), 1, 2, 2),
       {3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1},
       std::vector<std::uint8_t>(16, 0)},
      // The run of 3 FFh covers plane 0 and the first byte of
      // plane 1 of row 0; row 1 starts afresh.
      {"a run goes on into the next plane of its row",
       codedRows(cat({run(3, 0xFF), {0x0F}, run(4, 0)}), 1, 2, 2),
       {3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 3, 3, 3, 3},
       std::vector<std::uint8_t>(16, 0)},
  };
  for (const Case& c : cases) {
    farFill(frameBlock(), 0, frameBytes, kUntouchedPixel);
    ASSERT_EQ(readPcx(c.file).result, pcxRead) << c.name;
    for (std::size_t x = 0; x < 16; ++x) {
      EXPECT_EQ(pixel(x, 0), c.row0[x]) << c.name << ", row 0, x " << x;
      EXPECT_EQ(pixel(x, 1), c.row1[x]) << c.name << ", row 1, x " << x;
    }
  }
}

}  // namespace
}  // namespace showplay::testing_support
