#pragma once
// The body of the program: start-up in its fixed order, then the show over the play list.
#include <span>
#include <string>
#include <string_view>

#include "pc/run_state.h"
#include "showplay/anim/anim_file.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/anim/page_cache.h"
#include "showplay/anim/playback.h"
#include "showplay/control/input.h"
#include "showplay/control/play_list.h"
#include "showplay/control/script.h"
#include "showplay/control/show_state.h"
#include "showplay/display/cycling.h"
#include "showplay/display/frame_timer.h"
#include "showplay/display/palette.h"
#include "showplay/display/screen.h"
#include "showplay/dos/fatal.h"
#include "showplay/dos/services.h"
#include "showplay/picture/iff_reader.h"
#include "showplay/picture/ilbm.h"
#include "showplay/picture/pcx.h"
#include "showplay/picture/picture.h"

namespace showplay {

// The whole program; it ends through endProgram, never by returning.
[[noreturn]] void runShow(std::span<const std::string> arguments);
// Start-up up to and including the reading of the arguments and scripts.
void startUp(std::span<const std::string> arguments);
// The show: the optional wait, the passes over the list, and the end with the banner.
[[noreturn]] void playShow();
// One entry, then the wait after it if it asks for one.
void playEntry(PlayEntry& entry);

// The show's own players for the two kinds of entry.
void playAnimationEntry(PlayEntry& entry);
void showPictureEntry(PlayEntry& entry);
// The picture of an entry, whose directory is current, read as the show reads it: into the
// off-screen frame buffer, the palette buffer and `ranges`, through the body-start hook given.
// Every failure ends the program with the show's message; the open handle is returned.
int readPictureEntry(const PlayEntry& entry, CycleRanges& ranges, PictureHook hook);

// One run of the show: every part of its state, each bound for as long as the Show lives (and
// the parts of the Show bound before it again after it). A new run is a new Show; its parts
// start as a run starts, with the show's own entry players, frame step, input check and restore
// step.
class Show {
 public:
  Show();
  ~Show();
  Show(const Show&) = delete;
  Show& operator=(const Show&) = delete;

 private:
  pc::RunParts<ServiceState, MessageState, SavedVideoState, Palette, EntryColours, CycleRanges,
               CyclingState, FrameTimer, PageBuffers, AnimFile, PageCache, CurrentPage,
               RecordLocation, PlaybackState, IffReaderState, IffPictureState, PcxReaderState,
               PlayList, ScriptState, DisplayClock, ShowState>
      parts_;
};

// What a tool or a fuzz target needs, in a Show of its own, before it plays one entry on a
// machine without the screen and the frame timer set up: the video mode and the start-up
// directory saved, the page buffers taken, and an entry for `name` made current.
void startForOneEntry(std::string_view name);

}  // namespace showplay
