// pollInput for every key and button, the pause key, and the display clock.
#include "showplay/control/input.h"

#include <optional>
#include <vector>

#include "pc/keyboard.h"
#include "showplay/control/play_list.h"
#include "showplay/control/show_state.h"
#include "showplay/dos/services.h"
#include "tests/showplay_control/fixture.h"

namespace showplay {
namespace {

using testing_support::ShowTest;

// Puts three entries on a freshly booted machine's play list, so one step back, one step forward
// and both wraps have different targets from the middle and the ends. The machine must be booted
// first, because boot() resets the show and the list belongs to that state.
class InputTest : public ShowTest {
 protected:
  // Entries 0 and 2 are animations, 1 a picture.
  void SetUp() override {
    ShowTest::SetUp();
    boot();
    for (std::int16_t type : {fileTypeAnm, fileTypeLbm, fileTypeAnm}) {
      auto entry = std::make_unique<PlayEntry>();
      entry->fileType = type;
      entries_.push_back(entry.get());
      // The list takes ownership here. The plain pointer stored just before stays usable as long
      // as the list keeps the entry.
      appendEntry(std::move(entry));
    }
    // Set by hand because these tests do not run startUp(); pollInput() ignores the buttons while
    // this is false.
    showState().mousePresent = true;
  }
  // Gives -1 for a pointer that is not one of the three, such as the list's end marker, so a move
  // off the list fails the comparison with the expected index.
  int indexOf(const PlayEntry* entry) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i] == entry) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<PlayEntry*> entries_;
};

enum class Click { none, left, right, both };

// Keys and clicks are queued before the call, since nothing can press them while pollInput() runs.
// That is also how the rows with a wait come to an end.
TEST_F(InputTest, EachKeyAndButtonDoesWhatItsTableSays) {
  // The expected result is the low byte of the BIOS code when that byte is not zero, otherwise the
  // whole code: 0x1E61 gives 'a' (0x61), while Right stays 0x4D00. The fields current and after
  // are indexes into entries_.
  struct Case {
    const char* name;
    std::vector<std::uint16_t> keys;  // BIOS codes
    Click click;
    int current;
    bool wait;
    std::int16_t result;
    int after;
    bool jump;
    bool quit;
  };
  using namespace pc::key;
  // Steps wrap at both ends: Up on entry 0 leads to 2, Right on entry 2 leads to 0. Two pause keys
  // give 0 and no jump on an animation, but on a picture the second one counts as an ordinary key
  // and moves from 1 to 2. In a wait, one pause key is enough for the same outcome.
  const Case cases[] = {
      {"nothing", {}, Click::none, 1, false, 0, 1, false, false},
      {"Esc", {kEsc}, Click::none, 1, false, 27, 1, false, true},
      {"Home", {kHome}, Click::none, 1, false, 0x4700, 1, true, false},
      {"Up on the first", {kUp}, Click::none, 0, false, 0x4800, 2, true, false},
      {"Left", {kLeft}, Click::none, 1, false, 0x4B00, 0, true, false},
      {"left button on the first", {}, Click::left, 0, false, 0x4B00, 2, true, false},
      {"Ctrl-Home", {kCtrlHome}, Click::none, 2, false, 0x7700, 0, true, false},
      {"Right on the last", {kRight}, Click::none, 2, false, 0x4D00, 0, true, false},
      {"a letter", {0x1E61}, Click::none, 0, false, 'a', 1, true, false},
      {"Enter", {kEnter}, Click::none, 1, false, 13, 2, true, false},
      {"Ctrl-C is a key", {0x2E03}, Click::none, 1, false, 3, 2, true, false},
      {"F1", {kF1}, Click::none, 1, false, 0x3B00, 2, true, false},
      {"right button", {}, Click::right, 1, false, 0x4D00, 2, true, false},
      {"both buttons: left wins", {}, Click::both, 1, false, 0x4B00, 0, true, false},
      {"a key before the mouse", {kRight}, Click::left, 1, false, 0x4D00, 2, true, false},
      {"pause, pause: an animation resumes",
       {kSpace, kSpace},
       Click::none,
       0,
       false,
       0,
       0,
       false,
       false},
      {"pause, then Right", {kSpace, kRight}, Click::none, 0, false, 0x4D00, 1, true, false},
      {"pause, then a click", {kSpace}, Click::left, 0, false, 0x4B00, 2, true, false},
      {"pause, pause: a picture goes on",
       {kSpace, kSpace},
       Click::none,
       1,
       false,
       ' ',
       2,
       true,
       false},
      {"pause, Esc", {kSpace, kEsc}, Click::none, 1, false, 27, 1, false, true},
      {"a wait ended by pause on an animation", {kSpace}, Click::none, 2, true, 0, 2, false, false},
      {"a wait ended by pause on a picture", {kSpace}, Click::none, 1, true, ' ', 2, true, false},
      {"a wait ended by a letter", {0x2D78}, Click::none, 2, true, 'x', 0, true, false},
      {"a wait ended by a click", {}, Click::right, 0, true, 0x4D00, 1, true, false},
  };
  for (const Case& c : cases) {
    machine_->keyboard().clear();
    // Called for its side effect: reading the presses uses them up. A click that loses to a key,
    // as in "a key before the mouse", could otherwise be taken for input by the next row.
    mousePresses();
    for (std::uint16_t code : c.keys) machine_->keyboard().push(code);
    if (c.click == Click::left || c.click == Click::both) machine_->mouse().press(pc::Mouse::kLeft);
    if (c.click == Click::right || c.click == Click::both)
      machine_->mouse().press(pc::Mouse::kRight);
    playList().currentEntry = entries_[static_cast<std::size_t>(c.current)];
    showState().quitRequested = false;
    showState().jumpRequested = true;  // cleared by every call
    EXPECT_EQ(pollInput(c.wait), c.result) << c.name;
    EXPECT_EQ(indexOf(playList().currentEntry), c.after) << c.name;
    EXPECT_EQ(showState().jumpRequested, c.jump) << c.name;
    EXPECT_EQ(showState().quitRequested, c.quit) << c.name;
    EXPECT_FALSE(machine_->keyboard().peek().has_value()) << c.name << ": every key was taken";
  }
}

// With the flag set, this press would return 0x4B00 and step from entry 1 to entry 0, as the left
// button does in the table.
TEST_F(InputTest, WithoutAMouseDriverTheMouseIsNeverAsked) {
  showState().mousePresent = false;
  machine_->mouse().press(pc::Mouse::kLeft);
  playList().currentEntry = entries_[1];
  EXPECT_EQ(pollInput(false), 0);
  EXPECT_FALSE(showState().jumpRequested);
  EXPECT_EQ(mousePresses(), 1) << "the press is still counted by the driver";
}

TEST_F(InputTest, NothingPressedAfterTheDisplayTimeGivesMinusOne) {
  // The word at 40:6C is the low half of the BIOS tick count. It has to be set before arming,
  // because the end is computed from it: 1000 + 2 * 18 = 1036.
  machine_->pokeWord(0x40, 0x6C, 1000);
  armDisplayClock(2);
  EXPECT_EQ(pollInput(false), 0);
  machine_->pokeWord(0x40, 0x6C, 1036);
  EXPECT_EQ(pollInput(false), -1);
  EXPECT_TRUE(showState().timeUp);
  // The count still stands at the end, so without the key this call would give -1 again.
  machine_->keyboard().push(pc::key::kRight);
  EXPECT_EQ(pollInput(false), 0x4D00) << "a key wins over the time";
}

// Bit 0 is the left button and bit 1 the right, so 3 means both.
TEST(MouseButtonsToKey, LeftWins) {
  EXPECT_EQ(mouseButtonsToKey(0), 0);
  EXPECT_EQ(mouseButtonsToKey(1), 0x4B00);
  EXPECT_EQ(mouseButtonsToKey(2), 0x4D00);
  EXPECT_EQ(mouseButtonsToKey(3), 0x4B00);
}

// The waiting flag matters in one situation here: paused on an animation, where it turns a resume
// into a plain return. On a picture the result is the same with or without it.
TEST(PauseKeyAction, ByWhatTheKeyFinds) {
  struct Case {
    bool paused, picture, waiting;
    PauseAction action;
  };
  const Case cases[] = {
      {false, false, false, PauseAction::holdInput},
      {false, true, false, PauseAction::holdInput},
      {true, false, false, PauseAction::resumeAnimation},
      {true, false, true, PauseAction::returnOnly},
      {true, true, false, PauseAction::actAsOtherKey},
      {true, true, true, PauseAction::actAsOtherKey},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pauseKeyAction(c.paused, c.picture, c.waiting), c.action)
        << c.paused << c.picture << c.waiting;
  }
}

class DisplayClockTest : public ShowTest {
 protected:
  void SetUp() override {
    ShowTest::SetUp();
    boot();
  }
  void setTicks(std::uint16_t ticks) { machine_->pokeWord(0x40, 0x6C, ticks); }
  // Asking can itself move clockEnd once the time is up, so the order of these calls within a test
  // matters.
  bool expiredAt(std::uint16_t ticks) {
    setTicks(ticks);
    return displayClockExpired();
  }
};

TEST_F(DisplayClockTest, EighteenTicksASecond) {
  struct Case {
    std::int16_t seconds;
    std::uint16_t ticks;
  };
  // 3640 seconds is the longest time that fits the 16-bit count, at 65520 ticks; 3641 would need
  // 65538. Longer times are held at 65535.
  const Case cases[] = {{1, 18}, {5, 90}, {327, 5886}, {328, 5904}, {3640, 65520}, {32767, 65535}};
  for (const Case& c : cases) {
    setTicks(100);
    armDisplayClock(c.seconds);
    EXPECT_TRUE(displayClock().timeLimited);
    // The cast undoes the wrap of the end. For 3640 seconds the end is 100 + 65520 - 65536 = 84,
    // and 84 - 100 = -16 becomes 65520 again.
    EXPECT_EQ(static_cast<std::uint16_t>(displayClock().clockEnd - 100), c.ticks) << c.seconds;
  }
  // The loop above leaves a limit armed, so this also shows that zero and negative times switch an
  // earlier limit off.
  for (std::int16_t none : {0, -1}) {
    armDisplayClock(none);
    EXPECT_FALSE(displayClock().timeLimited);
    EXPECT_FALSE(expiredAt(50000)) << none;
  }
}

TEST_F(DisplayClockTest, ExpiresAtTheEndAndStaysExpired) {
  setTicks(100);
  armDisplayClock(1);  // ends at 118
  EXPECT_FALSE(expiredAt(100));
  EXPECT_FALSE(expiredAt(117));
  EXPECT_TRUE(expiredAt(118));
  EXPECT_TRUE(expiredAt(200));
  // The end moves up to the count that found it expired. Left at 118, it would make the later
  // count of 5 look like a moment before the end.
  EXPECT_EQ(displayClock().clockEnd, 200);
  EXPECT_TRUE(expiredAt(65535));
  EXPECT_TRUE(expiredAt(5)) << "the count passed 65535";
}

// 65530 + 18 - 65536 = 12. A plain test for a count at or above the end would expire at once at
// 65530, so the check has to work on the wrapped distance.
TEST_F(DisplayClockTest, AnEndPastTheWrapOfTheCount) {
  setTicks(65530);
  armDisplayClock(1);  // ends at 12, after the count wraps
  EXPECT_EQ(displayClock().clockEnd, 12);
  EXPECT_FALSE(expiredAt(65530));
  EXPECT_FALSE(expiredAt(65535));
  EXPECT_FALSE(expiredAt(0));
  EXPECT_FALSE(expiredAt(11));
  EXPECT_TRUE(expiredAt(12));
  EXPECT_TRUE(expiredAt(40000));
  EXPECT_EQ(displayClock().clockEnd, 40000)
      << "the end follows the count, so later checks stay expired";
  EXPECT_TRUE(expiredAt(65529));
}

}  // namespace
}  // namespace showplay
