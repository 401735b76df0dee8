/*
 * Turns key presses and mouse clicks into moves through the play list, and measures an entry's
 * display time in timer ticks. pollInput leaves its choice in shared state: it moves currentEntry
 * and sets jumpRequested or quitRequested, which the entry players read once it has returned. The
 * clock must be armed before a poll that doesn't wait, since such a poll asks it first whether the
 * time is up.
 */
#include "showplay/control/input.h"

#include <algorithm>

#include "pc/run_state.h"
#include "showplay/anim/playback.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show_state.h"
#include "showplay/dos/services.h"

namespace showplay {

std::uint16_t mouseButtonsToKey(std::uint16_t buttons) {
  if (buttons & 1) return keys::left;
  if (buttons & 2) return keys::right;
  return 0;
}

// pollInput passes paused as true from the start of a waiting call, so holdInput can only come
// from the first pause press of a call that doesn't wait.
PauseAction pauseKeyAction(bool paused, bool pictureEntry, bool waiting) {
  if (!paused) return PauseAction::holdInput;
  if (pictureEntry) return PauseAction::actAsOtherKey;
  return waiting ? PauseAction::returnOnly : PauseAction::resumeAnimation;
}

std::int16_t pollInput(bool wait) {
  ShowState& show = showState();
  PlayList& list = playList();
  show.jumpRequested = false;
  // Sampled once per call, so time that runs out during a pause is noticed by the next call.
  show.timeUp = wait ? false : displayClockExpired();
  bool paused = wait;

  for (;;) {
    std::uint16_t code = 0;
    if (paused) {
      for (;;) {
        if (show.mousePresent) {
          code = mousePresses();
          if (code != 0) break;
        }
        if (keyAvailable()) break;
      }
    }
    // A click that ended the wait is already in code; a key pressed meanwhile then stays unread
    // for a later poll.
    if (code == 0 && keyAvailable()) {
      code = readKey();
    } else if (show.mousePresent) {
      if (code == 0) code = mousePresses();
      code = mouseButtonsToKey(code);
    }

    PlayEntry* entry = list.currentEntry;
    switch (code) {
      case 0:
        return show.timeUp ? -1 : 0;
      case keys::esc:
        show.quitRequested = true;
        return static_cast<std::int16_t>(code);
      case keys::pause:
        switch (pauseKeyAction(paused, entry->fileType != fileTypeAnm, wait)) {
          case PauseAction::holdInput:
            pauseFrameTimer();
            paused = true;
            // Goes round again inside this call, now waiting. For a picture this wait is the whole
            // hold, as pauseFrameTimer does nothing without a running frame timer.
            continue;
          case PauseAction::resumeAnimation:
            resumeFrameTimer();
            return 0;
          case PauseAction::returnOnly:
            return 0;
          case PauseAction::actAsOtherKey:
            break;
        }
        break;
      case keys::home:
        show.jumpRequested = true;
        return static_cast<std::int16_t>(code);
      case keys::up:
      case keys::left:
        // listEnd closes the ring and is no entry itself, so going back from the first entry leads
        // to the last.
        list.currentEntry = entry->prev != &list.listEnd ? entry->prev : list.listEnd.prev;
        show.jumpRequested = true;
        return static_cast<std::int16_t>(code);
      case keys::ctrlHome:
        list.currentEntry = list.listEnd.next;
        show.jumpRequested = true;
        return static_cast<std::int16_t>(code);
      default:
        break;
    }
    // Every other key goes forward, wrapping from the last entry to the first.
    list.currentEntry = entry->next != &list.listEnd ? entry->next : list.listEnd.next;
    show.jumpRequested = true;
    return static_cast<std::int16_t>(code);
  }
}

DisplayClock& displayClock() {
  return pc::RunState<DisplayClock>::get();
}

void armDisplayClock(std::int16_t seconds) {
  DisplayClock& clock = displayClock();
  clock.timeLimited = seconds > 0;
  // 18 ticks per second (hundredths x 9 / 50). Beyond 327 seconds the hundredths no longer fit
  // in 16 bits; such times count in 32 bits, up to the longest time the 16-bit tick count can
  // measure.
  std::int32_t ticks = std::min<std::int32_t>(std::int32_t{seconds} * 100 * 9 / 50, 0xFFFF);
  clock.clockStart = readTickCount();
  // The sum may wrap: 10 seconds are 180 ticks, and from 65500 the end becomes 144.
  clock.clockEnd = static_cast<std::uint16_t>(clock.clockStart + ticks);
}

bool displayClockExpired() {
  DisplayClock& clock = displayClock();
  std::uint16_t now = readTickCount();
  if (!clock.timeLimited) return false;
  bool expired;
  if (clock.clockEnd >= clock.clockStart) {
    expired = now >= clock.clockEnd || now < clock.clockStart;  // or the count passed 65535
  } else {
    // With start 65500 and end 144, a count of 65510 or 10 is still in time, and 200 is past it.
    expired = now >= clock.clockEnd && now < clock.clockStart;  // the end lies past a wrap
  }
  if (expired && now != clock.clockEnd) clock.clockEnd = now;
  return expired;
}

}  // namespace showplay
