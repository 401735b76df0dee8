// The lossless animated WebP, read back through libwebp's demuxer.
#include "host/webp_animation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/webp_read.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 32;
constexpr int kHeight = 20;

std::vector<std::uint8_t> rgbOf(const WebpAnimation::Image& image) {
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t pixel : image) {
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<std::uint8_t>(pixel));
  }
  return rgb;
}

// Images that change in each way a frame must follow: one component of one pixel at an odd
// place, a block, and nothing at all but time (a frame longer than the format's 24-bit
// duration). The last lasts until 20,000,000 ms.
std::vector<std::pair<WebpAnimation::Image, std::int64_t>> changingImages() {
  WebpAnimation::Image image(kWidth * kHeight);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010307u & 0xFFFFFF);
  std::vector<std::pair<WebpAnimation::Image, std::int64_t>> images = {{image, 0}};
  image[3 * kWidth + 7] ^= 1;  // lossless keeps it
  images.push_back({image, 14});
  for (std::size_t i = 100; i < 300; ++i) image[i] = ~image[i] | 0xFF000000u;
  images.push_back({image, 29});
  return images;
}

struct Written {
  std::vector<std::uint8_t> bytes;
  std::string error;
};

// The animation through a file of its own (`seekable`) or a pipe, with `threads` workers.
Written write(bool seekable, int threads) {
  const fs::path path =
      fs::path(testing::TempDir()) / ("webp_animation_" + std::to_string(::getpid()) + ".webp");
  int pipeEnds[2] = {-1, -1};
  std::string name = path.string();
  if (!seekable) {
    EXPECT_EQ(::pipe(pipeEnds), 0);
    name = "/dev/fd/" + std::to_string(pipeEnds[1]);
  }
  Written written;
  {
    OutputFile out;
    EXPECT_TRUE(out.open(name)) << out.error();
    WebpSettings settings;
    settings.threads = threads;
    WebpAnimation webp(out, kWidth, kHeight, settings);
    for (const auto& [image, ms] : changingImages()) webp.add(image, ms);
    webp.finish(20'000'000);
    out.commit();
    written.error = out.error();
  }
  if (seekable) {
    written.bytes = kit_testing::bytesOf(path);
    fs::remove(path);
  } else {
    ::close(pipeEnds[1]);
    std::uint8_t chunk[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
      written.bytes.insert(written.bytes.end(), chunk, chunk + got);
    ::close(pipeEnds[0]);
  }
  return written;
}

TEST(WebpAnimation, EveryImageExactForItsTimeToTheMillisecond) {
  const auto images = changingImages();
  Written written = write(true, 2);
  ASSERT_EQ(written.error, "");
  kit_testing::WebpRead read = kit_testing::readWebp(written.bytes);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.width, kWidth);
  EXPECT_EQ(read.height, kHeight);
  // The last image goes on past 16,777,215 ms in a frame that changes nothing.
  ASSERT_EQ(read.frameCount, 4);
  const int durations[] = {14, 15, 16777215, 20'000'000 - 29 - 16777215};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read.frames[i].durationMs, durations[i]) << i;
    EXPECT_TRUE(read.frames[i].rgb == rgbOf(images[std::min<std::size_t>(i, 2)].first))
        << "image " << i;
  }
}

TEST(WebpAnimation, TheSameBytesWhateverTheWorkersAndTheDestination) {
  const Written alone = write(true, 0);
  ASSERT_EQ(alone.error, "");
  ASSERT_FALSE(alone.bytes.empty());
  const struct {
    bool seekable;
    int threads;
  } cases[] = {{true, 1}, {true, 4}, {false, 0}, {false, 3}};
  for (const auto& c : cases) {
    const Written other = write(c.seekable, c.threads);
    EXPECT_EQ(other.error, "");
    EXPECT_TRUE(other.bytes == alone.bytes)
        << (c.seekable ? "a file" : "a pipe") << ", " << c.threads << " workers";
  }
}

}  // namespace
}  // namespace host
