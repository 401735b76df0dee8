#pragma once
// A lossless animated WebP made through libwebp's animation encoder: RGB images, each shown from
// its timestamp to the next one's, to the millisecond. The encoder keeps the file in memory until
// it is assembled at the end.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct WebPAnimEncoder;

namespace host {

class WebpAnimation {
 public:
  WebpAnimation(int width, int height);
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  // `rgb` holds width x height pixels of 3 bytes; timestamps (in milliseconds from the start) go
  // up with each image. False, with error() set, when the encoder fails.
  bool add(std::span<const std::uint8_t> rgb, std::int64_t timestampMs);
  // The file, in which the last image lasts until `endMs`; empty, with error() set, on failure.
  std::vector<std::uint8_t> assemble(std::int64_t endMs);
  const std::string& error() const { return error_; }
  int images() const { return images_; }

 private:
  void failWithEncoderError(const char* what);

  WebPAnimEncoder* encoder_ = nullptr;
  int width_;
  int height_;
  int images_ = 0;
  std::string error_;
};

}  // namespace host
