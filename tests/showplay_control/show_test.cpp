// The show's walk over the play list, watched through the entry players.
#include "showplay/control/show.h"

#include <string>
#include <vector>

#include "formats/iff_writer.h"
#include "pc/keyboard.h"
#include "showplay/anim/page_buffers.h"
#include "showplay/control/arguments.h"
#include "showplay/control/input.h"
#include "showplay/control/show_state.h"
#include "showplay/dos/services.h"
#include "tests/showplay_control/fixture.h"

namespace showplay {
namespace {

using testing_support::ShowTest;

// One start of an entry, not one entry: an entry restarted by a jump to itself gets a second
// record with a later time.
struct Played {
  std::string name;
  double startSeconds;
};

class ShowWalkTest : public ShowTest {
 protected:
  struct Key {
    double seconds;
    std::uint16_t code;
  };

  // Builds the list from the words, with the keys arriving at their times, and plays the show
  // with players that hold each entry as a shown file does: until a key, a click or its time.
  Output play(const std::vector<std::string>& words, const std::vector<Key>& keys) {
    for (const char* name : {"a.lbm", "b.lbm", "c.lbm", "b.anm"})
      writeFile(std::string("show/") + name, "");
    pc::MachineConfig config;
    for (const Key& key : keys) {
      config.input.push_back(
          {pc::secondsToClocks(key.seconds), pc::InputEvent::Kind::Key, key.code});
    }
    config.escapeFrom = pc::secondsToClocks(120);  // a walk that never ends fails, not hangs
    boot(config);
    // The same player serves pictures and animations. It captures only the fixture, so the copies
    // kept in the show state stay usable after this function's local variables are gone.
    auto hold = [this](PlayEntry& entry) {
      do {
        played_.push_back(
            {entry.baseName, static_cast<double>(machine_->now()) / pc::kClocksPerSecond});
        armDisplayClock(entry.displayTime);
        while (pollInput(false) == 0) {
        }
      } while (showState().jumpRequested && playList().currentEntry == &entry);
    };
    // The tests expect status 0, which means the show ended through ProgramExit; a playShow that
    // simply returned would give kReturned, -1000.
    return capture([&] {
      readArguments(words);
      // Must follow boot(), which replaces the Show and so would lose players set earlier.
      showState().players = EntryPlayers{hold, hold};
      playShow();
    });
  }

  // Base names are one letter here, so the string reads as the order of play.
  std::string names() const {
    std::string text;
    for (const Played& p : played_) text += p.name;
    return text;
  }
  // Still valid after the show has ended, because the fixture keeps the machine until TearDown.
  double endSeconds() const { return static_cast<double>(machine_->now()) / pc::kClocksPerSecond; }

  // Appended to and never cleared, so a test should call play() once.
  std::vector<Played> played_;
};

constexpr std::uint16_t kX = 0x2D78;

// Options are taken with or without the dash. Two passes of two entries at 18 ticks each make 72
// ticks, about 3.96 s at 18.2 ticks a second.
TEST_F(ShowWalkTest, PassesRepeatTheList) {
  auto output = play({"s", "2", "-t", "1", "a.lbm", "-t", "1", "b.lbm"}, {});
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(names(), "abab");
  EXPECT_NEAR(endSeconds(), 4.0, 0.2) << "four display times of 18 ticks";
  EXPECT_EQ(
      output.err,
      "showplay - plays a show of animations and pictures\nPart of the presentation kit.\n\n");
  EXPECT_EQ(output.out, "");
}

// With the default single pass, wrapping from either end of the list must not use the pass up.
// After the last jump at 2.5 s, a, b and c still run their full 3 s each, ending at 11.5 s.
TEST_F(ShowWalkTest, NavigationWrapsInsideOnePass) {
  auto output =
      play({"t", "3", "a.lbm", "t", "3", "b.lbm", "t", "3", "c.lbm"}, {{0.5, pc::key::kRight},
                                                                       {1.0, pc::key::kUp},
                                                                       {1.5, pc::key::kLeft},
                                                                       {2.0, kX},
                                                                       {2.5, pc::key::kCtrlHome}});
  EXPECT_EQ(output.status, 0);
  // Right: b; Up: a; Left on the first: c; a letter on the last: a; Ctrl-Home: a again.
  EXPECT_EQ(names(), "abacaabc");
  EXPECT_NEAR(endSeconds(), 2.5 + 9.0, 0.3) << "the pass went on from the first entry";
}

// b starts at 2 s and Home comes at 2.5 s, so b is recorded twice and its 2 s count from the key:
// the end is at 4.5 s, not 4 s.
TEST_F(ShowWalkTest, HomeRestartsTheEntry) {
  auto output = play({"t", "2", "a.lbm", "t", "2", "b.lbm"}, {{2.5, pc::key::kHome}});
  EXPECT_EQ(names(), "abb");
  EXPECT_NEAR(played_[2].startSeconds, 2.5, 0.1);
  EXPECT_NEAR(endSeconds(), 4.5, 0.2) << "b's display time started again";
}

// Esc ends a at 1 s, but the wait placed before b still takes a key, so the program ends only at 3
// s.
TEST_F(ShowWalkTest, EscWithAWaitPendingWaitsForOneMoreKey) {
  auto output =
      play({"t", "5", "a.lbm", "w", "b.lbm"}, {{1.0, pc::key::kEsc}, {3.0, pc::key::kRight}});
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(names(), "a") << "the key in the wait chose b, but the show had been ended";
  EXPECT_NEAR(endSeconds(), 3.0, 0.1);
}

TEST_F(ShowWalkTest, EscWithoutAWaitEndsAtOnce) {
  play({"t", "5", "a.lbm", "b.lbm"}, {{1.0, pc::key::kEsc}});
  EXPECT_EQ(names(), "a");
  EXPECT_NEAR(endSeconds(), 1.0, 0.1);
}

// A pass count of 0 is kept as zero, not replaced by the default of one pass; the banner is still
// printed.
TEST_F(ShowWalkTest, NoPassPlaysNothing) {
  auto output = play({"s", "0", "a.lbm", "b.lbm"}, {});
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(names(), "");
  EXPECT_EQ(
      output.err,
      "showplay - plays a show of animations and pictures\nPart of the presentation kit.\n\n");
}

// Three passes give four runs of "ab": Enter at 5 s goes back to a without ending the first pass,
// while each Space ends one, at 8, 11 and 14 s.
TEST_F(ShowWalkTest, WaitBeforeTheFirstFileWaitsBeforeTheShowAndAfterEachPass) {
  auto output = play({"w", "s", "3", "t", "1", "a.lbm", "t", "1", "b.anm"},
                     {{2.0, pc::key::kRight},  // ends the wait before the show; chooses nothing
                      {5.0, pc::key::kEnter},  // at the wait after the pass: on to a, same pass
                      {8.0, pc::key::kSpace},  // after an animation: ends the wait and the pass
                      {11.0, pc::key::kSpace},
                      {14.0, pc::key::kSpace}});
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(names(), "abababab");
  // The second start of each pair is 0.1 s under the full second because a one-second display time
  // is 18 ticks, about 0.99 s.
  const double notBefore[] = {2.0, 2.9, 5.0, 5.9, 8.0, 8.9, 11.0, 11.9};
  // The size check keeps the index in range when the names above did not match, since EXPECT lets
  // the test go on.
  for (std::size_t i = 0; i < played_.size() && i < 8; ++i) {
    EXPECT_GE(played_[i].startSeconds, notBefore[i]) << i;
    EXPECT_LT(played_[i].startSeconds, notBefore[i] + 0.3) << i;
  }
  EXPECT_NEAR(endSeconds(), 14.0, 0.1);
}

TEST_F(ShowWalkTest, WaitBeforeTheFirstFileOfAOnePassShowWaitsOnlyBeforeIt) {
  auto output = play({"w", "t", "1", "a.lbm", "t", "1", "b.anm"}, {{2.0, kX}});
  EXPECT_EQ(names(), "ab");
  EXPECT_GE(played_[0].startSeconds, 2.0);
  EXPECT_NEAR(endSeconds(), 4.0, 0.2) << "no wait after the pass";
}

}  // namespace
}  // namespace showplay

namespace showplay {
namespace {

class StartUpTest : public testing_support::ShowTest {};

// The second name fits 8.3 and its folder exists, so start-up accepts it; the missing file is
// found only when the walk reaches it, with graphics mode, buffers and directory already changed.
TEST_F(StartUpTest, AFatalErrorInTheShowFindsTheStartStateBack) {
  std::vector<std::uint8_t> picture = formats::buildIff(formats::IffPicture{
      .width = 16, .height = 2, .planes = 1, .pixels = {}, .colours = {}, .ranges = {}});
  writeFile("show/pics/here.lbm", std::string(picture.begin(), picture.end()));
  pc::Machine& machine = boot();
  std::uint8_t equipment = machine.peekByte(0x40, 0x10);
  std::vector<std::string> words{"pics/here.lbm", "pics\\gone.anm"};
  auto output = capture([&] {
    startUp(words);
    EXPECT_EQ(machine.videoMode(), 0x13);
    // 600 KB is 614400 bytes, and 614400 / 65520 is 9.4, so nine whole blocks fit.
    EXPECT_EQ(pageBuffers().bufferCount, 9) << "600 KB hold nine blocks of 65520 bytes";
    // Leaves the start directory on purpose, so that the check after the exit proves it was
    // restored.
    EXPECT_TRUE(enterDirectory("c:\\show\\pics\\"));
    machine.keyboard().push(pc::key::kRight);  // leaves the picture at once
    playShow();
  });
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.out, "Can't find file \"c:\\show\\pics\\gone.anm\"\n");
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(machine.videoMode(), 0x03);
  EXPECT_EQ(machine.peekByte(0x40, 0x10), equipment);
  DirectoryText current;
  saveCurrentDirectory(current);
  EXPECT_STREQ(current.data(), "c:\\show\\");
  EXPECT_EQ(listHead(), &listEnd()) << "the play list was released";
}

TEST_F(StartUpTest, AnEntryWhoseDirectoryWentAwayCannotBeConnected) {
  writeFile("show/pics/here.lbm", "");
  boot();
  std::vector<std::string> words{"pics/here.lbm"};
  auto output = capture([&] {
    startUp(words);
    // Removed only after startUp has resolved the entry; a folder missing earlier would end the
    // program with "invalid path" instead.
    std::filesystem::remove_all(root_ / "show" / "pics");
    playShow();
  });
  EXPECT_EQ(output.status, 1);
  // The entry's directory is held with a closing backslash, but the message shows it without one.
  EXPECT_EQ(output.out, "Can't connect to directory: c:\\show\\pics\n");
}

TEST_F(StartUpTest, TheCriticalErrorHandlerOnlyRecordsTheError) {
  writeFile("show/data.bin", std::string(100, 'x'));
  pc::MachineConfig config;
  // The failure applies to one read only, so the second read of the same handle below succeeds.
  config.dos.readFailures.push_back({root_ / "show" / "data.bin", 1, 0x0B});
  boot(config);
  installCriticalErrorHandler();
  int handle = dosOpen("data.bin", 0);
  ASSERT_GE(handle, 0);
  std::array<std::uint8_t, 10> bytes{};
  EXPECT_EQ(dosRead(handle, bytes), -1) << "a read with a critical error fails";
  EXPECT_EQ(takeCriticalError(), 0) << "the file call took the error";
  // The record is the error code plus one, here 12, which leaves 0 free to mean no error; taking
  // it clears it, as the next line checks.
  EXPECT_EQ(takeRecordedCriticalError(), 0x0B + 1) << "and its record is kept for the show";
  EXPECT_EQ(takeRecordedCriticalError(), 0);
  EXPECT_EQ(dosRead(handle, bytes), 10);
  EXPECT_EQ(dosClose(handle), 0);
  EXPECT_EQ(dosClose(handle), -1);
}

}  // namespace
}  // namespace showplay
