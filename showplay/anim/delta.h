// Delta decoder: applies one run/skip/dump delta stream to a 320 x 200 frame in place.
//
// The stream is a list of operations, each led by an op byte; the destination offset starts at
// the top-left pixel and only moves forward:
//
//   01h..7Fh n        short copy: the next n stream bytes go to the destination
//   81h..FFh b        short skip: leave b - 80h pixels as they are
//   00h n v           short run: write v n times (n = 0 writes nothing)
//   80h w (16-bit LE) long operation, by w:
//       0000h             end of the stream
//       0001h..7FFFh      long skip of w pixels
//       8000h..BFFFh      long copy of w - 8000h stream bytes
//       C000h..FFFFh v    long run: write v (w - C000h) times
//
// The decoder runs inside the frame interrupt, straight into video memory, so the work is block
// copies and fills with one length test per operation and none per byte. Those tests are what
// keep it safe against any stream: it never writes outside the 64,000-byte frame and never reads
// outside `data`.
//
// Outcomes:
// - Ended: the end operation was read; `endOffset` (at most 64000) is the offset reached.
// - PastFrameEnd: an operation would have taken the destination beyond offset 64000. The stream
//   is rejected as soon as that operation's length is known, before its payload is needed and
//   before anything of it is written; the operations before it have been applied. `endOffset` is
//   the offset that operation would have reached (above 64000). The caller reports "LPC", which
//   is what a passing stream has always ended in: the offset never moves back, so once past the
//   frame it can only end past it.
// - RanOffData: the data ended before the end operation was read, inside an operation or between
//   two. The trailing 80h 00h 00h that `applyRecord` tests is then payload of some operation, not
//   the end operation. The operations before the incomplete one have been applied; `endOffset`
//   is the offset reached. The stream is malformed in the same way as one that lacks its end
//   marker, so the caller fits it to "LPA"; it is a status of its own so that the caller decides.
// Bytes after the end operation are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "showplay/display/frame_buffer.h"

namespace showplay {

enum class DeltaStatus : std::uint8_t {
  Ended,
  PastFrameEnd,
  RanOffData,
};

struct DeltaResult {
  DeltaStatus status = DeltaStatus::Ended;
  std::uint32_t endOffset = 0;
};

// `data` is the delta stream of a DeltaFrame body (after its deltaType word), from its first op
// byte to the end of the record; `frame` holds the previous frame and receives the new one.
DeltaResult decodeDelta(std::span<const std::uint8_t> data,
                        std::span<std::uint8_t, frameBytes> frame);

}  // namespace showplay
