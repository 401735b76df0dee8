#include "host/webp_animation.h"

#include <webp/encode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/changed_rectangle.h"

namespace host {

namespace {

// A frame lasts at most this long (its duration has 24 bits); a longer one goes on in frames
// that change nothing.
constexpr std::int64_t kLongestFrameMs = 0xFFFFFF;
// The RIFF's size field counts the file less its first 8 bytes in 32 bits.
constexpr std::uint64_t kLargestFile = 0xFFFFFFFFu;

constexpr std::size_t kHeaderBytes = 12 + 18 + 14;  // RIFF, VP8X and ANIM
constexpr std::size_t kFrameHeaderBytes = 8 + 16;   // ANMF's chunk header and fields

void put24(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 2] = static_cast<std::uint8_t>(value >> 16);
}

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  put24(bytes, at, value);
  bytes[at + 3] = static_cast<std::uint8_t>(value >> 24);
}

void putTag(std::vector<std::uint8_t>& bytes, std::size_t at, const char* tag) {
  std::memcpy(bytes.data() + at, tag, 4);
}

// One ANMF chunk: the rectangle of `after` that differs from `before` (none: the whole image),
// encoded losslessly, lasting `durationMs`. Empty when the encoder fails.
std::vector<std::uint8_t> encodeFrame(const WebpAnimation::Image* before,
                                      const WebpAnimation::Image& after, int width, int height,
                                      std::int64_t durationMs, int effort) {
  Rectangle area{0, 0, width, height};
  if (before != nullptr) {
    area = changedRectangle(*before, after, width, height);
    if (area.empty()) area = {0, 0, 1, 1};  // nothing changed: one transparent pixel goes on
    // Frames start on even pixels.
    area.width += area.x & 1;
    area.height += area.y & 1;
    area.x &= ~1;
    area.y &= ~1;
  }

  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, effort) ||
      !WebPPictureInit(&picture))
    return {};
  // The transparent pixels are all 0 already, and the encoder's own search for better colours
  // under them nearly doubles its time for the same bytes.
  config.exact = 1;
  picture.use_argb = 1;
  picture.width = area.width;
  picture.height = area.height;
  if (!WebPPictureAlloc(&picture)) return {};
  for (int y = 0; y < area.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(area.y + y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(area.x);
    std::uint32_t* out = picture.argb + static_cast<std::ptrdiff_t>(y) * picture.argb_stride;
    for (int x = 0; x < area.width; ++x) {
      const std::uint32_t pixel = after[row + static_cast<std::size_t>(x)];
      out[x] =
          before != nullptr && (*before)[row + static_cast<std::size_t>(x)] == pixel ? 0 : pixel;
    }
  }
  WebPMemoryWriter memory;
  WebPMemoryWriterInit(&memory);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &memory;
  const bool encoded = WebPEncode(&config, &picture) != 0;
  WebPPictureFree(&picture);

  // The encoder writes a whole still file; its image chunk (VP8L) goes into the frame.
  std::vector<std::uint8_t> frame;
  constexpr std::size_t kStillHeaderBytes = 12;
  if (encoded && memory.size > kStillHeaderBytes + 8 &&
      std::memcmp(memory.mem + kStillHeaderBytes, "VP8L", 4) == 0) {
    const std::size_t image = memory.size - kStillHeaderBytes;
    frame.resize(kFrameHeaderBytes + image);
    putTag(frame, 0, "ANMF");
    put32(frame, 4, static_cast<std::uint32_t>(16 + image));
    put24(frame, 8, static_cast<std::uint32_t>(area.x / 2));
    put24(frame, 11, static_cast<std::uint32_t>(area.y / 2));
    put24(frame, 14, static_cast<std::uint32_t>(area.width - 1));
    put24(frame, 17, static_cast<std::uint32_t>(area.height - 1));
    put24(frame, 20, static_cast<std::uint32_t>(durationMs));
    // Blended over the image before, which stays: the first one is drawn as it is.
    frame[23] = before == nullptr ? 0x02 : 0x00;
    std::memcpy(frame.data() + kFrameHeaderBytes, memory.mem + kStillHeaderBytes, image);
  }
  WebPMemoryWriterClear(&memory);
  return frame;
}

}  // namespace

WebpAnimation::WebpAnimation(OutputFile& out, int width, int height, const WebpSettings& settings)
    : out_(out),
      width_(width),
      height_(height),
      effort_(std::clamp(settings.effort, 0, WebpSettings::kMaxEffort)),
      workers_(settings.threads, [this](OrderedWorkers::Bytes& frame) { store(frame); }) {
  if (out_.seekable()) {
    start_ = out_.tell();
    out_.write(header());  // a placeholder until finish()
  } else {
    spill_ = std::tmpfile();
    if (spill_ == nullptr)
      out_.fail(std::string("no temporary file for the frames: ") + std::strerror(errno));
  }
}

WebpAnimation::~WebpAnimation() {
  workers_.drain();
  if (spill_ != nullptr) std::fclose(spill_);
}

std::vector<std::uint8_t> WebpAnimation::header() const {
  std::vector<std::uint8_t> bytes(kHeaderBytes, 0);
  putTag(bytes, 0, "RIFF");
  put32(bytes, 4, static_cast<std::uint32_t>(kHeaderBytes - 8 + frameBytes_));
  putTag(bytes, 8, "WEBP");
  putTag(bytes, 12, "VP8X");
  put32(bytes, 16, 10);
  // Animated; with transparent pixels once an image is drawn over another.
  bytes[20] = static_cast<std::uint8_t>(0x02 | (frames_ > 1 ? 0x10 : 0));
  put24(bytes, 24, static_cast<std::uint32_t>(width_ - 1));
  put24(bytes, 27, static_cast<std::uint32_t>(height_ - 1));
  putTag(bytes, 30, "ANIM");
  put32(bytes, 34, 6);
  put32(bytes, 38, 0xFF000000);  // black behind, should a viewer show it
  // Loop count 0: played over and over, as a show is.
  return bytes;
}

void WebpAnimation::add(Image image, std::int64_t timestampMs) {
  if (out_.failed()) return;
  if (pending_ != nullptr && timestampMs > pendingMs_) {
    encode(shown_, pending_, timestampMs - pendingMs_);
    shown_ = pending_;
  }
  if (pending_ == nullptr || timestampMs > pendingMs_) ++images_;
  pending_ = std::make_shared<const Image>(std::move(image));
  pendingMs_ = timestampMs;
}

void WebpAnimation::encode(std::shared_ptr<const Image> before, std::shared_ptr<const Image> after,
                           std::int64_t durationMs) {
  for (bool first = true; durationMs > 0 && !out_.failed(); first = false) {
    const std::int64_t part = std::min(durationMs, kLongestFrameMs);
    durationMs -= part;
    // After its first part, the image goes on in frames that change nothing.
    auto from = first ? before : after;
    workers_.submit([from, after, part, this] {
      return encodeFrame(from.get(), *after, width_, height_, part, effort_);
    });
  }
}

void WebpAnimation::store(OrderedWorkers::Bytes& frame) {
  if (out_.failed()) return;
  if (frame.empty()) {
    out_.fail("the WebP encoder failed");
    return;
  }
  if (kHeaderBytes + frameBytes_ + frame.size() > kLargestFile) {
    out_.fail("a WebP file ends at 4 GiB");
    return;
  }
  frameBytes_ += frame.size();
  ++frames_;
  if (spill_ == nullptr) {
    out_.write(frame);
  } else if (std::fwrite(frame.data(), 1, frame.size(), spill_) != frame.size()) {
    out_.fail(std::string("cannot keep the frames in a temporary file: ") + std::strerror(errno));
  }
}

bool WebpAnimation::finish(std::int64_t endMs) {
  if (pending_ != nullptr && !out_.failed()) {
    encode(shown_, pending_, std::max<std::int64_t>(endMs - pendingMs_, 1));
    shown_ = pending_;
    pending_ = nullptr;
  }
  workers_.drain();
  if (out_.failed()) return false;
  if (spill_ == nullptr) {
    const std::int64_t end = out_.tell();
    out_.seek(start_, SEEK_SET);
    out_.write(header());
    out_.seek(end, SEEK_SET);
    return !out_.failed();
  }
  if (std::fflush(spill_) != 0) {
    out_.fail(std::string("cannot keep the frames in a temporary file: ") + std::strerror(errno));
    return false;
  }
  out_.write(header());
  std::rewind(spill_);
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), spill_)) > 0;)
    out_.write(std::span(chunk.data(), got));
  if (std::ferror(spill_)) out_.fail("cannot read back the frames' temporary file");
  return !out_.failed();
}

}  // namespace host
