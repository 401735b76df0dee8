// A picture entry of the show: the page buffer lent while it is read, the screen and the DAC
// afterwards, and Home, which starts the display time again without reading the file again.
#include <gtest/gtest.h>

#include "formats/iff_writer.h"
#include "formats/pcx_writer.h"
#include "pc/keyboard.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/anim/page_cache.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show.h"
#include "showplay/control/show_state.h"
#include "showplay/dos/services.h"
#include "tests/showplay_control/fixture.h"

namespace showplay::testing_support {
namespace {

class PictureEntryTest : public ShowTest {
 protected:
  formats::IffPicture picture() {
    formats::IffPicture p;
    p.width = 320;
    p.height = 200;
    p.pixels.resize(64000);
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
      p.pixels[i] = static_cast<std::uint8_t>(i * 13 / 7);
    for (int i = 0; i < 256; ++i)
      p.colours.push_back({static_cast<std::uint8_t>(i), 9, static_cast<std::uint8_t>(255 - i)});
    return p;
  }
  void writePicture() {
    std::vector<std::uint8_t> bytes = formats::buildIff(picture());
    writeFile("show/p.lbm", std::string(bytes.begin(), bytes.end()));
  }
  // Boots with that much DOS memory, takes the page buffers and plays show\NAME.
  Output show(std::uint32_t kilobytes, std::int16_t displayTime, pc::MachineConfig config = {},
              const std::string& name = "p.lbm") {
    config.dos.memoryKilobytes = kilobytes;
    boot(std::move(config));
    saveCurrentDirectory(showState().startDirectory);
    installCriticalErrorHandler();
    allocatePageBuffers();
    addEntry(name, 0, 0, displayTime, defaultEntryFlags);
    return capture([] { showPictureEntry(*playList().currentEntry); });
  }
};

TEST_F(PictureEntryTest, TheLentPageBufferMakesRoomForTheReader) {
  writePicture();
  // Three page buffers fill 192 KB exactly; only the lent one leaves room for the reader.
  Output out = show(192, 1);
  ASSERT_EQ(out.status, kReturned) << out.out;
  EXPECT_EQ(pageBuffers().bufferCount, 3);
  EXPECT_FALSE(pageBuffer(2).empty()) << "taken back";
  std::vector<std::uint8_t> screen(pc::machine().vga().memory().begin(),
                                   pc::machine().vga().memory().begin() + 64000);
  EXPECT_EQ(screen, picture().pixels);
  const auto& dac = pc::machine().vga().dac();
  EXPECT_EQ(dac[3 * 200], ((200 & 0xFC) | 3) >> 2);
  EXPECT_EQ(dac[3 * 200 + 2], (((255 - 200) & 0xFC) | 3) >> 2);
}

TEST_F(PictureEntryTest, WithTwoPageBuffersNoneIsLent) {
  writePicture();
  Output out = show(128, 1);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.out, "Internal error while reading \"c:\\show\\p.lbm\"\n");
}

TEST_F(PictureEntryTest, HomeStartsTheDisplayTimeAgainWithoutReadingAgain) {
  // A small picture is read with one DOS read; every read after it would fail and end the show.
  formats::IffPicture small;
  small.width = 16;
  small.height = 2;
  small.planes = 1;
  std::vector<std::uint8_t> bytes = formats::buildIff(small);
  writeFile("show/p.lbm", std::string(bytes.begin(), bytes.end()));
  pc::MachineConfig config;
  config.dos.readFailures = {{root_ / "show" / "p.lbm", 2, 0x0B, 1000}};
  config.input.push_back({pc::secondsToClocks(1.5), pc::InputEvent::Kind::Key, pc::key::kHome});
  Output out = show(600, 2, config);
  EXPECT_EQ(out.status, kReturned) << out.out;
  double endSeconds = static_cast<double>(pc::machine().now()) / pc::kClocksPerSecond;
  EXPECT_NEAR(endSeconds, 3.5, 0.15) << "two seconds from the Home at 1.5 s";
}

// A critical error at any read of a picture ends the show as the disk's fault, however the reader
// took the failed call: as an empty first fill (IFF read 1), a status of its own (IFF reads 2
// and 4), a short header (PCX read 1), a missing palette (PCX reads 2 and 3) or an end of the
// image data that would read as zeros (PCX read 5).
TEST_F(PictureEntryTest, AReadFaultAtAnyReadEndsTheShowWithTheDiskMessage) {
  writePicture();
  formats::PcxPicture pcx;
  pcx.width = 320;
  pcx.height = 200;
  pcx.pixels = picture().pixels;
  std::vector<std::uint8_t> pcxBytes = formats::buildPcx(pcx);
  writeFile("show/p.pcx", std::string(pcxBytes.begin(), pcxBytes.end()));
  struct Case {
    std::string file;
    int readNumber;
  };
  for (const Case& c : {Case{"p.lbm", 1}, Case{"p.lbm", 2}, Case{"p.lbm", 4}, Case{"p.pcx", 1},
                        Case{"p.pcx", 2}, Case{"p.pcx", 3}, Case{"p.pcx", 5}}) {
    pc::MachineConfig config;
    config.dos.readFailures = {{root_ / "show" / c.file, c.readNumber, 0x0B, 1}};
    Output out = show(600, 1, config, c.file);
    EXPECT_EQ(out.status, 1) << c.file << " read " << c.readNumber;
    EXPECT_EQ(out.out, "Disk error while reading file \"c:\\show\\" + c.file + "\"\n")
        << c.file << " read " << c.readNumber;
  }
  // Without a fault both are shown.
  for (const std::string file : {"p.lbm", "p.pcx"}) {
    Output out = show(600, 1, {}, file);
    EXPECT_EQ(out.status, kReturned) << file << ": " << out.out;
  }
}

}  // namespace
}  // namespace showplay::testing_support
