#pragma once
// A lossless animated WebP, written into a file as its images come: each image is shown from
// its timestamp to the next one's, to the millisecond.
//
// The first image is whole; each one after it is the rectangle that changed since the image
// before (its corner on even pixels, as the format wants), drawn over it with the pixels that
// look as before left transparent. Each rectangle is encoded on its own, on worker threads
// (ordered_workers.h), and the frames are written in order, so the file is the same however many
// workers made it; memory holds only the images under way, whatever the length of the run.
//
// The file's header gives its size, so it is written last: over the front of a seekable file,
// which holds a placeholder meanwhile; before a copy of the frames, kept in a temporary file, for
// a pipe or a terminal.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/ordered_workers.h"
#include "host/output_file.h"

namespace host {

struct WebpSettings {
  // libwebp's lossless effort, 0 (fastest) to 9 (smallest). Level 0 leaves out the encoder's
  // analysis of the image, which makes files of a show twice as large; above 1 each level costs
  // more time for a few per cent.
  int effort = 1;
  int threads = OrderedWorkers::defaultThreads();

  static constexpr int kMaxEffort = 9;
};

class WebpAnimation {
 public:
  // Pixels as 0xFFRRGGBB, row by row.
  using Image = std::vector<std::uint32_t>;

  // Writes into `out`, which is open and stays so until finish(); `out` fails with the reason
  // when the encoder or the file does.
  WebpAnimation(OutputFile& out, int width, int height, const WebpSettings& settings);
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  // An image of width x height pixels from `timestampMs` (milliseconds from the start; never
  // less than the one before) on. An image given at the same millisecond as the one before
  // takes its place.
  void add(Image image, std::int64_t timestampMs);
  // The last image lasts until `endMs` (at least a millisecond); then the header. False when the
  // file has failed (its error says why); the caller commits the file.
  bool finish(std::int64_t endMs);
  // The images given and kept.
  int images() const { return images_; }

 private:
  void encode(std::shared_ptr<const Image> before, std::shared_ptr<const Image> after,
              std::int64_t durationMs);
  void store(OrderedWorkers::Bytes& frame);
  std::vector<std::uint8_t> header() const;

  OutputFile& out_;
  int width_;
  int height_;
  int effort_;
  std::int64_t start_ = -1;     // where the header goes in a seekable file
  std::FILE* spill_ = nullptr;  // the frames, for a destination that cannot seek
  std::uint64_t frameBytes_ = 0;
  std::int64_t frames_ = 0;
  int images_ = 0;
  std::shared_ptr<const Image> shown_;  // the last image given to the encoder
  std::shared_ptr<const Image> pending_;
  std::int64_t pendingMs_ = 0;
  OrderedWorkers workers_;  // last: its jobs end before what they use
};

}  // namespace host
