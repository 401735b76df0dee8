// Pictures in the showplay program: what is on the screen (pixels through the DAC, as PNG
// snapshots and the frame log). The messages of the pictures that cannot be read are with every
// other ending, in the program's own suite.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/anim_writer.h"
#include "formats/iff_writer.h"
#include "formats/pcx_writer.h"
#include "host/image.h"
#include "tests/showplay_e2e/showplay_run.h"
#include "tests/support/png_read.h"

namespace {

namespace fs = std::filesystem;

using kit_testing::quoted;
using kit_testing::slurp;

// A 320 x 200 snapshot's RGB bytes; nothing for a picture of another size.
std::vector<std::uint8_t> readPngRgb(const fs::path& path) {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb = kit_testing::readPngRgb(path, width, height);
  // An empty result makes the caller's size check fail before any pixel is indexed.
  if (width != 320 || height != 200) return {};
  return rgb;
}

// The colour a palette component of the picture shows as, through the 6-bit DAC.
std::uint8_t shown(std::uint8_t component) {
  // The two low bits are lost on the way: 255 goes to the DAC as 63, and 4 to 7 all show as the
  // same level.
  return host::dacTo8Bit(component >> 2);
}

class ShowplayPictures : public kit_testing::ShowplayRun {};

// Each pixel is its column XOR three times its row, cut to a byte: column 5 of row 2 gives 5 ^ 6 =
// 3. Neighbouring rows differ, so a row that is shifted or drawn twice shows up.
std::vector<std::uint8_t> pattern(std::size_t width, std::size_t height) {
  std::vector<std::uint8_t> pixels(width * height);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i % width) ^ (i / width * 3));
  return pixels;
}

TEST_F(ShowplayPictures, EachPictureIsOnTheScreenInItsColours) {
  formats::IffPicture ilbm;
  ilbm.width = 320;
  ilbm.height = 200;
  ilbm.pixels = pattern(320, 200);
  // One entry for each value a pixel can take; the blue component wraps past 255.
  for (int i = 0; i < 256; ++i) {
    ilbm.colours.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                            static_cast<std::uint8_t>(i * 7)});
  }
  writeBytes("full.lbm", formats::buildIff(ilbm));
  formats::PcxPicture pcx;
  pcx.width = 120;  // on colour 15 of its palette
  pcx.height = 50;
  pcx.pixels = pattern(120, 50);
  for (int i = 0; i < 256; ++i) {
    pcx.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(255 - i),
                                                static_cast<std::uint8_t>(i * 5),
                                                static_cast<std::uint8_t>(i)};
  }
  writeBytes("small.pcx", formats::buildPcx(pcx));

  // Each picture is given 2 with -t, so snapshot time 1 falls within the first and 3 within the
  // second.
  Result r =
      run({"--snapshot", "1:" + (root_ / "a.png").string() + ",3:" + (root_ / "b.png").string()},
          {"-t", "2", "full.lbm", "-t", "2", "small.pcx"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  struct Shot {
    const char* file;
    std::function<formats::Rgb(std::size_t x, std::size_t y)> expected;
  };
  auto ilbmColour = [&](std::size_t x, std::size_t y) {
    formats::Rgb c = ilbm.colours[ilbm.pixels[y * 320 + x]];
    // The colour map's components keep their top six bits, with ones below.
    auto cmap = [](std::uint8_t v) {
      // A component of 5 becomes 7 and one of 3 becomes 0. shown() then drops the two low bits, so
      // this rounding does not change the level expected on the screen.
      return static_cast<std::uint8_t>(v < 4 ? 0 : (v & 0xFC) | 3);
    };
    return formats::Rgb{cmap(c.red), cmap(c.green), cmap(c.blue)};
  };
  auto pcxColour = [&](std::size_t x, std::size_t y) {
    // Outside the 120 x 50 pixels the screen has entry 15, which is {240, 75, 15} here.
    return pcx.palette[x < 120 && y < 50 ? pcx.pixels[y * 120 + x] : 15];
  };
  for (const Shot& shot : {Shot{"a.png", ilbmColour}, Shot{"b.png", pcxColour}}) {
    std::vector<std::uint8_t> rgb = readPngRgb(root_ / shot.file);
    // Has to stop the test, since the loop below indexes all 192000 bytes.
    ASSERT_EQ(rgb.size(), 320u * 200 * 3) << shot.file;
    for (std::size_t i = 0; i < 64000; ++i) {
      formats::Rgb want = shot.expected(i % 320, i / 320);
      // ASSERT ends the test at the first wrong pixel; a picture that is wrong all over would
      // otherwise report up to 64000 failures.
      ASSERT_EQ((std::vector<std::uint8_t>{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}),
                (std::vector<std::uint8_t>{shown(want.red), shown(want.green), shown(want.blue)}))
          << shot.file << " at (" << i % 320 << ", " << i / 320 << ")";
    }
  }
}

// The frame log's lines: pixels and DAC checksums.
struct LogLine {
  // Both are compared with host::crc32Of: pix over the 64000 pixels of the frame, dac over the 768
  // bytes of the DAC.
  std::uint32_t pix;
  std::uint32_t dac;
};
std::vector<LogLine> linesOf(const std::string& log) {
  std::vector<LogLine> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    unsigned pix = 0, dac = 0;
    // The starred fields are read but not stored, so 2 means that both checksums were found. Any
    // other line is dropped.
    if (std::sscanf(line.c_str(), "frame=%*d t=%*s pix=%x dac=%x", &pix, &dac) == 2)
      lines.push_back({pix, dac});
  }
  return lines;
}

TEST_F(ShowplayPictures, BlackFirstThenThePictureThenItsColoursCycle) {
  formats::AnimContent anim;  // cycles too, and leaves cycling on without a handler
  anim.frames.resize(2);
  anim.cycles[0] = {0, 16384, 0, 1, 8};
  for (int i = 0; i < 256; ++i)
    formats::setColour(anim.palette, static_cast<std::uint8_t>(i), 50, static_cast<std::uint8_t>(i),
                       9);
  std::vector<std::uint8_t> animBytes = formats::buildAnim(anim);
  writeBytes("cycle.anm", animBytes);
  formats::IffPicture ilbm;
  ilbm.width = 320;
  ilbm.height = 200;
  ilbm.planes = 4;
  ilbm.pixels = pattern(320, 200);
  // Four planes hold pixel values 0 to 15 only, and the checksum below is taken from these same
  // values.
  for (auto& p : ilbm.pixels) p &= 15;
  // Steps of 16 stay distinct after the cut to six bits, so each rotation of the range gives a
  // different DAC checksum.
  for (int i = 0; i < 16; ++i) ilbm.colours.push_back({static_cast<std::uint8_t>(i * 16), 8, 8});
  // Entries 2 to 12 are 11 colours, enough for more than the five different DAC states that the
  // check below asks for.
  ilbm.ranges = {{0, 16384, 0, 2, 12}};
  writeBytes("cycle.lbm", formats::buildIff(ilbm));
  std::vector<std::uint8_t> frame(ilbm.pixels);
  // The picture fills the screen, so the checksum of its pixels marks its frames in the log.
  const std::uint32_t picturePix = host::crc32Of(frame);
  const std::uint32_t blackDac = host::crc32Of(std::vector<std::uint8_t>(768, 0));

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // Whether the DAC is still all black in the first frame that has the picture's pixels.
    bool black;
    bool cycles;
  };
  // Both shows start with the animation, which leaves cycling on. With nb the picture has neither
  // the black DAC first nor a cycle of its own colours.
  const std::vector<Case> cases = {
      {"after a cycling animation", {"-t", "1", "cycle.anm", "-t", "2", "cycle.lbm"}, true, true},
      {"no black palette", {"-t", "1", "cycle.anm", "nb", "-t", "2", "cycle.lbm"}, false, false},
  };
  for (const Case& c : cases) {
    fs::path log = root_ / "frames.log";
    Result r = run({"--frame-log", log.string()}, c.arguments);
    ASSERT_EQ(r.status, 0) << c.name << r.out;
    std::vector<LogLine> lines = linesOf(slurp(log));
    std::size_t first = 0;
    while (first < lines.size() && lines[first].pix != picturePix) ++first;
    // Stops here because lines[first] is read next.
    ASSERT_LT(first, lines.size()) << c.name << ": the picture was never on the screen";
    EXPECT_EQ(lines[first].dac == blackDac, c.black) << c.name;
    std::set<std::uint32_t> dacs;
    // Ends at the first frame with other pixels, so DAC states from before or after the picture
    // are not counted.
    for (std::size_t i = first; i < lines.size() && lines[i].pix == picturePix; ++i)
      dacs.insert(lines[i].dac);
    // The DAC black (perhaps), then the picture's colours, then one rotation per tick.
    EXPECT_EQ(dacs.size() > 5, c.cycles) << c.name << ": " << dacs.size() << " different DACs";
  }
}

}  // namespace
