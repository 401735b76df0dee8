// The lossless animated WebP, read back through libwebp's demuxer.
#include "host/webp_animation.h"

#include <gtest/gtest.h>

#include "tests/support/webp_read.h"

namespace host {
namespace {

TEST(WebpAnimation, EveryImageExactForItsTimeToTheMillisecond) {
  constexpr int kWidth = 32;
  constexpr int kHeight = 20;
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
  // The product is cut to a byte, so the values wrap and neighbouring components differ.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
  images.push_back(rgb);
  // Byte 100 is the second component of pixel 33, which is column 1 of row 1.
  rgb[100] ^= 1;  // one component of one pixel: lossless keeps it
  images.push_back(rgb);
  // Bytes 300 to 899 are pixels 100 to 299, a change that runs over rows 3 to 9.
  for (std::size_t i = 300; i < 900; ++i) rgb[i] = static_cast<std::uint8_t>(255 - rgb[i]);
  images.push_back(rgb);
  const std::int64_t timestamps[] = {0, 14, 29};  // a 70 Hz screen's frames, rounded each

  WebpAnimation webp(kWidth, kHeight);
  for (std::size_t i = 0; i < images.size(); ++i)
    ASSERT_TRUE(webp.add(images[i], timestamps[i])) << webp.error();
  // The argument is the time at which the animation ends; without it the last image would have no
  // length.
  std::vector<std::uint8_t> file = webp.assemble(1000);
  ASSERT_FALSE(file.empty()) << webp.error();

  kit_testing::WebpRead read = kit_testing::readWebp(file);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.width, kWidth);
  EXPECT_EQ(read.height, kHeight);
  ASSERT_EQ(read.frameCount, 3);
  // Each image lasts until the next one's timestamp: 14 - 0, 29 - 14, and 1000 - 29 for the last.
  const int durations[] = {14, 15, 971};
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(read.frames[i].durationMs, durations[i]) << i;
    EXPECT_TRUE(read.frames[i].rgb == images[i]) << "image " << i;
  }
}

}  // namespace
}  // namespace host
