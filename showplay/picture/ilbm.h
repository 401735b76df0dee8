#pragma once
// IFF pictures: a FORM "ILBM" (bit planes) or "PBM " (a byte per pixel) into the frame buffer,
// the palette buffer and the picture's colour ranges.
#include <cstdint>
#include <span>

#include "showplay/display/palette.h"
#include "showplay/dos/fatal.h"
#include "showplay/picture/iff_reader.h"
#include "showplay/picture/picture.h"

namespace showplay {

// Bytes of the BODY held at a time, whatever the picture's size.
inline constexpr std::size_t bodyWorkBytes = 1600;
// Plane-row slots of an ILBM row: up to eight bit planes and a mask plane.
inline constexpr std::size_t maxPlanesPerRow = 9;

// Reads the picture from an open handle (from its first byte; the handle is neither moved back
// nor closed): 0 when it was read, nonzero when not, with the status kept for
// takeLastPictureStatus. The palette buffer is both the DAC's source before the BODY and the
// destination of the picture's colours, which land only when the whole read succeeded.
int readIffPicture(int handle, PictureInfo& info, Palette& palette, PictureHook hook,
                   const DosPath& dosPath = {});

// The status of the last readIffPicture (ReadComplete after a good read); the kept value becomes
// ReadOk.
IffStatus takeLastPictureStatus();

// Unpacks one ByteRun1 row: exactly destination.size() bytes from source. Both cursors move on
// past what was used. 0 on success, 1 when the data runs out or a run would cross the row's end
// (that run is not written).
int unpackByteRun1(std::span<const std::uint8_t>& source, std::span<std::uint8_t>& destination);

// A CRNG chunk's 8 big-endian bytes as a current colour range: the rate from the file's unit
// (16384 = 60 steps a second) to the cycling tick's (16384 = one step a tick at 18 ticks a
// second), at most one step a tick; the bounds in order.
CycleRange parseColourRange(std::span<const std::uint8_t, 8> bytes);

struct IffPictureState {
  PictureHeader header;
  bool headerSeen = false;
  bool chunky = false;  // PBM
  bool thumbnailSeen = false;
  int colourCount = 0;
  Palette colourTable{};
  int rangesStored = 0;
  PictureInfo* info = nullptr;
  Palette* palette = nullptr;
  PictureHook hook = nullptr;
  IffStatus lastStatus = ReadOk;  // kept from one read to the next
  DosPath dosPath;                // the file, as the message of an animation in it names it
};
IffPictureState& iffPictureState();

}  // namespace showplay
