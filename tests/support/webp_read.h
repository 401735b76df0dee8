/*
 * Decodes an animated WebP twice from the same bytes: the demuxer gives the canvas size, the frame
 * count and the stored durations, then the animation decoder gives the composed canvases. The two
 * are paired by position, the first duration with the first canvas. Every early return leaves ok
 * false, so a caller checks it before using the frames.
 */
#pragma once
// Reading an animated WebP back through libwebp's demuxer: its frames as the demuxer counts
// them, and each frame's whole canvas as RGB, composed as a viewer shows it.
#include <webp/demux.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace kit_testing {

struct WebpFrame {
  int durationMs = 0;
  int timestampMs = 0;  // when it ends, as the decoder counts
  std::vector<std::uint8_t> rgb;
};

struct WebpRead {
  bool ok = false;
  int width = 0;
  int height = 0;
  int frameCount = 0;  // as the demuxer counts them
  std::vector<WebpFrame> frames;
};

// A file that cannot be opened gives no bytes, which readWebp then reports as not ok.
inline std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline WebpRead readWebp(const std::vector<std::uint8_t>& bytes) {
  WebpRead read;
  WebPData data{bytes.data(), bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (demux == nullptr) return read;
  read.width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  read.height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  read.frameCount = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
  std::vector<int> durations;
  WebPIterator it;
  // Frame numbers count from 1; 0 would ask for the last frame.
  if (WebPDemuxGetFrame(demux, 1, &it)) {
    do durations.push_back(it.duration);
    while (WebPDemuxNextFrame(&it));
    WebPDemuxReleaseIterator(&it);
  }
  WebPDemuxDelete(demux);

  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return read;
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return read;
  std::size_t pixels = static_cast<std::size_t>(read.width) * static_cast<std::size_t>(read.height);
  for (int durationMs : durations) {
    // The decoder owns this canvas and reuses it for the next frame, so the pixels are copied out
    // below; alpha is dropped, not blended.
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) break;
    WebpFrame frame{durationMs, timestamp, std::vector<std::uint8_t>(pixels * 3)};
    for (std::size_t i = 0; i < pixels; ++i) {
      for (std::size_t c = 0; c < 3; ++c) frame.rgb[i * 3 + c] = rgba[i * 4 + c];
    }
    read.frames.push_back(std::move(frame));
  }
  WebPAnimDecoderDelete(decoder);
  // A decoder that stopped early has left fewer canvases than there are durations.
  read.ok = read.frames.size() == durations.size();
  return read;
}

}  // namespace kit_testing
