/*
 * Runs a show from start-up to program end. Start-up saves the video mode and directory, sets up
 * screen, timer and page buffers and reads the arguments; the play loop then walks a circular list
 * and hands each entry to the animation or picture player. Loop and players meet in the shared
 * show state, whose quit and jump flags are read after an entry, and in the play list's current
 * entry. A Show must exist first, because its constructor fills in the players and hooks used
 * later.
 */
#include "showplay/control/show.h"

#include "pc/run_state.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/anim/page_cache.h"
#include "showplay/anim/playback.h"
#include "showplay/control/arguments.h"
#include "showplay/control/input.h"
#include "showplay/control/messages.h"
#include "showplay/control/script.h"
#include "showplay/control/show_state.h"
#include "showplay/display/cycling.h"
#include "showplay/display/frame_timer.h"
#include "showplay/display/palette.h"
#include "showplay/display/screen.h"
#include "showplay/dos/services.h"
#include "showplay/picture/iff_reader.h"
#include "showplay/picture/ilbm.h"
#include "showplay/picture/pcx.h"

namespace showplay {

ShowState& showState() {
  return pc::RunState<ShowState>::get();
}

Show::Show() {
  showState().players = EntryPlayers{playAnimationEntry, showPictureEntry};
  // The show's frame step, and the input check that ends an animation early; an unknown delta
  // type stops the drawing until the foreground ends the show.
  frameTimer().frameStep = [] {
    if (!playbackState().unknownDeltaSeen) advanceFrame();
  };
  playbackState().inputEnds = [] { return pollInput(false) != 0; };
  setRestoreStep(restoreStartState);
  setPathHint(pathHint);
}

Show::~Show() = default;

void startForOneEntry(std::string_view name) {
  saveVideoMode();
  saveCurrentDirectory(showState().startDirectory);
  allocatePageBuffers();
  addEntry(name, 0, 0, 0, defaultEntryFlags);
}

void startUp(std::span<const std::string> arguments) {
  ShowState& show = showState();
  show.mousePresent = (mouseReset() & 0xFF) != 0;
  // Has to come before setGraphicsMode, or the mode saved for the end would be the show's own.
  saveVideoMode();
  saveCurrentDirectory(show.startDirectory);
  // Drives count from 0 here, so 'c' goes in as 2; the mapped number is turned back into a letter
  // for the stored path.
  int drive = mapSingleDrive(show.startDirectory[0] - 'a');
  show.startDirectory[0] = static_cast<char>('a' + drive);
  selectDrive(drive);
  if (arguments.empty()) showUsage();
  ignoreBreak();
  installCriticalErrorHandler();
  if (!detectAdapter()) fatalPlain("Anim player requires VGA or MCGA color graphics");
  setGraphicsMode();
  // Comes after the mode is set, since the retrace being measured belongs to that mode.
  calibrateTimer();
  if (allocatePageBuffers() < 2) fatalPlain("Out of Memory");
  readArguments(arguments);
}

void playEntry(PlayEntry& entry) {
  ShowState& show = showState();
  entryColours().cycleFlag = entry.flags & cycleColours;
  entryColours().blankFlag = entry.flags & blankPalette;
  playList().currentEntry = &entry;
  if (!enterDirectory(entry.directory())) {
    std::string directory(entry.directory());
    // A root such as "c:\" has three characters and keeps its backslash; "c:\pics\" is shown as
    // "c:\pics".
    if (directory.size() > 3 && directory.back() == '\\') directory.pop_back();
    fatalMessage("Can't connect to directory: ", directory);
  }
  if (entry.fileType == fileTypeAnm) {
    show.players.playAnimationEntry(entry);
  } else {
    show.players.showPictureEntry(entry);
  }
  // A jump skips the wait, so the target entry starts without another key.
  if ((entry.flags & waitAfter) != 0 && !show.jumpRequested) pollInput(true);
}

void playShow() {
  ShowState& show = showState();
  PlayList& list = playList();
  bool quit = false;
  // The list's end marker carries flags too: its waitAfter means a wait before the first entry.
  if ((list.listEnd.flags & waitAfter) != 0) {
    pollInput(true);
    quit = show.quitRequested;
    // A show of more than one pass also waits after each pass.
    if (!quit && list.showRepeats != 1) list.listEnd.prev->flags |= waitAfter;
  }
  list.currentEntry = &list.listEnd;
  while (!quit && list.showRepeats != 0) {
    PlayEntry* entry = list.listEnd.next;
    while (entry != &list.listEnd) {
      playEntry(*entry);
      if (show.quitRequested) {
        quit = true;
        break;
      }
      // playEntry made the entry just played current, so a jump has to store its target in
      // currentEntry; otherwise the same entry plays again.
      entry = show.jumpRequested ? list.currentEntry : entry->next;
    }
    // Only positive counts go down: 3 gives three passes, while a negative count never reaches 0
    // and repeats until a quit.
    if (!quit && list.showRepeats > 0) --list.showRepeats;
  }
  stopCycling();
  restoreStartState();
  printBanner();
  endProgram(exitNormal);
}

void runShow(std::span<const std::string> arguments) {
  startUp(arguments);
  playShow();
}

}  // namespace showplay
