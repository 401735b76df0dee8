#include "showplay/anim/playback.h"

#include "pc/machine.h"
#include "pc/run_state.h"
#include "showplay/anim/anim_file.h"
#include "showplay/anim/page_cache.h"
#include "showplay/display/cycling.h"
#include "showplay/display/frame_buffer.h"
#include "showplay/display/frame_timer.h"
#include "showplay/display/palette.h"
#include "showplay/dos/fatal.h"

namespace showplay {

PlaybackState& playbackState() {
  return pc::RunState<PlaybackState>::get();
}

void setFrameRate(std::uint16_t rate) {
  if (rate == 0) rate = 70;
  PlaybackState& state = playbackState();
  state.rate = rate;
  state.animFramePeriod25000ths = static_cast<std::uint16_t>((rate / 2 + 25000) / rate);
}

void playAnimation(std::int16_t passes) {
  PlaybackState& state = playbackState();
  resetPlayback(passes);
  int fills = state.preloadPages ? pageCache().slotCount : 1;
  for (int i = 0; i < fills; ++i) fillAhead();
  startFrameTimer();
  bool interrupted = false;
  while (state.loopsLeft != 0) {
    reportRecordFaults();
    fillAhead();
    if (state.inputEnds && state.inputEnds()) {
      interrupted = true;
      break;
    }
  }
  // The passes ended at the step that would have drawn the next frame, part-way down the screen;
  // the last frame stays until the retrace that would have shown that one, as every other frame
  // stays its whole scans.
  while (passes != 0 && !interrupted && retracePhaseNext()) {
    if (state.inputEnds && state.inputEnds()) break;
  }
  // A fault in the pass's last step is seen only after the loop.
  reportRecordFaults();
  stopFrameTimer();
  forgetCurrentPage();
}

void reportRecordFaults() {
  const PlaybackState& state = playbackState();
  if (state.invalidRecordSeen && !state.invalidRecordReport.empty()) {
    runRestoreStep();
    printOut(state.invalidRecordReport);
    endProgram(exitFailure);
  }
  if (state.invalidRecordSeen) fatalWithPath("Invalid anim file", animFile().dosPath);
  if (state.unknownDeltaSeen) fatalWithPath("Unrecognized delta type in file", animFile().dosPath);
}

void startFrameTimer() {
  PlaybackState& state = playbackState();
  if (frameTimerRunning()) return;
  stopCycling();
  // The frame timer's handler runs the cycling steps.
  if (anyRangeActive()) startCycling(false);
  installTimer(animTimerHandler, state.animFramePeriod25000ths);
  frameTimer().running = true;
}

void stopFrameTimer() {
  PlaybackState& state = playbackState();
  if (!frameTimerRunning()) return;
  removeTimer();
  frameTimer().running = false;
  state.paletteShown = false;  // loaded again with the next frame drawn
}

void pauseFrameTimer() {
  if (!frameTimerRunning()) return;
  frameTimer().framesHeld = true;
}

void resumeFrameTimer() {
  if (!frameTimerRunning() || !frameTimer().framesHeld) return;
  playbackState().paletteShown = false;
  frameTimer().framesHeld = false;
}

void resetPlayback(std::int16_t passes) {
  PlaybackState& state = playbackState();
  state.loopsLeft = passes;
  state.blackFirst = entryColours().blankFlag != 0;
  state.lastFrameShown = false;
  resetPageCache();
  state.stepIndex = 1;
  state.nextPage = pageOfRecord(recordOfStep(1));
}

void playStepByStep(std::int16_t passes, const std::function<void()>& frameShown, long maxSteps) {
  PlaybackState& state = playbackState();
  resetPlayback(passes);
  for (long i = 0;
       i < maxSteps && state.loopsLeft != 0 && !state.unknownDeltaSeen && !state.invalidRecordSeen;
       ++i) {
    fillAhead();
    if (advanceFrame()) frameShown();
  }
}

bool advanceFrame() {
  PlaybackState& state = playbackState();
  PageCache& cache = pageCache();
  const AnimFile& file = animFile();
  if (state.loopsLeft == 0 || state.invalidRecordSeen) return false;
  if (state.lastFrameShown) {
    // The moment the next frame would come: the last one has had its time.
    state.lastFrameShown = false;
    state.loopsLeft = 0;
    return false;
  }
  // Not resident yet: the same frame is tried at the next due time; late, not skipped.
  if (!findSlot(static_cast<std::int16_t>(state.nextPage), &cache.currentSlot)) return false;
  if (state.blackFirst && !state.paletteShown) loadPalette(blackPalette());
  // A damaged record stops the drawing here; the foreground ends the show.
  if (!locateFrame(state.stepIndex) || !applyRecord(pc::machine().vga().memory())) return false;
  if (!state.paletteShown) {
    loadPalette(showPalette());
    state.paletteShown = true;
    state.blackFirst = false;
  }
  if (state.stepIndex == 0) state.stepIndex = 1;
  ++state.stepIndex;
  if (state.stepIndex > file.framesToPlay) {
    bool wrapValid = file.header.hasWrapDelta != 0 && file.header.wrapDeltaValid != 0;
    state.stepIndex = wrapValid ? 0 : 1;
    if (state.loopsLeft == 1) {
      state.lastFrameShown = true;
    } else if (state.loopsLeft > 0) {
      --state.loopsLeft;
    }
  }
  state.nextPage = pageOfRecord(recordOfStep(state.stepIndex));
  // The page just used may now be replaced by the read-ahead.
  if (state.nextPage != currentPage().page)
    cache.releasedSlot = static_cast<std::int16_t>(cache.currentSlot);
  return true;
}

}  // namespace showplay
