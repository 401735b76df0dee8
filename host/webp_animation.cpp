/*
 * Feeds RGB images to libwebp's animation encoder and returns the finished file as a vector. The
 * constructor makes the encoder, add() hands over one image at a time, and assemble() ends the
 * last image and collects the bytes. They share error_: once it is set, add() and assemble()
 * return at once, which also keeps them off an encoder that was never made.
 */
#include "host/webp_animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <climits>

namespace host {

namespace {

// libwebp's lossless effort, 0 (fastest) to 9 (smallest). A show is mostly flat colours and
// small changes, which the fast levels already pack well; the slow ones cost many times the
// time for a few per cent.
constexpr int kLosslessLevel = 1;

}  // namespace

WebpAnimation::WebpAnimation(int width, int height) : width_(width), height_(height) {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) {
    error_ = "the WebP library is not the one the kit was built with";
    return;
  }
  options.anim_params.loop_count = 0;  // played over and over, as a show is
  options.allow_mixed = 0;             // lossless throughout
  encoder_ = WebPAnimEncoderNew(width, height, &options);
  if (encoder_ == nullptr) error_ = "out of memory for the WebP encoder";
}

WebpAnimation::~WebpAnimation() {
  if (encoder_ != nullptr) WebPAnimEncoderDelete(encoder_);
}

void WebpAnimation::failWithEncoderError(const char* what) {
  const char* reason = WebPAnimEncoderGetError(encoder_);
  error_ =
      std::string(what) + (reason != nullptr && *reason != '\0' ? std::string(": ") + reason : "");
}

bool WebpAnimation::add(std::span<const std::uint8_t> rgb, std::int64_t timestampMs) {
  if (!error_.empty()) return false;
  // The encoder takes timestamps as int, so the cast below holds only up to 2,147,483,647 ms, just
  // under 25 days.
  if (timestampMs > INT_MAX) {
    error_ = "the WebP's timestamps end at 24 days";
    return false;
  }
  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kLosslessLevel)) {
    error_ = "the WebP library refused its settings";
    return false;
  }
  config.exact = 1;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    error_ = "the WebP library refused its settings";
    return false;
  }
  picture.width = width_;
  picture.height = height_;
  // Set before the import, so that the pixels go in as ARGB; the default YUV conversion would lose
  // colour.
  picture.use_argb = 1;
  bool ok = WebPPictureImportRGB(&picture, rgb.data(), width_ * 3) != 0;
  if (!ok) {
    error_ = "out of memory for a WebP image";
  } else if (!WebPAnimEncoderAdd(encoder_, &picture, static_cast<int>(timestampMs), &config)) {
    failWithEncoderError("the WebP encoder failed");
    ok = false;
  } else {
    ++images_;
  }
  // Reached after a failed import or add too, since the picture owns its pixel buffer.
  WebPPictureFree(&picture);
  return ok;
}

std::vector<std::uint8_t> WebpAnimation::assemble(std::int64_t endMs) {
  if (!error_.empty()) return {};
  if (endMs > INT_MAX) {
    error_ = "the WebP's timestamps end at 24 days";
    return {};
  }
  // A null image adds no picture, only an end time: a last image at 1000 with endMs 1500 shows for
  // 500 ms.
  if (!WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(endMs), nullptr)) {
    failWithEncoderError("the WebP encoder failed");
    return {};
  }
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder_, &data)) {
    failWithEncoderError("the WebP encoder failed");
    return {};
  }
  // Copied first, because WebPDataClear frees the library's buffer.
  std::vector<std::uint8_t> file(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return file;
}

}  // namespace host
