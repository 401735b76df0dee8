// The show's own players of the two kinds of entry.
#include <string>

#include "showplay/anim/anim_file.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/anim/page_cache.h"
#include "showplay/anim/playback.h"
#include "showplay/control/input.h"
#include "showplay/control/messages.h"
#include "showplay/control/show.h"
#include "showplay/control/show_state.h"
#include "showplay/display/cycling.h"
#include "showplay/display/frame_buffer.h"
#include "showplay/display/palette.h"
#include "showplay/dos/services.h"
#include "showplay/picture/ilbm.h"
#include "showplay/picture/pcx.h"
#include "showplay/picture/picture.h"

namespace showplay {

namespace {

// The entry's file as DOS is asked for it: base name, ".", extension; its directory is current.
std::string fileNameOf(const PlayEntry& entry) {
  return std::string(entry.baseName) + "." + entry.extension;
}

bool restartRequested(const PlayEntry& entry) {
  return showState().jumpRequested && playList().currentEntry == &entry;
}

}  // namespace

void playAnimationEntry(PlayEntry& entry) {
  playbackState().preloadPages = (entry.flags & preloadPages) != 0;
  if (openAnimation(entry.dosPath()) == 1) fatalWithPath("Can't find file", entry.dosPath());
  do {
    if (entry.rate != 0) setFrameRate(static_cast<std::uint16_t>(entry.rate));
    armDisplayClock(entry.displayTime);
    playAnimation(entry.loops);
  } while (restartRequested(entry));
  dosClose(animFile().handle);
  animFile().handle = -1;
}

int readPictureEntry(const PlayEntry& entry, CycleRanges& ranges, PictureHook hook) {
  int handle = dosOpen(fileNameOf(entry).c_str(), 0);
  if (handle < 0) fatalWithPath("Can't find file", entry.dosPath());
  FrameBuffer offscreen = offscreenFrameBuffer(pageBuffer(0));
  PictureInfo info{&offscreen, 15, ranges, static_cast<std::int16_t>(ranges.size())};
  // The reader's own DOS blocks find room in the buffer lent back.
  lendLastPageBuffer();
  takeRecordedCriticalError();
  int result = entry.fileType == fileTypePcx
                   ? readPcxPicture(handle, info, showPalette(), hook)
                   : readIffPicture(handle, info, showPalette(), hook, entry.dosPath());
  // The readers take a failed call as the end of the data (PCX) or as a status of their own
  // (IFF); a critical error met on the way is the disk's fault all the same.
  if (takeRecordedCriticalError() != 0)
    fatalWithPath("Disk error while reading file", entry.dosPath());
  reclaimLastPageBuffer();
  if (result != 0) fatalPictureStatus(entry);
  return handle;
}

void showPictureEntry(PlayEntry& entry) {
  CycleRanges ranges{};
  int handle = readPictureEntry(entry, ranges, fillBackground);
  std::span<std::uint8_t> offscreenBlock = pageBuffer(0);
  // Cycling left on by an animation before has no handler of its own; it is stopped, so that the
  // picture's ranges start afresh with theirs.
  stopCycling();
  currentCycleRanges() = ranges;
  if (entryColours().blankFlag != 0) loadPalette(blackPalette());
  showOffscreen(offscreenBlock);
  loadPalette(showPalette());
  if (anyRangeActive()) startCycling(true);
  do {
    armDisplayClock(entry.displayTime);
    while (pollInput(false) == 0) {
    }
  } while (restartRequested(entry));
  dosClose(handle);
  stopCycling();
}

}  // namespace showplay
