/*
 * Parses a whole WebM held in memory and decodes its VP9 frames to RGB, in two passes. In the
 * first, libwebm calls back into a collector that fills the result's times, flags, duration and
 * cue count and sets aside each frame's compressed bytes. In the second, one decoder takes those
 * packets in file order and adds size, profile and pixels to the frame of the same index. The
 * order matters, because a VP9 frame may be predicted from frames decoded before it.
 */
#pragma once
// Reading a WebM back through libwebm's parser and libvpx's VP9 decoder: each frame's time in
// milliseconds, whether it is a key frame, how long the last one lasts, the cues, and each frame
// decoded as RGB (profile 1's GBR planes as they are; profile 0's YUV through BT.601).
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <webm/buffer_reader.h>
#include <webm/callback.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kit_testing {

struct WebmFrame {
  std::int64_t ms = 0;
  bool key = false;
  int width = 0;
  int height = 0;
  int profile = 0;
  std::vector<std::uint8_t> rgb;
};

// A failed read keeps whatever was gathered before the failure, so `ok` must be checked before the
// rest is relied on.
struct WebmRead {
  bool ok = false;                   // parsed whole and every frame decoded
  double durationMs = -1;            // the segment's, when it says
  std::int64_t lastDurationMs = -1;  // the last block's own, when it says
  int cues = 0;
  std::vector<WebmFrame> frames;
};

namespace webm_read_detail {

// The BT.601 sums can leave the byte range: luma 235 with v 240 gives a red of 434, which must
// become 255 and not wrap.
inline std::uint8_t clamped(int v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Writes straight into the caller's WebmRead, which must outlive it.
class Frames : public webm::Callback {
 public:
  explicit Frames(WebmRead& read) : read_(read) {}

  webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override {
    // The file counts in ticks of its timecode scale; they are milliseconds at the default scale
    // of 1,000,000 ns, and the scale is not consulted here.
    if (info.duration.is_present()) read_.durationMs = info.duration.value();
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster,
                              webm::Action* action) override {
    // Block times are relative to their cluster: a block at 40 in a cluster at 5000 is shown at
    // 5040.
    clusterMs_ = static_cast<std::int64_t>(cluster.timecode.value());
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                  webm::Action* action) override {
    next_ = WebmFrame{};
    next_.ms = clusterMs_ + block.timecode;
    next_.key = block.is_key_frame;
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block,
                            webm::Action* action) override {
    // A plain block carries no key flag of its own, so `key` stays false until its group ends.
    next_ = WebmFrame{};
    next_.ms = clusterMs_ + block.timecode;
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }
  // Runs after the group's block has been through OnFrame, so the last frame in the list is this
  // group's. A block that refers to no other is a key frame. Each duration overwrites the one
  // before, which leaves the last one given.
  webm::Status OnBlockGroupEnd(const webm::ElementMetadata&,
                               const webm::BlockGroup& group) override {
    if (group.duration.is_present())
      read_.lastDurationMs = static_cast<std::int64_t>(group.duration.value());
    if (!read_.frames.empty()) read_.frames.back().key = group.references.empty();
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnCuePoint(const webm::ElementMetadata&, const webm::CuePoint&) override {
    ++read_.cues;
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnFrame(const webm::FrameMetadata&, webm::Reader* reader,
                       std::uint64_t* remaining) override {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(*remaining));
    std::size_t at = 0;
    // One Read may deliver fewer bytes than asked for, hence the loop. A file cut off inside a
    // frame ends in a bad status, which stops the parse.
    while (*remaining > 0) {
      std::uint64_t got = 0;
      webm::Status status =
          reader->Read(static_cast<std::size_t>(*remaining), data.data() + at, &got);
      at += static_cast<std::size_t>(got);
      *remaining -= got;
      if (!status.ok()) return status;
    }
    read_.frames.push_back(next_);
    packets.push_back(std::move(data));
    return webm::Status(webm::Status::kOkCompleted);
  }

  // packets[i] holds the compressed bytes of read_.frames[i]; OnFrame adds to both together.
  std::vector<std::vector<std::uint8_t>> packets;

 private:
  WebmRead& read_;
  std::int64_t clusterMs_ = 0;
  WebmFrame next_;
};

// Decodes one packet and takes one picture from it; a packet that yields no picture counts as a
// failure. The codec keeps its reference frames between calls.
inline bool decode(const std::vector<std::uint8_t>& packet, vpx_codec_ctx_t& codec,
                   WebmFrame& frame) {
  if (vpx_codec_decode(&codec, packet.data(), static_cast<unsigned>(packet.size()), nullptr, 0) !=
      VPX_CODEC_OK)
    return false;
  vpx_codec_iter_t iterator = nullptr;
  vpx_image_t* image = vpx_codec_get_frame(&codec, &iterator);
  if (image == nullptr) return false;
  frame.width = static_cast<int>(image->d_w);
  frame.height = static_cast<int>(image->d_h);
  frame.profile = image->fmt == VPX_IMG_FMT_I444 ? 1 : 0;
  frame.rgb.resize(static_cast<std::size_t>(frame.width * frame.height) * 3);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // Outside 4:4:4 a chroma sample covers 2 x 2 pixels: x = 5 reads chroma column 2. Rows are
      // found by stride, since the decoder may pad them beyond the visible width.
      const int cx = frame.profile == 1 ? x : x / 2;
      const int cy = frame.profile == 1 ? y : y / 2;
      const int luma = image->planes[0][y * image->stride[0] + x];
      const int u = image->planes[1][cy * image->stride[1] + cx];
      const int v = image->planes[2][cy * image->stride[2] + cx];
      std::uint8_t* rgb = &frame.rgb[static_cast<std::size_t>(y * frame.width + x) * 3];
      if (frame.profile == 1) {
        // The planes hold green, blue and red in that order, so the third is red and the second
        // blue.
        rgb[0] = static_cast<std::uint8_t>(v);
        rgb[1] = static_cast<std::uint8_t>(luma);
        rgb[2] = static_cast<std::uint8_t>(u);
      } else {
        // Fixed point in 256ths, with 128 added to round. With neutral chroma, luma 16 gives 0 and
        // luma 235 gives (298 * 219 + 128) >> 8 = 255.
        const int c = 298 * (luma - 16);
        rgb[0] = clamped((c + 409 * (v - 128) + 128) >> 8);
        rgb[1] = clamped((c - 100 * (u - 128) - 208 * (v - 128) + 128) >> 8);
        rgb[2] = clamped((c + 516 * (u - 128) + 128) >> 8);
      }
    }
  }
  return true;
}

}  // namespace webm_read_detail

inline WebmRead readWebm(const std::vector<std::uint8_t>& bytes) {
  WebmRead read;
  webm_read_detail::Frames frames(read);
  webm::BufferReader reader(bytes);
  webm::WebmParser parser;
  if (!parser.Feed(&frames, &reader).completed_ok()) return read;
  vpx_codec_ctx_t codec;
  if (vpx_codec_dec_init(&codec, vpx_codec_vp9_dx(), nullptr, 0) != VPX_CODEC_OK) return read;
  bool decoded = true;
  // Stops at the first frame that fails, rather than returning, so that the codec is still
  // destroyed.
  for (std::size_t i = 0; i < read.frames.size() && decoded; ++i)
    decoded = webm_read_detail::decode(frames.packets[i], codec, read.frames[i]);
  vpx_codec_destroy(&codec);
  // A file that parses but holds no frame is not ok.
  read.ok = decoded && !read.frames.empty();
  return read;
}

}  // namespace kit_testing
