#pragma once
// Animation playback: the foreground loop and the frame timer that draws from the interrupt.
#include <cstdint>
#include <functional>
#include <string>

#include "showplay/display/frame_timer.h"

namespace showplay {

struct PlaybackState {
  std::int16_t loopsLeft = 0;   // passes still to play; negative never runs out
  std::uint16_t stepIndex = 1;  // 1..framesToPlay for a pass's frames, 0 for the wrap delta
  std::uint16_t nextPage = 0;   // the large page holding the record of stepIndex
  bool paletteShown = false;    // the animation's palette is in the DAC
  // The entry's blank-first bit, for the first frame of this playback only: after a pause the
  // palette comes back without black before it.
  bool blackFirst = false;
  // The last frame of the last pass is on screen: the step that would show the next frame ends
  // the playback, so that the last frame stays for its time too.
  bool lastFrameShown = false;
  bool unknownDeltaSeen = false;   // never cleared
  bool invalidRecordSeen = false;  // a record the frame step could not draw; never cleared
  // For a record without its mark, the line that reports it in place of "Invalid anim file",
  // made when the frame step met it; empty for every other damaged record.
  std::string invalidRecordReport;
  bool preloadPages = false;  // the entry asks for every slot filled before the first frame
  std::uint16_t rate = 70;
  std::uint16_t animFramePeriod25000ths = kVideoFrame25000ths;
  // What ends the playing of an animation early: a key, a click or the end of the display
  // time, as the show's input check reports them.
  std::function<bool()> inputEnds;
};
PlaybackState& playbackState();

// A rate of 0 means 70 frames per second; the period is 25000 / rate, rounded.
void setFrameRate(std::uint16_t rate);
// Plays the open animation for a number of passes (negative: without end) until they are done
// or inputEnds reports a key, a click or the end of the display time.
void playAnimation(std::int16_t passes);
// Each does nothing when the frame timer already is as asked.
void startFrameTimer();
void stopFrameTimer();
// The pause key's hold on a running frame timer, and its release. The timer stays installed and
// locked to the retrace; no frame and no cycling step runs, and the countdown to the next frame
// stands still, so the paused frame stays for the rest of its time after the pause. The palette
// is loaded again with the next frame drawn.
void pauseFrameTimer();
void resumeFrameTimer();

// The start of a playback: the passes to play, the cache emptied, the first step due.
void resetPlayback(std::int16_t passes);

// Plays the open animation for `passes` without the frame timer: a read-ahead, then a frame
// step, over and over, calling `frameShown` after each frame drawn, until the passes are done
// (the step after the last frame), a record fault is seen or `maxSteps` frame steps have run. For
// the inspection tool and the tests.
void playStepByStep(std::int16_t passes, const std::function<void()>& frameShown, long maxSteps);

// What the frame step found in the records ends the program from the foreground: a damaged
// record with "Invalid anim file" (or, for a record without its mark, the line the frame step
// made of it), an unknown delta type with "Unrecognized delta type in file".
void reportRecordFaults();

// The frame step, from the timer interrupt: draws the record of stepIndex into the screen when
// its page is resident, and moves on to the next step. True when it drew a frame.
bool advanceFrame();

}  // namespace showplay
