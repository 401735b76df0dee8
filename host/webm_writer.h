#pragma once
// A WebM file of one video track (VP9), written as its frames come: the EBML header, the segment
// with its information and track, then clusters of blocks, each frame at its own millisecond
// (the time scale is 1 ms). A cluster begins at each key frame and is written whole when the
// next begins, so memory holds one cluster at most.
//
// Into a seekable file the segment also gets its size, its duration, a seek head and cues (one
// per cluster), filled in at the end over placeholders of the same length. Into a pipe or a
// terminal it is a live stream: the segment's size unknown, no duration, no cues, as a stream's
// reader expects.
//
// Each frame lasts until the next one begins; the last one, written at the end, carries its own
// duration. (Debian's libwebm ships only its reader, so the writer is the kit's own; the tests
// read its files through that reader.)
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/output_file.h"

namespace host {

class WebmWriter {
 public:
  // Writes the header and the track into `out`, which is open and stays so until finish().
  // `exact`: the track's colours are GBR (VP9 profile 1's identity matrix), not YUV.
  WebmWriter(OutputFile& out, int width, int height, bool exact);

  // A VP9 frame from `ms` (milliseconds from the start, above the frame before's).
  void frame(std::span<const std::uint8_t> data, std::int64_t ms, bool key);
  // The last frame lasts until `endMs`; then the cues and the sizes. False when the file failed;
  // the caller commits it.
  bool finish(std::int64_t endMs);

 private:
  void writeHeld(bool last, std::int64_t endMs);
  void flushCluster();
  std::vector<std::uint8_t> seekHead() const;
  std::vector<std::uint8_t> info(double durationMs) const;

  OutputFile& out_;
  bool live_;
  std::int64_t segmentStart_ = 0;  // where the segment's data begins
  std::int64_t seekHeadAt_ = 0;
  std::int64_t infoAt_ = 0;
  std::int64_t tracksPosition_ = 0;  // from the segment's data
  std::int64_t cuesPosition_ = 0;
  std::vector<std::uint8_t> held_;  // the frame written once the next one comes
  std::int64_t heldMs_ = -1;
  bool heldKey_ = false;
  std::int64_t writtenMs_ = -1;        // the time of the frame written last
  std::vector<std::uint8_t> cluster_;  // the blocks of the cluster begun
  std::int64_t clusterMs_ = -1;
  std::vector<std::pair<std::int64_t, std::int64_t>> cues_;  // time, cluster position
};

}  // namespace host
