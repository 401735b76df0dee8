// The play list: path resolution, the per-type defaults, the single-drive mapping.
#include "showplay/control/play_list.h"

#include <array>
#include <cstring>

#include "showplay/dos/services.h"
#include "tests/showplay_control/fixture.h"

namespace showplay {
namespace {

using testing_support::ShowTest;

class PlayListTest : public ShowTest {
 protected:
  std::string currentDirectory() {
    DirectoryText text;
    saveCurrentDirectory(text);
    return text.data();
  }
};

TEST_F(PlayListTest, NamesResolveToDirectoryBaseNameExtensionAndType) {
  makeFolder("show/pics");
  makeFolder("other");
  for (const char* file :
       {"verylongname.anm", "verylongname2.anm", "a.b.c", "my picture.pcx", "title.page.lbm",
        "photo.jpeg", "intro2.anm", "my show.anm", "My Folder/inner file.lbm"})
    writeFile(std::string("show/") + file, "x");
  pc::MachineConfig config;
  config.dos.drives.push_back({'B', (root_ / "other").string()});
  boot(config);
  struct Case {
    const char* name;
    const char* directory;
    const char* baseName;
    const char* extension;
    int fileType;
  };
  const Case cases[] = {
      // Names of no file, and names typed as the DOS name of their file, keep the case typed.
      {"intro", "c:\\show\\", "intro", "ANM", 0},
      {"intro2", "c:\\show\\", "intro2", "ANM", 0},
      {"Intro.Lbm", "c:\\show\\", "Intro", "Lbm", 3},
      {"slide.pic", "c:\\show\\", "slide", "pic", 0},
      {"VERYLO~1.anm", "c:\\show\\", "VERYLO~1", "anm", 0},
      // Host names hold the DOS name of their file; the type is the last extension's as typed.
      {"verylongname.anm", "c:\\show\\", "VERYLONG", "ANM", 0},
      {"verylongname2.anm", "c:\\show\\", "VERYLO~1", "ANM", 0},
      {"VeryLongName2.Anm", "c:\\show\\", "VERYLO~1", "ANM", 0},
      {"a.b.c", "c:\\show\\", "AB", "C", 0},
      {"my picture.pcx", "c:\\show\\", "MYPICTUR", "PCX", 2},
      {"title.page.lbm", "c:\\show\\", "TITLEPAG", "LBM", 3},
      {"photo.jpeg", "c:\\show\\", "PHOTO", "JPE", 0},
      {"my show", "c:\\show\\", "MYSHOW", "ANM", 0},
      {"my folder/Inner File.lbm", "c:\\show\\myfolder\\", "INNERFIL", "LBM", 3},
      {"x.bbm", "c:\\show\\", "x", "bbm", 1},
      {"x.PCX", "c:\\show\\", "x", "PCX", 2},
      {"x.pcc", "c:\\show\\", "x", "pcc", 4},
      {"pics/one.pcx", "c:\\show\\pics\\", "one", "pcx", 2},
      {"PICS\\one.pcx", "c:\\show\\pics\\", "one", "pcx", 2},
      {"\\one.pcx", "c:\\", "one", "pcx", 2},
      {"..\\top", "c:\\", "top", "ANM", 0},
      {"c:pics/two", "c:\\show\\pics\\", "two", "ANM", 0},
      {"B:ONE.PCX", "b:\\", "ONE", "PCX", 2},
  };
  for (const Case& c : cases) {
    PlayEntry entry;
    resolveEntryPath(c.name, entry);
    EXPECT_STREQ(entry.directory(), c.directory) << c.name;
    EXPECT_STREQ(entry.baseName, c.baseName) << c.name;
    EXPECT_STREQ(entry.extension, c.extension) << c.name;
    EXPECT_EQ(entry.fileType, c.fileType) << c.name;
    EXPECT_EQ(entry.baseName, entry.pathText.data() + std::strlen(entry.directory()) + 1) << c.name;
    EXPECT_EQ(currentDirectory(), "c:\\show\\") << "after " << c.name;
  }
}

TEST_F(PlayListTest, BadNamesEndTheProgramWithTheirMessage) {
  pc::MachineConfig config;
  config.dos.drives.push_back({'F', (root_ / "show").string()});  // six drives, D: and E: unmounted
  writeFile("show/verylongname.anm", "x");
  boot(config);
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"nowhere\\x.anm", "invalid path: nowhere\\x.anm\n"},
      {"my folder\\x.anm", "invalid path: my folder\\x.anm\n"},
      // Cut to 8.3 it would be verylongname.anm: a long name of no file is not found at once.
      {"verylongname3.anm", "Can't find file \"f:\\verylongname3.anm\"\n"},
      {"g:x.anm", "invalid path: g:x.anm\n"},
      // E: lies below the drive count but names no drive: the name must not be looked up on C:.
      {"E:x.anm", "invalid path: E:x.anm\n"},
      {"brush.ABM", "Player doesn't support Animbrush format.\n"},
      {"brush.abm", "Player doesn't support Animbrush format.\n"},
  };
  for (const Case& c : cases) {
    PlayEntry entry;
    auto output = capture([&] { resolveEntryPath(c.name, entry); });
    EXPECT_EQ(output.status, 1) << c.name;
    EXPECT_EQ(output.out, c.message) << c.name;
    EXPECT_EQ(output.err, "") << c.name;
  }
}

TEST_F(PlayListTest, AddEntryGivesEachTypeItsDefaults) {
  boot();
  playList().defaultDisplayTime = 4;
  playList().defaultRate = 12;
  struct Case {
    const char* name;
    std::int16_t loops, rate, time;
    std::int16_t wantLoops, wantRate, wantTime;
  };
  const Case cases[] = {
      {"a.anm", 0, 0, 0, 1, 12, 0},   // neither: plays once
      {"a.anm", 0, 0, 5, -1, 12, 5},  // a display time: loops until it runs out
      {"a.anm", 3, 20, 5, 3, 20, 5},
      {"p.lbm", 0, 0, 0, 0, 12, 4},  // the default display time
      {"p.lbm", 0, 0, 9, 0, 12, 9},
      {"p.pcx", -1, 0, 9, -1, 12, 0},  // "l" without a number: until a key
  };
  for (const Case& c : cases) {
    addEntry(c.name, c.loops, c.rate, c.time, 0x15);
    const PlayEntry& e = *listTail();
    EXPECT_EQ(e.loops, c.wantLoops) << c.name << " " << c.time;
    EXPECT_EQ(e.rate, c.wantRate) << c.name << " " << c.time;
    EXPECT_EQ(e.displayTime, c.wantTime) << c.name << " " << c.time;
    EXPECT_EQ(e.flags, 0x15);
    EXPECT_EQ(playList().currentEntry, &e);
  }
  // The list runs both ways between the end marker.
  int forward = 0;
  for (PlayEntry* e = listHead(); e != &listEnd(); e = e->next) ++forward;
  int backward = 0;
  for (PlayEntry* e = listTail(); e != &listEnd(); e = e->prev) ++backward;
  EXPECT_EQ(forward, 6);
  EXPECT_EQ(backward, 6);
  releasePlayList();
  EXPECT_EQ(listHead(), &listEnd());
  EXPECT_EQ(playList().currentEntry, &listEnd());
}

TEST_F(PlayListTest, OneDisketteDriveAnswersToTheLetterDosSays) {
  boot();
  struct Case {
    std::uint8_t equipment;
    std::uint8_t answersTo;
    int drive;
    int mapped;
  };
  const Case cases[] = {
      {0x01, 0, 1, 0}, {0x01, 0, 0, 0}, {0x01, 1, 0, 1}, {0x01, 1, 1, 1},  // one drive
      {0x41, 0, 1, 1}, {0x41, 1, 0, 0},                                    // two drives
      {0x00, 0, 1, 1},                                                     // none
      {0x01, 0, 2, 2}, {0x01, 1, 3, 3},                                    // not a diskette
  };
  for (const Case& c : cases) {
    machine_->pokeByte(0x40, 0x10, c.equipment);
    machine_->pokeByte(0x50, 0x04, c.answersTo);
    EXPECT_EQ(mapSingleDrive(c.drive), c.mapped)
        << "equipment " << int(c.equipment) << " byte " << int(c.answersTo) << " drive " << c.drive;
  }
}

TEST_F(PlayListTest, EnterDirectoryTakesTheSavedForm) {
  makeFolder("show/pics");
  boot();
  EXPECT_TRUE(enterDirectory("c:\\show\\pics\\"));
  EXPECT_EQ(currentDirectory(), "c:\\show\\pics\\");
  EXPECT_TRUE(enterDirectory("c:\\"));
  EXPECT_EQ(currentDirectory(), "c:\\");
  EXPECT_FALSE(enterDirectory("c:\\missing\\"));
  EXPECT_FALSE(enterDirectory("q:\\"));
  EXPECT_EQ(currentDirectory(), "c:\\");
}

}  // namespace
}  // namespace showplay
