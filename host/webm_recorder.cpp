#include "host/webm_recorder.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>

#include "host/image.h"
#include "host/webp_recorder.h"
#include "pc/ega.h"

namespace host {

namespace {

// A key frame at least this often (in frames), so that a player can start or seek there.
constexpr unsigned kKeyFrameFrames = 300;
// VP9's effort: 8 is the fastest of its real-time speeds, and a 320 x 200 screen of flat colours
// still comes out sharp at the quality below.
constexpr int kSpeed = 8;
// The constant quality of profile 0, 0 (best) to 63.
constexpr int kQuality = 12;

// Studio-range BT.601, as VP9 players take profile 0 to be.
std::uint8_t lumaOf(int r, int g, int b) {
  return static_cast<std::uint8_t>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
}
std::uint8_t blueDifferenceOf(int r, int g, int b) {
  return static_cast<std::uint8_t>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
}
std::uint8_t redDifferenceOf(int r, int g, int b) {
  return static_cast<std::uint8_t>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
}

}  // namespace

// libvpx's VP9 encoder, opened again at each change of the image's size.
class Vp9Encoder {
 public:
  explicit Vp9Encoder(bool exact) : exact_(exact) {}
  ~Vp9Encoder() { close(); }
  Vp9Encoder(const Vp9Encoder&) = delete;
  Vp9Encoder& operator=(const Vp9Encoder&) = delete;

  // The frame as a byte that tells a key frame, then VP9's bytes; empty, with error() set, when
  // the encoder fails.
  OrderedWorkers::Bytes encode(const WebmRecorder::Image& image, std::int64_t ms,
                               std::int64_t durationMs);
  const std::string& error() const { return error_; }

 private:
  bool open(int width, int height);
  void close();
  void fill(const WebmRecorder::Image& image);
  void fail(const char* what);

  bool exact_;
  bool open_ = false;
  vpx_codec_ctx_t codec_{};
  vpx_image_t* picture_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::string error_;
};

void Vp9Encoder::fail(const char* what) {
  const char* detail = open_ ? vpx_codec_error_detail(&codec_) : nullptr;
  error_ = std::string(what) + (open_ ? std::string(": ") + vpx_codec_error(&codec_) : "") +
           (detail != nullptr ? std::string(" (") + detail + ")" : "");
}

void Vp9Encoder::close() {
  if (open_) vpx_codec_destroy(&codec_);
  open_ = false;
  if (picture_ != nullptr) vpx_img_free(picture_);
  picture_ = nullptr;
}

bool Vp9Encoder::open(int width, int height) {
  close();
  vpx_codec_enc_cfg_t config;
  if (vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &config, 0) != VPX_CODEC_OK) {
    fail("the VP9 encoder has no settings");
    return false;
  }
  config.g_w = static_cast<unsigned>(width);
  config.g_h = static_cast<unsigned>(height);
  config.g_timebase = {1, 1000};
  config.g_profile = exact_ ? 1 : 0;
  config.g_threads = 1;        // the same frames whatever the machine
  config.g_lag_in_frames = 0;  // each frame out as it goes in
  config.g_pass = VPX_RC_ONE_PASS;
  config.rc_end_usage = VPX_Q;
  config.rc_dropframe_thresh = 0;
  config.kf_mode = VPX_KF_AUTO;
  config.kf_min_dist = 0;
  config.kf_max_dist = kKeyFrameFrames;
  if (vpx_codec_enc_init(&codec_, vpx_codec_vp9_cx(), &config, 0) != VPX_CODEC_OK) {
    fail("the VP9 encoder refused its settings");
    return false;
  }
  open_ = true;
  bool ok = vpx_codec_control(&codec_, VP8E_SET_CPUUSED, kSpeed) == VPX_CODEC_OK &&
            vpx_codec_control(&codec_, VP9E_SET_TUNE_CONTENT, VP9E_CONTENT_SCREEN) == VPX_CODEC_OK;
  if (exact_) {
    ok = ok && vpx_codec_control(&codec_, VP9E_SET_LOSSLESS, 1) == VPX_CODEC_OK &&
         vpx_codec_control(&codec_, VP9E_SET_COLOR_SPACE, VPX_CS_SRGB) == VPX_CODEC_OK;
  } else {
    ok = ok && vpx_codec_control(&codec_, VP8E_SET_CQ_LEVEL, kQuality) == VPX_CODEC_OK;
  }
  if (!ok) {
    fail("the VP9 encoder refused its settings");
    return false;
  }
  picture_ = vpx_img_alloc(nullptr, exact_ ? VPX_IMG_FMT_I444 : VPX_IMG_FMT_I420,
                           static_cast<unsigned>(width), static_cast<unsigned>(height), 16);
  if (picture_ == nullptr) {
    fail("out of memory for a VP9 image");
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

void Vp9Encoder::fill(const WebmRecorder::Image& image) {
  const std::size_t width = static_cast<std::size_t>(image.width);
  auto row = [this](int p, int y) {
    return picture_->planes[p] + static_cast<std::ptrdiff_t>(y) * picture_->stride[p];
  };
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* rgb = &image.rgb[static_cast<std::size_t>(y) * width * 3];
    std::uint8_t* luma = row(VPX_PLANE_Y, y);
    if (exact_) {
      std::uint8_t* blue = row(VPX_PLANE_U, y);
      std::uint8_t* red = row(VPX_PLANE_V, y);
      for (std::size_t x = 0; x < width; ++x, rgb += 3) {
        luma[x] = rgb[1];
        blue[x] = rgb[2];
        red[x] = rgb[0];
      }
    } else {
      for (std::size_t x = 0; x < width; ++x, rgb += 3) luma[x] = lumaOf(rgb[0], rgb[1], rgb[2]);
    }
  }
  if (exact_) return;
  // The colour of each 2 x 2 block: the mean of its four pixels (the sizes are even).
  for (int y = 0; y < image.height; y += 2) {
    const std::uint8_t* top = &image.rgb[static_cast<std::size_t>(y) * width * 3];
    const std::uint8_t* bottom = top + width * 3;
    std::uint8_t* blue = row(VPX_PLANE_U, y / 2);
    std::uint8_t* red = row(VPX_PLANE_V, y / 2);
    for (std::size_t x = 0; x < width / 2; ++x, top += 6, bottom += 6) {
      const int r = (top[0] + top[3] + bottom[0] + bottom[3] + 2) / 4;
      const int g = (top[1] + top[4] + bottom[1] + bottom[4] + 2) / 4;
      const int b = (top[2] + top[5] + bottom[2] + bottom[5] + 2) / 4;
      blue[x] = blueDifferenceOf(r, g, b);
      red[x] = redDifferenceOf(r, g, b);
    }
  }
}

OrderedWorkers::Bytes Vp9Encoder::encode(const WebmRecorder::Image& image, std::int64_t ms,
                                         std::int64_t durationMs) {
  if (!error_.empty()) return {};
  if ((image.width != width_ || image.height != height_ || !open_) &&
      !open(image.width, image.height))
    return {};
  fill(image);
  if (vpx_codec_encode(&codec_, picture_, ms, static_cast<unsigned long>(durationMs), 0,
                       VPX_DL_REALTIME) != VPX_CODEC_OK) {
    fail("the VP9 encoder failed");
    return {};
  }
  OrderedWorkers::Bytes frame;
  vpx_codec_iter_t iterator = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iterator)) {
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    const auto* bytes = static_cast<const std::uint8_t*>(packet->data.frame.buf);
    frame.push_back((packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0 ? 1 : 0);
    frame.insert(frame.end(), bytes, bytes + packet->data.frame.sz);
  }
  if (frame.empty()) fail("the VP9 encoder gave no frame");
  return frame;
}

WebmRecorder::WebmRecorder(const std::string& path, bool exact, int threads, std::string& error)
    : exact_(exact),
      encoder_(std::make_shared<Vp9Encoder>(exact)),
      workers_(threads > 0 ? 1 : 0, [this](OrderedWorkers::Bytes& frame) { store(frame); }) {
  if (!out_.open(path)) error = out_.error();
}

WebmRecorder::~WebmRecorder() = default;

void WebmRecorder::attach(pc::Machine& machine) {
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void WebmRecorder::retrace(const pc::DisplayedImage& image) {
  const bool vga = image.mode == 0x13;
  if ((!vga && image.mode != 0x10) || out_.failed()) return;
  // In mode 10h the DAC is not in the picture: the colours come through the EGA's palette.
  const bool same = image.mode == lastMode_ &&
                    std::equal(image.pixels.begin(), image.pixels.end(), lastPixels_.begin(),
                               lastPixels_.end()) &&
                    (!vga || std::equal(image.dac.begin(), image.dac.end(), lastDac_.begin()));
  if (same) return;
  lastMode_ = image.mode;
  lastPixels_.assign(image.pixels.begin(), image.pixels.end());
  std::copy(image.dac.begin(), image.dac.end(), lastDac_.begin());

  auto next = std::make_shared<Image>();
  next->width = image.width;
  next->height = image.height;
  next->rgb = vga ? indexedToRgb(image.pixels, image.dac) : egaColoursToRgb(image.pixels);
  // Compared as it looks: a change of colours no pixel uses is no new image.
  if (shown_ != nullptr && shown_->width == next->width && shown_->rgb == next->rgb) return;
  shown_ = next;
  const std::int64_t ms = WebpRecorder::milliseconds(image.time);
  if (startMs_ < 0) {
    startMs_ = ms;
    trackWidth_ = image.width;
    trackHeight_ = image.height;
  }
  const std::int64_t at = ms - startMs_;
  // An image that gives way within its millisecond is never shown in the video.
  if (pending_ != nullptr && at > pendingMs_) encodePending(at - pendingMs_);
  pending_ = std::move(next);
  pendingMs_ = at;
}

void WebmRecorder::encodePending(std::int64_t durationMs) {
  encodingMs_.push_back(pendingMs_);
  workers_.submit([encoder = encoder_, image = pending_, ms = pendingMs_, durationMs] {
    return encoder->encode(*image, ms, durationMs);
  });
  pending_ = nullptr;
}

void WebmRecorder::store(OrderedWorkers::Bytes& frame) {
  const std::int64_t ms = encodingMs_.front();
  encodingMs_.pop_front();
  if (out_.failed()) return;
  if (frame.empty()) {
    out_.fail(encoder_->error());
    return;
  }
  if (writer_ == nullptr) {
    // The track's size is the first image's.
    writer_ = std::make_unique<WebmWriter>(out_, trackWidth_, trackHeight_, exact_);
  }
  writer_->frame(std::span(frame).subspan(1), ms, frame[0] != 0);
}

std::string WebmRecorder::finish(pc::Machine& machine) {
  if (out_.isOpen() && !out_.failed()) {
    const std::int64_t endMs = WebpRecorder::milliseconds(machine.now()) - startMs_;
    if (pending_ != nullptr) encodePending(std::max<std::int64_t>(endMs - pendingMs_, 1));
    workers_.drain();
    if (writer_ == nullptr && !out_.failed()) {
      out_.fail("the screen showed no image in mode 13h or 10h");
    } else if (writer_ != nullptr) {
      writer_->finish(endMs);
    }
  }
  workers_.drain();
  out_.commit();
  return out_.error();
}

}  // namespace host
