#pragma once
// Picture files written into the test's drive C:, read the way the show reads them: from a fresh
// handle into an off-screen frame buffer in a DOS block, with the show's palette buffer and hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/display/cycling.h"
#include "showplay/display/frame_buffer.h"
#include "showplay/display/palette.h"
#include "showplay/dos/services.h"
#include "showplay/picture/ilbm.h"
#include "showplay/picture/pcx.h"
#include "tests/showplay_control/fixture.h"

namespace showplay::testing_support {

// What the frame buffer and the palette buffer hold before a read, so that a test sees every
// byte the reader wrote and every byte it left alone.
inline constexpr std::uint8_t kUntouchedPixel = 0xEE;
inline constexpr PaletteEntry kUntouchedColour{1, 2, 3, 4};

class PictureTest : public ShowTest {
 protected:
  void SetUp() override {
    ShowTest::SetUp();
    boot();
    frameSegment_ = dosAllocate(pageBufferBytes);
    ASSERT_NE(frameSegment_, 0);
    frame_ = offscreenFrameBuffer(frameBlock());
    farFill(frameBlock(), 0, frameBytes, kUntouchedPixel);
    showPalette().fill(kUntouchedColour);
  }

  std::span<std::uint8_t> frameBlock() { return pc::machine().dos().block(frameSegment_); }
  std::uint8_t pixel(std::size_t x, std::size_t y) { return frameBlock()[y * 320 + x]; }

  void writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    writeFile("show/" + name, std::string(bytes.begin(), bytes.end()));
  }

  enum class Reader { Iff, Pcx };
  struct Read {
    int result = -1;
    int exitStatus = kReturned;
    std::string out;
  };
  // Reads show/NAME from its first byte, as the show does.
  Read read(Reader reader, const std::string& name, PictureHook hook = fillBackground) {
    Read r;
    int handle = dosOpen(name.c_str(), 0);
    EXPECT_GT(handle, 0) << name;
    info_ = PictureInfo{&frame_, 15, ranges_, static_cast<std::int16_t>(ranges_.size())};
    // The file as the show names it: the current entry's, when the test made one.
    const DosPath path = playList().currentEntry->dosPath();
    Output output = capture([&] {
      r.result = reader == Reader::Iff ? readIffPicture(handle, info_, showPalette(), hook, path)
                                       : readPcxPicture(handle, info_, showPalette(), hook);
    });
    dosClose(handle);
    r.exitStatus = output.status;
    r.out = output.out;
    return r;
  }
  Read readIff(const std::vector<std::uint8_t>& bytes, PictureHook hook = fillBackground) {
    writeBytes("p.lbm", bytes);
    return read(Reader::Iff, "p.lbm", hook);
  }
  Read readPcx(const std::vector<std::uint8_t>& bytes, PictureHook hook = fillBackground) {
    writeBytes("p.pcx", bytes);
    return read(Reader::Pcx, "p.pcx", hook);
  }

  // Takes DOS memory until at most `bytes` (plus headers) are left in the largest free block.
  void leaveFreeBytes(std::uint32_t bytes) {
    pc::DosResult largest = pc::machine().dos().allocate(0xFFFF);
    ASSERT_TRUE(largest.carry());
    std::uint32_t keep = (bytes + 15) / 16;
    if (largest.value > keep + 1) {
      auto filler = static_cast<std::uint16_t>(largest.value - keep - 1);
      ASSERT_FALSE(pc::machine().dos().allocate(filler).carry());
    }
  }

  // The first pixel of the frame buffer that differs from `expected`, as a failure message.
  ::testing::AssertionResult frameIs(const std::vector<std::uint8_t>& expected) {
    for (std::size_t i = 0; i < frameBytes; ++i) {
      if (frameBlock()[i] != expected[i]) {
        return ::testing::AssertionFailure()
               << "pixel (" << i % 320 << ", " << i / 320 << ") is " << int{frameBlock()[i]}
               << ", expected " << int{expected[i]};
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::uint16_t frameSegment_ = 0;
  FrameBuffer frame_;
  CycleRanges ranges_{};
  PictureInfo info_;
};

// Pixel values that differ from their neighbours in every bit plane.
inline std::vector<std::uint8_t> patternPixels(std::size_t width, std::size_t height,
                                               unsigned bits) {
  std::vector<std::uint8_t> pixels(width * height);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // Runs as well as noise, so that the run-length coders make both kinds of run.
    std::uint32_t value = (i / 7) % 5 == 0 ? static_cast<std::uint32_t>(i / 70) : seed >> 16;
    pixels[i] = static_cast<std::uint8_t>(value & ((1u << bits) - 1));
  }
  return pixels;
}

// The frame a picture leaves: its pixels in the top left corner, `columns` of each row (with
// zeros for row padding), on the background when smaller than the screen.
inline std::vector<std::uint8_t> expectedFrame(const std::vector<std::uint8_t>& pixels,
                                               std::size_t width, std::size_t height,
                                               std::size_t columns, std::uint8_t background) {
  std::vector<std::uint8_t> frame(frameBytes,
                                  width < 320 || height < 200 ? background : kUntouchedPixel);
  for (std::size_t y = 0; y < std::min<std::size_t>(height, 200); ++y) {
    for (std::size_t x = 0; x < std::min<std::size_t>(columns, 320); ++x) {
      frame[y * 320 + x] = x < width ? pixels[y * width + x] : 0;
    }
  }
  return frame;
}

}  // namespace showplay::testing_support
