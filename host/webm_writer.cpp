/*
 * Lays VP9 frames out as WebM: the constructor writes the headers for one video track, frame()
 * gathers frames into clusters, and finish() writes what depends on the end. One frame is always
 * held back, because the last is written in another form than the rest. Output that can seek gets
 * an index of its clusters, and its segment size, seek head and duration are overwritten in place
 * at the end. Live output is only appended to, with neither index nor duration. Times are in
 * milliseconds, and a negative heldMs_ or clusterMs_ means that there is none.
 */
#include "host/webm_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Element ids, as the Matroska and WebM documents number them.
enum : std::uint32_t {
  kEbml = 0x1A45DFA3,
  kEbmlVersion = 0x4286,
  kEbmlReadVersion = 0x42F7,
  kEbmlMaxIdLength = 0x42F2,
  kEbmlMaxSizeLength = 0x42F3,
  kDocType = 0x4282,
  kDocTypeVersion = 0x4287,
  kDocTypeReadVersion = 0x4285,
  kSegment = 0x18538067,
  kSeekHead = 0x114D9B74,
  kSeek = 0x4DBB,
  kSeekId = 0x53AB,
  kSeekPosition = 0x53AC,
  kInfo = 0x1549A966,
  kTimecodeScale = 0x2AD7B1,
  kDuration = 0x4489,
  kMuxingApp = 0x4D80,
  kWritingApp = 0x5741,
  kTracks = 0x1654AE6B,
  kTrackEntry = 0xAE,
  kTrackNumber = 0xD7,
  kTrackUid = 0x73C5,
  kTrackType = 0x83,
  kFlagLacing = 0x9C,
  kCodecId = 0x86,
  kVideo = 0xE0,
  kPixelWidth = 0xB0,
  kPixelHeight = 0xBA,
  kColour = 0x55B0,
  kMatrixCoefficients = 0x55B1,
  kCluster = 0x1F43B675,
  kTimecode = 0xE7,
  kSimpleBlock = 0xA3,
  kBlockGroup = 0xA0,
  kBlock = 0xA1,
  kBlockDuration = 0x9B,
  kReferenceBlock = 0xFB,
  kCues = 0x1C53BB6B,
  kCuePoint = 0xBB,
  kCueTime = 0xB3,
  kCueTrackPositions = 0xB7,
  kCueTrack = 0xF7,
  kCueClusterPosition = 0xF1,
};

// A block's time is a signed 16-bit offset from its cluster's.
constexpr std::int64_t kLongestClusterMs = 32767;
// EBML's unknown size in its 8-byte form: the length marker and 56 one bits. putSize sets the
// marker again, which changes nothing.
constexpr std::uint64_t kUnknownSize = 0x01FFFFFFFFFFFFFF;

void putId(Bytes& out, std::uint32_t id) {
  // The ids already contain their length marker, so they go out as they stand: 0x4286 is 15 bits
  // wide and takes 2 bytes, 0x1A45DFA3 is 29 bits wide and takes 4.
  const int bytes = (std::bit_width(id) + 7) / 8;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
}

// A size as EBML writes it: `length` bytes (0: as few as it takes), the first one's leading bits
// telling how many.
void putSize(Bytes& out, std::uint64_t size, int length = 0) {
  // Each byte gives 7 bits to the size, and a value of all ones is kept for the unknown size. So
  // 126 fits one byte as 0xFE, while 127 takes two, 0x40 0x7F.
  if (length == 0) {
    length = 1;
    while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
  }
  const std::uint64_t marked = size | (std::uint64_t{1} << (7 * length));
  for (int i = length - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(marked >> (8 * i)));
}

void putElement(Bytes& out, std::uint32_t id, std::span<const std::uint8_t> body) {
  putId(out, id);
  putSize(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// An unsigned element in `length` bytes (0: as few as it takes).
void putUnsigned(Bytes& out, std::uint32_t id, std::uint64_t value, int length = 0) {
  // Zero still takes one byte; 1000000 (0x0F4240) takes three.
  if (length == 0) {
    length = 1;
    while (length < 8 && value >> (8 * length) != 0) ++length;
  }
  Bytes body;
  for (int i = length - 1; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  putElement(out, id, body);
}

void putString(Bytes& out, std::uint32_t id, const std::string& text) {
  putElement(out, id, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void putFloat(Bytes& out, std::uint32_t id, double value) {
  // The fixed 8 bytes let a duration be overwritten by another without moving what follows.
  putUnsigned(out, id, std::bit_cast<std::uint64_t>(value), 8);
}

// A block's header: track 1, the time from the cluster's, the flags.
Bytes blockHeader(std::int64_t offsetMs, std::uint8_t flags) {
  // The offset must fit 16 signed bits, which writeHeld ensures by starting a new cluster in time.
  // It is stored high byte first: 300 becomes 0x01 0x2C.
  const auto offset = static_cast<std::uint16_t>(static_cast<std::int16_t>(offsetMs));
  return {0x81, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset), flags};
}

}  // namespace

WebmWriter::WebmWriter(OutputFile& out, int width, int height, bool exact)
    : out_(out), live_(!out.seekable()) {
  Bytes header;
  {
    Bytes ebml;
    putUnsigned(ebml, kEbmlVersion, 1);
    putUnsigned(ebml, kEbmlReadVersion, 1);
    putUnsigned(ebml, kEbmlMaxIdLength, 4);
    putUnsigned(ebml, kEbmlMaxSizeLength, 8);
    putString(ebml, kDocType, "webm");
    putUnsigned(ebml, kDocTypeVersion, 4);
    putUnsigned(ebml, kDocTypeReadVersion, 2);
    putElement(header, kEbml, ebml);
  }
  putId(header, kSegment);
  putSize(header, kUnknownSize, 8);  // filled in at the end in a file
  const std::int64_t start = live_ ? 0 : out_.tell();
  // The first byte after the segment's size: the positions in the seek head and the cues count
  // from here.
  segmentStart_ = start + static_cast<std::int64_t>(header.size());
  seekHeadAt_ = segmentStart_;
  Bytes body;
  if (!live_) {
    // Only its length matters now: finish() writes the real positions over it.
    Bytes placeholder = seekHead();
    body.insert(body.end(), placeholder.begin(), placeholder.end());
  }
  infoAt_ = segmentStart_ + static_cast<std::int64_t>(body.size());
  // A negative duration leaves the element out, since live output can't be corrected later; 0
  // keeps its room in a file.
  Bytes information = info(live_ ? -1 : 0);
  body.insert(body.end(), information.begin(), information.end());
  tracksPosition_ = static_cast<std::int64_t>(body.size());
  {
    Bytes video;
    putUnsigned(video, kPixelWidth, static_cast<std::uint64_t>(width));
    putUnsigned(video, kPixelHeight, static_cast<std::uint64_t>(height));
    if (exact) {
      Bytes colour;
      putUnsigned(colour, kMatrixCoefficients, 0);  // identity: the planes are G, B and R
      putElement(video, kColour, colour);
    }
    Bytes track;
    putUnsigned(track, kTrackNumber, 1);
    putUnsigned(track, kTrackUid, 1);
    putUnsigned(track, kTrackType, 1);  // video
    putUnsigned(track, kFlagLacing, 0);
    putString(track, kCodecId, "V_VP9");
    putElement(track, kVideo, video);
    Bytes tracks;
    putElement(tracks, kTrackEntry, track);
    putElement(body, kTracks, tracks);
  }
  header.insert(header.end(), body.begin(), body.end());
  out_.write(header);
}

std::vector<std::uint8_t> WebmWriter::seekHead() const {
  // Positions in 8 bytes, so that the one filled in at the end takes the placeholder's room.
  Bytes entries;
  for (auto [id, position] :
       {std::pair<std::uint32_t, std::int64_t>{kInfo, infoAt_ - segmentStart_},
        {kTracks, tracksPosition_},
        {kCues, cuesPosition_}}) {
    Bytes seek;
    Bytes idBytes;
    putId(idBytes, id);
    putElement(seek, kSeekId, idBytes);
    putUnsigned(seek, kSeekPosition, static_cast<std::uint64_t>(position), 8);
    putElement(entries, kSeek, seek);
  }
  Bytes head;
  putElement(head, kSeekHead, entries);
  return head;
}

std::vector<std::uint8_t> WebmWriter::info(double durationMs) const {
  Bytes body;
  putUnsigned(body, kTimecodeScale, 1000000);  // nanoseconds a tick: times in milliseconds
  if (durationMs >= 0) putFloat(body, kDuration, durationMs);
  putString(body, kMuxingApp, "presentation kit");
  putString(body, kWritingApp, "presentation kit");
  Bytes element;
  putElement(element, kInfo, body);
  return element;
}

void WebmWriter::frame(std::span<const std::uint8_t> data, std::int64_t ms, bool key) {
  // The arrival of another frame proves that the held one is not the last. Its end time is not
  // used in that case.
  if (heldMs_ >= 0) writeHeld(false, ms);
  held_.assign(data.begin(), data.end());
  heldMs_ = ms;
  heldKey_ = key;
}

void WebmWriter::writeHeld(bool last, std::int64_t endMs) {
  // A key frame opens a cluster, so that its cue leads to a place where decoding can start.
  // Otherwise the offset decides: in a cluster from 1000, a frame at 33767 still fits and one at
  // 33768 opens the next.
  if (clusterMs_ < 0 || heldKey_ || heldMs_ - clusterMs_ > kLongestClusterMs) {
    flushCluster();
    // Set after the flush, which writes the old cluster's time into its cue and then clears it.
    clusterMs_ = heldMs_;
    putUnsigned(cluster_, kTimecode, static_cast<std::uint64_t>(clusterMs_));
  }
  Bytes block = blockHeader(heldMs_ - clusterMs_, last ? 0x00 : (heldKey_ ? 0x80 : 0x00));
  block.insert(block.end(), held_.begin(), held_.end());
  if (!last) {
    putElement(cluster_, kSimpleBlock, block);
  } else {
    // The last frame's time is its own: a block group that says how long it lasts.
    Bytes group;
    putElement(group, kBlock, block);
    putUnsigned(group, kBlockDuration, static_cast<std::uint64_t>(endMs - heldMs_));
    // A block in a group is a key frame unless it names one it refers to: the frame before.
    if (!heldKey_ && writtenMs_ >= 0)
      putUnsigned(group, kReferenceBlock, static_cast<std::uint64_t>(writtenMs_ - heldMs_), 8);
    putElement(cluster_, kBlockGroup, group);
  }
  // A final frame that is no key frame refers back to this time: 1000 before a frame at 1040 gives
  // -40, written as a signed number in 8 bytes.
  writtenMs_ = heldMs_;
  heldMs_ = -1;
}

void WebmWriter::flushCluster() {
  if (clusterMs_ < 0) return;
  Bytes element;
  putId(element, kCluster);
  putSize(element, cluster_.size());
  // Taken before the write, so the cue points at the cluster's id and not past its end.
  if (!live_) cues_.push_back({clusterMs_, out_.tell() - segmentStart_});
  out_.write(element);
  out_.write(cluster_);
  cluster_.clear();
  clusterMs_ = -1;
}

bool WebmWriter::finish(std::int64_t endMs) {
  // The last frame lasts at least 1 ms, even when the end given is not after its start.
  if (heldMs_ >= 0) writeHeld(true, std::max(endMs, heldMs_ + 1));
  flushCluster();
  // Live output is complete here, its segment size left unknown.
  if (live_ || out_.failed()) return !out_.failed();
  Bytes cues;
  for (auto [ms, position] : cues_) {
    Bytes track;
    putUnsigned(track, kCueTrack, 1);
    putUnsigned(track, kCueClusterPosition, static_cast<std::uint64_t>(position));
    Bytes point;
    putUnsigned(point, kCueTime, static_cast<std::uint64_t>(ms));
    putElement(point, kCueTrackPositions, track);
    putElement(cues, kCuePoint, point);
  }
  const std::int64_t cuesAt = out_.tell();
  // Must be set before seekHead() is built again below.
  cuesPosition_ = cuesAt - segmentStart_;
  if (!cues_.empty()) {
    Bytes element;
    putElement(element, kCues, cues);
    out_.write(element);
  }
  const std::int64_t end = out_.tell();
  Bytes size;
  putSize(size, static_cast<std::uint64_t>(end - segmentStart_), 8);
  // The size field is the 8 bytes just before the segment's body, and it counts neither itself nor
  // the id. Each of the three rewrites is exactly as long as what the constructor put there, so no
  // neighbouring byte is touched.
  out_.seek(segmentStart_ - 8, SEEK_SET);
  out_.write(size);
  out_.seek(seekHeadAt_, SEEK_SET);
  out_.write(seekHead());
  out_.seek(infoAt_, SEEK_SET);
  out_.write(info(static_cast<double>(endMs)));
  // Leaves the position at the end of the file, not inside the headers.
  out_.seek(end, SEEK_SET);
  return !out_.failed();
}

}  // namespace host
