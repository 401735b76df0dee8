#include "tools/showinfo/show_files.h"

#include <algorithm>

#include "showplay/anim/anim_file.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/anim/page_cache.h"
#include "showplay/anim/playback.h"
#include "showplay/control/messages.h"
#include "showplay/control/show.h"
#include "showplay/display/frame_buffer.h"
#include "showplay/display/palette.h"
#include "showplay/dos/services.h"
#include "showplay/picture/ilbm.h"
#include "showplay/picture/pcx.h"

namespace showinfo {

using namespace showplay;

namespace {

// Enough frame steps for a pass of the most frames a file can hold, with room for steps that
// wait for a page.
constexpr long maxFrameSteps = 4L * 65536;

// The check the show's hook fills: the hook is a plain function. At the start of the body the
// header is known, and for an IFF picture its form and whether a thumbnail came first.
struct HookState {
  PictureCheck* check = nullptr;
};
HookState& hookState() {
  static HookState state;
  return state;
}

int watchingHook(const PictureInfo& info, const PictureHeader& header) {
  if (PictureCheck* check = hookState().check) {
    check->headerSeen = true;
    check->header = header;
    check->chunky = iffPictureState().chunky;
    check->thumbnail = iffPictureState().thumbnailSeen;
  }
  return fillBackground(info, header);
}

// The palette entries a PCX picture sets, by the reader's rules for its depth and version.
std::pair<std::string, int> pcxPaletteOf(const PcxHeader& h) {
  int depth = static_cast<int>(h.depth());
  if (h.planes == 1 && h.bitsPerPixel == 2) return {"the four fixed colours", 4};
  if (h.planes == 1 && h.bitsPerPixel == 1) return {"black and white", 2};
  if (depth == 8) return {"256 colours from the end of the file", 256};
  int fromHeader = std::min(1 << std::min(depth, 8), 16);
  return {std::to_string(fromHeader) + " colours from the header, the rest black", 256};
}

}  // namespace

std::string entryFileName(const PlayEntry& entry) {
  return std::string(entry.baseName) + "." + entry.extension;
}

void checkAnimation(const PlayEntry& entry, AnimationCheck& check) {
  int probe = dosOpen(entryFileName(entry).c_str(), 0);
  check.found = probe >= 0;
  if (check.found) dosClose(probe);
  if (openAnimation(entry.dosPath()) == 1) fatalWithPath("Can't find file", entry.dosPath());
  check.valid = true;
  check.facts = inspect::animationFacts();
  // The wrap delta plays only between passes: for a file that has one, played by an entry of
  // more than one pass, a second pass is begun, so that the wrap delta is drawn as the show draws
  // it; the frames of the first are counted.
  const AnimHeader& header = animFile().header;
  const bool wrap = header.hasWrapDelta != 0 && header.wrapDeltaValid != 0 && entry.loops != 1;
  bool firstPassDone = false;
  playStepByStep(
      wrap ? 2 : 1,
      [&] {
        if (firstPassDone) return;
        ++check.framesDrawn;
        firstPassDone = wrap && playbackState().loopsLeft == 1;
      },
      maxFrameSteps);
  check.passComplete = wrap ? firstPassDone : playbackState().loopsLeft == 0;
  // A record the frame step could not draw ends the show, as in the player.
  reportRecordFaults();
  dosClose(animFile().handle);
  animFile().handle = -1;
}

void checkPicture(const PlayEntry& entry, PictureCheck& check) {
  check.pcx = entry.fileType == fileTypePcx;
  int probe = dosOpen(entryFileName(entry).c_str(), 0);
  check.opened = probe >= 0;
  if (check.opened) dosClose(probe);
  hookState().check = &check;
  int handle = readPictureEntry(entry, check.ranges, watchingHook);
  hookState().check = nullptr;
  if (check.pcx) {
    std::array<std::uint8_t, pcxHeaderBytesRead> bytes{};
    if (dosSeek(handle, 0, 0) == 0 && dosRead(handle, bytes) == static_cast<int>(bytes.size())) {
      check.pcxHeader = parsePcxHeader(bytes);
    }
  }
  check.read = true;
  int count = 0;
  if (check.pcx) {
    if (check.pcxHeader) std::tie(check.paletteSource, count) = pcxPaletteOf(*check.pcxHeader);
  } else {
    count = iffPictureState().colourCount;
    check.paletteSource = count == 0 ? "none (the colours on screen stay)"
                                     : std::to_string(count) + " colours from the colour map";
  }
  for (int i = 0; i < count; ++i) {
    const PaletteEntry& e = showPalette()[static_cast<std::size_t>(i)];
    check.colours.push_back({e.red, e.green, e.blue});
  }
  dosClose(handle);
}

}  // namespace showinfo
