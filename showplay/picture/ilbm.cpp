/*
 * Reads an ILBM or PBM picture from an open file into the caller's frame buffer and palette.
 * readIffPicture resets the run's IffPictureState and starts the IFF walk; readPictureForm then
 * takes the FORM chunk by chunk, collecting header, colours and cycle ranges in that state until
 * BODY ends the read. BODY rows are unpacked through a small stream and either copied as pixels or
 * converted from bit planes. The header must come before BODY, and chunks after BODY are not
 * looked at.
 */
#include "showplay/picture/ilbm.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/machine.h"
#include "pc/run_state.h"
#include "showplay/dos/fatal.h"
#include "showplay/dos/services.h"

namespace showplay {

namespace {

constexpr std::int32_t idIlbm = chunkIdOf("ILBM");
constexpr std::int32_t idPbm = chunkIdOf("PBM ");
constexpr std::int32_t idBmhd = chunkIdOf("BMHD");
constexpr std::int32_t idCmap = chunkIdOf("CMAP");
constexpr std::int32_t idGrab = chunkIdOf("GRAB");
constexpr std::int32_t idCrng = chunkIdOf("CRNG");
constexpr std::int32_t idZkan = chunkIdOf("ZKAN");
constexpr std::int32_t idBody = chunkIdOf("BODY");
constexpr std::int32_t idTiny = chunkIdOf("TINY");

constexpr int colourRegisters = 256;

// The file's rates at or above this are more than one step a tick.
constexpr std::uint16_t fastestFileRate = 4915;
constexpr std::uint32_t oneStepPerTick = 16384;

// Fills the list and cat slots, so a file that opens with either group is refused.
IffStatus rejectGroup(IffContext&) {
  return FormRejected;
}

// The BODY streamed through the fixed work buffer, a row at a time.
class BodyStream {
 public:
  // The form is kept by reference and its current chunk is what gets read, so the walk must not
  // move on while the stream is in use.
  BodyStream(IffContext& form, std::uint8_t compression) : form_(form), compression_(compression) {}

  // Before a row: with fewer than `worstCase` unread bytes, the unread ones move to the front and
  // the space behind them is filled from what is left of the BODY.
  IffStatus topUp(std::size_t worstCase) {
    // The unread bytes are those of work_ from start_ up to length_.
    std::size_t unread = length_ - start_;
    if (unread >= worstCase) return ReadOk;
    std::memmove(work_.data(), work_.data() + start_, unread);
    start_ = 0;
    length_ = unread;
    auto leftInBody = static_cast<std::size_t>(form_.chunkSize - form_.chunkBytesRead);
    // Near the end of the BODY fewer than worstCase bytes may arrive, or none, and the answer is
    // still ReadOk; takeRow finds out whether they make a whole row.
    std::size_t wanted = std::min(work_.size() - unread, leftInBody);
    IffStatus status = iffReadChunkData(form_, std::span(work_).subspan(unread),
                                        static_cast<std::int32_t>(wanted));
    if (status != ReadOk) return status;
    length_ += wanted;
    return ReadOk;
  }

  // One row of row.size() unpacked bytes; a body too short or a broken run refuses the form.
  IffStatus takeRow(std::span<std::uint8_t> row) {
    std::span<const std::uint8_t> unread = std::span(work_).subspan(start_, length_ - start_);
    if (compression_ == 0) {
      if (unread.size() < row.size()) return FormRejected;
      std::copy_n(unread.begin(), row.size(), row.begin());
      start_ += row.size();
      return ReadOk;
    }
    std::span<const std::uint8_t> source = unread;
    std::span<std::uint8_t> destination = row;
    if (unpackByteRun1(source, destination) != 0) return FormRejected;
    // unpackByteRun1 shortens source by what it used, so the difference in size is the packed
    // length of this row.
    start_ += unread.size() - source.size();
    return ReadOk;
  }

 private:
  IffContext& form_;
  std::uint8_t compression_;
  std::array<std::uint8_t, bodyWorkBytes> work_{};
  std::size_t start_ = 0;
  std::size_t length_ = 0;
};

// The most bytes one row of n unpacked bytes can take in the file.
std::size_t worstCaseRow(std::size_t n) {
  // A literal run spends one control byte on up to 128 data bytes: 320 bytes need 3 of them, 323
  // in all.
  return n + (n + 127) / 128;
}

IffStatus decodeChunkyBody(IffContext& form, const FrameBuffer& frame,
                           const PictureHeader& header) {
  // Rows are padded to an even length.
  const std::size_t n = (std::size_t{header.width} + 1) & ~std::size_t{1};
  const std::size_t worst = worstCaseRow(n);
  // topUp cannot gather more than the work buffer holds, so a wider row is refused before anything
  // is drawn.
  if (worst > bodyWorkBytes) return InternalFault;
  PictureBlock rowBlock(n);
  if (!rowBlock.held()) return InternalFault;
  std::span<std::uint8_t> row = rowBlock.bytes();
  BodyStream body(form, header.compression);
  const std::size_t rows = frameRowsFor(frame, header.height);
  for (std::size_t y = 0; y < rows; ++y) {
    IffStatus status = body.topUp(worst);
    if (status == ReadOk) status = body.takeRow(row);
    if (status != ReadOk) return status;
    std::span<std::uint8_t> target = frameRow(frame, y);
    // A picture wider than the frame is cut at the right; a narrower one leaves the rest of the
    // frame's row as it was.
    std::copy_n(row.begin(), std::min(target.size(), n), target.begin());
  }
  return ReadOk;
}

IffStatus decodePlanarBody(IffContext& form, const FrameBuffer& frame,
                           const PictureHeader& header) {
  // Plane rows are padded to a 16-bit boundary.
  const std::size_t n = (std::size_t{header.width} + 15) / 16 * 2;
  // With masking 1, each row has a mask plane after its colour planes. It must be read to keep the
  // stream in step, but planesConverted leaves it out.
  const std::size_t planesRead = std::size_t{header.planes} + (header.masking == 1 ? 1 : 0);
  const std::size_t planesConverted = std::min<std::size_t>(8, header.planes);
  // A width of 320 gives 40 bytes a plane and 320 pixels; 321 gives 42 bytes and 336 pixels, which
  // the frame's row length then limits.
  const std::size_t pixels = std::min<std::size_t>(n * 8, frame.bytesPerRow);
  const std::size_t worst = worstCaseRow(n);
  if (2 * worst > bodyWorkBytes || planesRead > maxPlanesPerRow) return InternalFault;
  PictureBlock slotBlock(maxPlanesPerRow * n);
  if (!slotBlock.held()) return InternalFault;
  std::span<std::uint8_t> slots = slotBlock.bytes();
  // Slots from planesRead on get nothing from the file, so they are cleared once here.
  std::fill(slots.begin(), slots.end(), std::uint8_t{0});
  BodyStream body(form, header.compression);
  const std::size_t rows = frameRowsFor(frame, header.height);
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t p = 0; p < planesRead; ++p) {
      IffStatus status = body.topUp(worst);
      // The planes are interleaved by row: all planes of one row come before the next row, each
      // with its own slot of n bytes.
      if (status == ReadOk) status = body.takeRow(slots.subspan(p * n, n));
      if (status != ReadOk) return status;
    }
    planesToPixels(slots, n, planesConverted, frameRow(frame, y), pixels, 8, 0);
  }
  return ReadOk;
}

IffStatus decodeBody(IffContext& form, const FrameBuffer& frame, const PictureHeader& header,
                     bool chunky) {
  // 0 is plain bytes and 1 is ByteRun1; takeRow would treat any other value as ByteRun1.
  if (header.compression > 1) return InternalFault;
  return chunky ? decodeChunkyBody(form, frame, header) : decodePlanarBody(form, frame, header);
}

std::uint8_t colourComponent(std::uint8_t c) {
  // Keeps the upper six bits and sets the lower two, so 4 becomes 7 and 252 becomes 255, while 0
  // to 3 become 0 and black stays black.
  return c < 4 ? 0 : static_cast<std::uint8_t>((c & 0xFC) | 3);
}

IffStatus readColourMap(IffContext& form, IffPictureState& state) {
  // Three bytes a colour: a chunk of 96 bytes gives 32 entries. Bytes beyond the last entry are
  // skipped with the chunk.
  const int entries =
      static_cast<int>(std::min<std::int32_t>(form.chunkSize / 3, state.colourCount));
  for (int i = 0; i < entries; ++i) {
    std::array<std::uint8_t, 3> rgb{};
    IffStatus status = iffReadChunkData(form, rgb, 3);
    if (status != ReadOk) return status;
    // The file has red, green, blue; the table takes them in reverse with a zero fourth byte.
    state.colourTable[static_cast<std::size_t>(i)] = {
        colourComponent(rgb[2]), colourComponent(rgb[1]), colourComponent(rgb[0]), 0};
  }
  state.colourCount = entries;
  return ReadOk;
}

IffStatus readColourRange(IffContext& form, IffPictureState& state) {
  const PictureInfo& info = *state.info;
  const int capacity = std::min<int>(info.cycleCapacity, static_cast<int>(info.cycleRanges.size()));
  if (state.rangesStored >= capacity) return ReadOk;  // skipped with the chunk
  std::array<std::uint8_t, 8> bytes{};
  IffStatus status = iffReadChunkData(form, bytes, 8);
  if (status != ReadOk) return status;
  // The count moves on after a good read, so a failed chunk takes up no place.
  info.cycleRanges[static_cast<std::size_t>(state.rangesStored++)] = parseColourRange(bytes);
  return ReadOk;
}

IffStatus readBody(IffContext& form, IffPictureState& state) {
  PictureInfo& info = *state.info;
  // The DAC still shows the colours of what was on screen before; the picture's own colours are
  // loaded by the show once the picture is whole.
  if (!state.thumbnailSeen) loadPalette(*state.palette);
  // The hook runs once the header is known and before info.frameBuffer is used. A result other
  // than 0 stops the read before any row is decoded.
  if (state.hook != nullptr && state.hook(info, state.header) != 0) return FileMangled;
  IffStatus status = decodeBody(form, *info.frameBuffer, state.header, state.chunky);
  // ReadOk would keep the chunk loop going, so a finished body answers ReadComplete instead.
  return status == ReadOk ? ReadComplete : status;
}

// One chunk of the picture's FORM: ReadOk to go on, or a status that ends the read.
IffStatus readPictureChunk(IffContext& form, IffPictureState& state, std::int32_t id) {
  if (id == idBmhd) {
    state.headerSeen = true;
    std::array<std::uint8_t, pictureHeaderBytes> bytes{};
    // A header shorter than pictureHeaderBytes fails with ChunkTooShort; the extra bytes of a
    // longer one are skipped.
    IffStatus status = iffReadChunkData(form, bytes, pictureHeaderBytes);
    if (status == ReadOk) state.header = parsePictureHeader(bytes);
    return status;
  }
  if (id == idCmap) {
    // Put back to the full 256 before each map, as readColourMap lowers it to the entries found
    // and a second map would otherwise be held to the first one's count.
    state.colourCount = colourRegisters;
    return readColourMap(form, state);
  }
  if (id == idGrab) {
    std::array<std::uint8_t, 4> hotSpot{};  // not used
    return iffReadChunkData(form, hotSpot, 4);
  }
  if (id == idCrng) {
    return state.info->cycleRanges.empty() ? ReadOk : readColourRange(form, state);
  }
  // Does not return: this form ends the program, and the path is kept in the state for its
  // message.
  if (id == idZkan) fatalWithPath("can't read iff anim format", state.dosPath);
  if (id == idBody || id == idTiny) {
    if (!state.headerSeen) return FormRejected;
    state.info->backgroundColour = static_cast<std::uint8_t>(state.header.transparentColour & 0xFF);
    if (id == idTiny) {
      // The thumbnail's data is not decoded; its presence alone keeps readBody from loading the
      // palette.
      state.thumbnailSeen = true;
      return ReadOk;
    }
    return readBody(form, state);
  }
  return ReadOk;  // any other chunk, nested groups too, is skipped
}

IffStatus readPictureForm(IffContext& file) {
  IffPictureState& state = iffPictureState();
  if (file.subType == idPbm) {
    state.chunky = true;
  } else if (file.subType != idIlbm) {
    return FormRejected;
  }
  IffContext& form = iffReaderState().formContext;
  IffStatus status = iffEnterGroup(file, form);
  if (status != ReadOk) return status;
  while (status == ReadOk) {
    std::int32_t id = iffNextChunkInForm(form);
    // Ids are positive, so a negative value is a status and leaves the loop as it is.
    status = id < 0 ? id : readPictureChunk(form, state, id);
  }
  if (status == GroupEnd) return FormRejected;  // a FORM without BODY
  if (status != ReadComplete) return status;
  iffLeaveGroup(form);
  // Reached after a whole BODY, so a failed read does not get to this copy. With 32 colours in the
  // map, entries 32 to 255 keep the caller's values.
  std::copy_n(state.colourTable.begin(), state.colourCount, state.palette->begin());
  return ReadComplete;
}

}  // namespace

IffPictureState& iffPictureState() {
  return pc::RunState<IffPictureState>::get();
}

// Unpacks until the destination is full and moves both spans past what was used; after a failure
// they may stand part way. The bytes 02 10 20 30 FE 55 give six: three literal ones, then 257 -
// 254 = 3 times 55.
int unpackByteRun1(std::span<const std::uint8_t>& source, std::span<std::uint8_t>& destination) {
  while (!destination.empty()) {
    if (source.empty()) return 1;
    const std::uint8_t c = source[0];
    source = source.subspan(1);
    if (c < 128) {
      const std::size_t count = std::size_t{c} + 1;
      // A run that would cross the end of the row is an error and is not carried into the next
      // row.
      if (source.size() < count || destination.size() < count) return 1;
      std::copy_n(source.begin(), count, destination.begin());
      source = source.subspan(count);
      destination = destination.subspan(count);
    } else if (c > 128) {
      const std::size_t count = 257 - std::size_t{c};
      if (source.empty() || destination.size() < count) return 1;
      std::fill_n(destination.begin(), count, source[0]);
      source = source.subspan(1);
      destination = destination.subspan(count);
    }
    // 128 is no operation.
  }
  return 0;
}

CycleRange parseColourRange(std::span<const std::uint8_t, 8> b) {
  CycleRange range;
  range.accumulator = static_cast<std::int16_t>(b[0] << 8 | b[1]);
  const auto fileRate = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
  range.flags = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
  range.low = b[6];
  range.high = b[7];
  // IFF rates count 16384 as 60 steps a second, while BIOS ticks come about 18 times a second: a
  // file rate of 1800 becomes 1800 x 60 / 18 = 6000. Faster rates are held at one step a tick.
  std::uint32_t rate = fileRate < fastestFileRate ? mulDiv(fileRate, 60, 18) : oneStepPerTick;
  range.rate = static_cast<std::uint16_t>(std::min(rate, oneStepPerTick));
  // The bounds may stand in either order in the file; after this low is not above high.
  if (range.low > range.high) std::swap(range.low, range.high);
  return range;
}

int readIffPicture(int handle, PictureInfo& info, Palette& palette, PictureHook hook,
                   const DosPath& dosPath) {
  static constexpr IffHandlers handlers{rejectGroup, readPictureForm, rejectGroup};
  IffPictureState& state = iffPictureState();
  // Carried over the reset, so the previous picture's status stands until this read has its own.
  const IffStatus kept = state.lastStatus;
  state = IffPictureState{};
  state.lastStatus = kept;
  state.info = &info;
  state.palette = &palette;
  state.hook = hook;
  state.dosPath = dosPath;
  beginBufferedRead();
  IffStatus status = iffReadFile(handle, handlers);
  // Runs whatever the status, so the buffer is given back after a failed read as well.
  endBufferedRead();
  state.lastStatus = status;
  // ReadComplete alone is success; any other status, ReadOk included, answers 1.
  return status == ReadComplete ? 0 : 1;
}

IffStatus takeLastPictureStatus() {
  IffPictureState& state = iffPictureState();
  IffStatus status = state.lastStatus;
  // Cleared by the taking, so a second call answers ReadOk until another picture has been read.
  state.lastStatus = ReadOk;
  return status;
}

}  // namespace showplay
