#pragma once
// PCX pictures: a 128-byte little-endian header and run-length encoded rows, into the frame
// buffer and the palette buffer, in the same way as the IFF pictures.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "showplay/display/palette.h"
#include "showplay/picture/picture.h"

namespace showplay {

// What readPcxPicture answers.
inline constexpr int pcxRead = 0;
inline constexpr int pcxRefused = 1;    // header refused or unreadable, or the hook refused
inline constexpr int pcxNoMemory = 2;   // no DOS memory for the row buffers
inline constexpr int pcxNoPalette = 3;  // an 8-bit picture without its 256 colours

// Why the last readPcxPicture failed, for the message that ends the show.
enum class PcxFault : std::uint8_t {
  None,
  ShortFile,    // the header is cut
  NotPcx,       // no PCX manufacturer byte
  Unsupported,  // a version, encoding, depth or plane count the player does not show
  NoPalette,    // an 8-bit picture without its 256 colours
  NoMemory,     // no DOS memory for the row buffers
};

struct PcxReaderState {
  PcxFault lastFault = PcxFault::None;
};
std::string_view pcxFaultMessage(PcxFault fault);

// The header bytes the reader looks at (the first 68 of the 128), little-endian.
inline constexpr std::size_t pcxHeaderBytesRead = 68;
struct PcxHeader {
  std::uint8_t manufacturer = 0;
  std::uint8_t version = 0;
  std::uint8_t encoding = 0;
  std::uint8_t bitsPerPixel = 0;
  std::uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  std::uint16_t horizontalResolution = 0, verticalResolution = 0;
  std::array<std::uint8_t, 48> colours16{};  // 16 x (red, green, blue)
  std::uint8_t planes = 0;
  std::uint16_t bytesPerLine = 0;

  unsigned depth() const { return unsigned{bitsPerPixel} * planes; }
};
// At least pcxHeaderBytesRead bytes.
PcxHeader parsePcxHeader(std::span<const std::uint8_t> bytes);

// Reads the picture from an open handle standing at the file's start. The hook is required:
// without one the picture is refused before anything is decoded. Sets no IFF status; a failure
// keeps its reason for takeLastPcxFault.
int readPcxPicture(int handle, PictureInfo& info, Palette& palette, PictureHook hook);

// The reason of the last failed readPcxPicture (None after a good read), which is then forgotten.
PcxFault takeLastPcxFault();

}  // namespace showplay
