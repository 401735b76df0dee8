#include "host/webm_recorder.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>

#include "host/image.h"
#include "host/webp_recorder.h"
#include "pc/ega.h"

namespace host {

namespace {

// A piece, which the workers encode side by side, ends once it holds this many pixels: 120 images
// of mode 13h, 34 of mode 10h. Each begins with a key frame, where a player can also start or
// seek. Longer pieces make the file a little smaller and hold more images in memory: against a key
// frame every 300 images, the sample show's video is 2% larger, a small change ten times a second
// 7%; against pieces of 60 images, 2.5% and 10% smaller.
constexpr std::size_t kPiecePixels = 120 * 320 * 200;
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

// libvpx's VP9 encoder, for one piece: opened at its first image.
class Vp9Encoder {
 public:
  explicit Vp9Encoder(bool exact) : exact_(exact) {}
  ~Vp9Encoder() { close(); }
  Vp9Encoder(const Vp9Encoder&) = delete;
  Vp9Encoder& operator=(const Vp9Encoder&) = delete;

  // The frame's bytes after `out`, and whether it is a key frame; false, with error() set, when the
  // encoder fails.
  bool encode(const WebmRecorder::Image& image, std::int64_t ms, std::int64_t durationMs,
              OrderedWorkers::Bytes& out, bool& key);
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
  config.kf_max_dist =
      kPiecePixels / (static_cast<unsigned>(width) * static_cast<unsigned>(height));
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
  auto part = [](std::uint32_t colour, int shift) {
    return static_cast<int>((colour >> shift) & 0xFF);
  };
  // Each colour's planes, worked out once.
  std::array<std::array<std::uint8_t, 3>, 256> planes{};
  for (std::size_t i = 0; i < planes.size(); ++i) {
    const std::uint32_t c = image.colours[i];
    const int r = part(c, 16), g = part(c, 8), b = part(c, 0);
    planes[i] = exact_ ? std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(g),
                                                     static_cast<std::uint8_t>(b),
                                                     static_cast<std::uint8_t>(r)}
                       : std::array<std::uint8_t, 3>{lumaOf(r, g, b), 0, 0};
  }
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* pixel = &image.pixels[static_cast<std::size_t>(y) * width];
    std::uint8_t* luma = row(VPX_PLANE_Y, y);
    if (exact_) {
      std::uint8_t* blue = row(VPX_PLANE_U, y);
      std::uint8_t* red = row(VPX_PLANE_V, y);
      for (std::size_t x = 0; x < width; ++x) {
        const std::array<std::uint8_t, 3>& p = planes[pixel[x]];
        luma[x] = p[0];
        blue[x] = p[1];
        red[x] = p[2];
      }
    } else {
      for (std::size_t x = 0; x < width; ++x) luma[x] = planes[pixel[x]][0];
    }
  }
  if (exact_) return;
  // The colour of each 2 x 2 block: the mean of its four pixels (the sizes are even).
  for (int y = 0; y < image.height; y += 2) {
    const std::uint8_t* top = &image.pixels[static_cast<std::size_t>(y) * width];
    const std::uint8_t* bottom = top + width;
    std::uint8_t* blue = row(VPX_PLANE_U, y / 2);
    std::uint8_t* red = row(VPX_PLANE_V, y / 2);
    for (std::size_t x = 0; x < width / 2; ++x, top += 2, bottom += 2) {
      const std::uint32_t block[4] = {image.colours[top[0]], image.colours[top[1]],
                                      image.colours[bottom[0]], image.colours[bottom[1]]};
      auto mean = [&block, &part](int shift) {
        return (part(block[0], shift) + part(block[1], shift) + part(block[2], shift) +
                part(block[3], shift) + 2) /
               4;
      };
      const int r = mean(16), g = mean(8), b = mean(0);
      blue[x] = blueDifferenceOf(r, g, b);
      red[x] = redDifferenceOf(r, g, b);
    }
  }
}

bool Vp9Encoder::encode(const WebmRecorder::Image& image, std::int64_t ms, std::int64_t durationMs,
                        OrderedWorkers::Bytes& out, bool& key) {
  if (!error_.empty()) return false;
  if ((image.width != width_ || image.height != height_ || !open_) &&
      !open(image.width, image.height))
    return false;
  fill(image);
  if (vpx_codec_encode(&codec_, picture_, ms, static_cast<unsigned long>(durationMs), 0,
                       VPX_DL_REALTIME) != VPX_CODEC_OK) {
    fail("the VP9 encoder failed");
    return false;
  }
  bool given = false;
  vpx_codec_iter_t iterator = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iterator)) {
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    const auto* bytes = static_cast<const std::uint8_t*>(packet->data.frame.buf);
    key = (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    out.insert(out.end(), bytes, bytes + packet->data.frame.sz);
    given = true;
  }
  if (!given) fail("the VP9 encoder gave no frame");
  return given;
}

// The piece's frames, encoded one after the other by an encoder of its own; empty, with the
// piece's error set, when the encoder fails.
OrderedWorkers::Bytes encodePieceFrames(WebmRecorder::Piece& piece, bool exact) {
  Vp9Encoder encoder(exact);
  OrderedWorkers::Bytes bytes;
  for (WebmRecorder::Piece::Frame& frame : piece.frames) {
    const std::size_t before = bytes.size();
    if (!encoder.encode(*frame.image, frame.ms, frame.durationMs, bytes, frame.key)) {
      piece.error = encoder.error();
      return {};
    }
    frame.bytes = bytes.size() - before;
    frame.image.reset();  // its memory back at once
  }
  return bytes;
}

// The image as the encoder takes it.
std::shared_ptr<WebmRecorder::Image> imageOf(const pc::DisplayedImage& shown) {
  auto image = std::make_shared<WebmRecorder::Image>();
  image->width = shown.width;
  image->height = shown.height;
  image->pixels.assign(shown.pixels.begin(), shown.pixels.end());
  if (shown.mode == 0x13) {
    image->colours = argbColours(shown.dac);
  } else {
    // In mode 10h the DAC is not in the picture: the pixels are EGA colours.
    for (std::size_t i = 0; i < 64; ++i) {
      const auto rgb = pc::Ega::rgbOf(static_cast<std::uint8_t>(i));
      image->colours[i] = static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
    }
  }
  for (std::uint32_t& colour : image->colours) colour &= 0xFFFFFF;
  return image;
}

// Whether two images look the same, pixel for pixel.
bool looksTheSame(const WebmRecorder::Image& a, const WebmRecorder::Image& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (a.colours[a.pixels[i]] != b.colours[b.pixels[i]]) return false;
  }
  return true;
}

}  // namespace

WebmRecorder::WebmRecorder(const std::string& path, bool exact, int threads, std::string& error)
    : exact_(exact),
      // No piece waits for a worker: each holds its images.
      workers_(
          threads, [this](OrderedWorkers::Bytes& bytes) { store(bytes); }, 0) {
  if (!out_.open(path)) error = out_.error();
}

WebmRecorder::~WebmRecorder() = default;

void WebmRecorder::attach(pc::Machine& machine) {
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void WebmRecorder::retrace(const pc::DisplayedImage& image) {
  const bool vga = image.mode == 0x13;
  if ((!vga && image.mode != 0x10) || out_.failed()) return;
  // In mode 10h the DAC is not in the picture.
  const bool same = image.mode == lastMode_ &&
                    std::equal(image.pixels.begin(), image.pixels.end(), lastPixels_.begin(),
                               lastPixels_.end()) &&
                    (!vga || std::equal(image.dac.begin(), image.dac.end(), lastDac_.begin()));
  if (same) return;
  lastMode_ = image.mode;
  lastPixels_.assign(image.pixels.begin(), image.pixels.end());
  std::copy(image.dac.begin(), image.dac.end(), lastDac_.begin());

  std::shared_ptr<const Image> next = imageOf(image);
  // Compared as it looks: a change of colours no pixel uses is no new image.
  if (shown_ != nullptr && looksTheSame(*shown_, *next)) return;
  shown_ = next;
  const std::int64_t ms = WebpRecorder::milliseconds(image.time);
  if (startMs_ < 0) {
    startMs_ = ms;
    trackWidth_ = image.width;
    trackHeight_ = image.height;
  }
  const std::int64_t at = ms - startMs_;
  // An image that gives way within its millisecond is never shown in the video.
  if (pending_ != nullptr && at > pendingMs_) takePending(at - pendingMs_);
  pending_ = std::move(next);
  pendingMs_ = at;
}

void WebmRecorder::takePending(std::int64_t durationMs) {
  // A piece ends where it is full, and where the size changes.
  if (piece_ != nullptr && (piece_->pixels + pending_->pixels.size() > kPiecePixels ||
                            piece_->frames.front().image->width != pending_->width))
    encodePiece();
  if (piece_ == nullptr) piece_ = std::make_shared<Piece>();
  piece_->frames.push_back({pending_, pendingMs_, durationMs});
  piece_->pixels += pending_->pixels.size();
  pending_ = nullptr;
}

void WebmRecorder::encodePiece() {
  encoding_.push_back(piece_);
  workers_.submit([piece = piece_, exact = exact_] { return encodePieceFrames(*piece, exact); });
  piece_ = nullptr;
}

void WebmRecorder::store(OrderedWorkers::Bytes& bytes) {
  const std::shared_ptr<Piece> piece = encoding_.front();
  encoding_.pop_front();
  if (out_.failed()) return;
  if (bytes.empty()) {
    out_.fail(piece->error);
    return;
  }
  if (writer_ == nullptr) {
    // The track's size is the first image's.
    writer_ = std::make_unique<WebmWriter>(out_, trackWidth_, trackHeight_, exact_);
  }
  std::span<const std::uint8_t> rest(bytes);
  for (const Piece::Frame& frame : piece->frames) {
    writer_->frame(rest.first(frame.bytes), frame.ms, frame.key);
    rest = rest.subspan(frame.bytes);
  }
}

std::string WebmRecorder::finish(pc::Machine& machine) {
  if (out_.isOpen() && !out_.failed()) {
    const std::int64_t endMs = WebpRecorder::milliseconds(machine.now()) - startMs_;
    if (pending_ != nullptr) takePending(std::max<std::int64_t>(endMs - pendingMs_, 1));
    if (piece_ != nullptr) encodePiece();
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
