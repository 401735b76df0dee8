#pragma once
// What the screen showed during a run in modes 13h and 10h, as VP9 video in WebM (webm_writer.h):
// each change of the image from its own millisecond on, as the WebP has it.
//
// By default in VP9's profile 0 (4:2:0 YUV), which every browser and player decodes: the colours
// are a close likeness, with the colour detail at half the resolution. `exact` makes it profile 1,
// lossless in 4:4:4 with the planes in G, B and R, so every pixel decodes as it was shown; some
// browsers do not play that profile.
//
// The video is cut into pieces that each begin with a key frame: one every 120 images of mode
// 13h (34 of mode 10h), and one where the image's size changes (mode 10h's 640 x 350 after mode
// 13h's 320 x 200, or before them, as VP9 allows). Each piece is encoded by an encoder of its own
// on a worker thread (ordered_workers.h) and the pieces are written in order, so the file is the
// same however many workers made it and whatever else the machine was doing. Memory holds the
// images of one piece per worker (up to 7.7 MB, with its encoder about 20 MB) and of the piece
// being gathered.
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

  // One image as the screen held it: each pixel a colour's number, and the colours as 0xRRGGBB.
  struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint32_t, 256> colours{};
  };
  // The images of one piece, each from its millisecond for its duration; the encoder's frames
  // once a worker has made them, their bytes one after the other.
  struct Piece {
    struct Frame {
      std::shared_ptr<const Image> image;
      std::int64_t ms = 0;
      std::int64_t durationMs = 0;
      std::size_t bytes = 0;  // encoded
      bool key = false;
    };
    std::vector<Frame> frames;
    std::size_t pixels = 0;  // of its images
    std::string error;       // the encoder's, when the piece's bytes are empty
  };

 private:
  void retrace(const pc::DisplayedImage& image);
  void takePending(std::int64_t durationMs);
  void encodePiece();
  void store(OrderedWorkers::Bytes& bytes);

  OutputFile out_;
  bool exact_;
  std::unique_ptr<WebmWriter> writer_;
  std::int64_t startMs_ = -1;  // the first image's time: the video's zero
  int trackWidth_ = 0;         // the first image's size
  int trackHeight_ = 0;
  std::uint8_t lastMode_ = 0;
  std::vector<std::uint8_t> lastPixels_;
  std::array<std::uint8_t, pc::Vga::kDacBytes> lastDac_{};
  std::shared_ptr<const Image> shown_;    // the last image taken
  std::shared_ptr<const Image> pending_;  // taken into the piece once the next image comes
  std::int64_t pendingMs_ = 0;
  std::shared_ptr<Piece> piece_;                 // being gathered
  std::deque<std::shared_ptr<Piece>> encoding_;  // given to the workers, in order
  OrderedWorkers workers_;                       // last: its jobs end before what they use
};

}  // namespace host
