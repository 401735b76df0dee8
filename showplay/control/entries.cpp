// The show's own players of the two kinds of entry.
#include <string>

#include "showplay/anim/anim_file.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/anim/playback.h"
#include "showplay/control/input.h"
#include "showplay/control/messages.h"
#include "showplay/control/show.h"
#include "showplay/control/show_state.h"
#include "showplay/display/cycling.h"
#include "showplay/dos/services.h"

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
  if (openAnimation(entry.baseName, entry.extension) == 1) fatalWithPath("Can't find file");
  do {
    if (entry.rate != 0) setFrameRate(static_cast<std::uint16_t>(entry.rate));
    armDisplayClock(entry.displayTime);
    playAnimation(entry.loops);
  } while (restartRequested(entry));
  dosClose(animFile().handle);
  animFile().handle = -1;
}

// Until the picture readers land the file is opened, to find it, and nothing is decoded, so
// the screen keeps what it showed.
void showPictureEntry(PlayEntry& entry) {
  int handle = dosOpen(fileNameOf(entry).c_str(), 0);
  if (handle < 0) fatalWithPath("Can't find file");
  lendLastPageBuffer();
  if (takeCriticalError() != 0) fatalWithPath("Disk error while reading file");
  reclaimLastPageBuffer();
  do {
    armDisplayClock(entry.displayTime);
    while (pollInput(false) == 0) {
    }
  } while (restartRequested(entry));
  dosClose(handle);
  stopCycling();
}

}  // namespace showplay
