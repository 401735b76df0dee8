#pragma once
// PCX pictures: a 128-byte little-endian header and run-length encoded rows, into the frame
// buffer and the palette buffer, in the same way as the IFF pictures.
#include <cstdint>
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
std::string_view pcxFaultMessage(PcxFault fault);

// Reads the picture from an open handle standing at the file's start. The hook is required:
// without one the picture is refused before anything is decoded. Sets no IFF status; a failure
// keeps its reason for takeLastPcxFault.
int readPcxPicture(int handle, PictureInfo& info, Palette& palette, PictureHook hook);

// The reason of the last failed readPcxPicture (None after a good read), which is then forgotten.
PcxFault takeLastPcxFault();
void resetPcxReader();

}  // namespace showplay
