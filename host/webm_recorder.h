#pragma once
// What the screen showed during a run in modes 13h and 10h, as VP9 video in WebM (webm_writer.h):
// each change of the image from its own millisecond on, as the WebP has it.
//
// By default in VP9's profile 0 (4:2:0 YUV), which every browser and player decodes: the colours
// are a close likeness, with the colour detail at half the resolution. `exact` makes it profile 1,
// lossless in 4:4:4 with the planes in G, B and R, so every pixel decodes as it was shown; some
// browsers do not play that profile.
//
// The encoder runs on a worker thread beside the machine (one: each frame builds on the one
// before), so the file is the same with or without it. Mode 10h's 640 x 350 images, after mode
// 13h's 320 x 200 or before them, begin again with a key frame of their own size, as VP9 allows.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/ordered_workers.h"
#include "host/output_file.h"
#include "host/webm_writer.h"
#include "pc/machine.h"

namespace host {

class Vp9Encoder;

class WebmRecorder {
 public:
  // Opens the file; the error is set when it cannot be written. `threads` 0 encodes on the
  // machine's own thread.
  WebmRecorder(const std::string& path, bool exact, int threads, std::string& error);
  ~WebmRecorder();
  void attach(pc::Machine& machine);
  // The last image lasts until the end of the run; the file is finished and committed: an error
  // message, or "" (a run that never showed an image in mode 13h or 10h has no WebM).
  std::string finish(pc::Machine& machine);

  // One image as the encoder takes it: RGB bytes.
  struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
  };

 private:
  void retrace(const pc::DisplayedImage& image);
  void encodePending(std::int64_t durationMs);
  void store(OrderedWorkers::Bytes& frame);

  OutputFile out_;
  bool exact_;
  std::unique_ptr<WebmWriter> writer_;
  std::shared_ptr<Vp9Encoder> encoder_;  // used by the worker alone once the run starts
  std::int64_t startMs_ = -1;            // the first image's time: the video's zero
  int trackWidth_ = 0;                   // the first image's size
  int trackHeight_ = 0;
  std::uint8_t lastMode_ = 0;
  std::vector<std::uint8_t> lastPixels_;
  std::array<std::uint8_t, pc::Vga::kDacBytes> lastDac_{};
  std::shared_ptr<const Image> shown_;  // the last image taken
  std::shared_ptr<Image> pending_;      // encoded once the next image comes
  std::int64_t pendingMs_ = 0;
  std::deque<std::int64_t> encodingMs_;  // the times of the frames being encoded
  OrderedWorkers workers_;               // last: its jobs end before what they use
};

}  // namespace host
