// Drive letters: the start-up drive and directory, drive selection, diskette drives.
#include <gtest/gtest.h>

#include "tests/pc/dos_fixture.h"

namespace pc {
namespace {

using testing::TempFolder;

// Checks how the mounts and working folder of a MachineConfig become drive letters, a start-up
// drive and directory, and bytes in BIOS and DOS memory. The table-driven tests build a fresh
// Machine for each case, because the mounts are given in the config it is constructed from. Drive
// numbers count from 0 for A:, so C: is 2. The last test instead sets a stop request on a finished
// machine and lists a folder directly through its drives.
TEST(DosDrives, StartUpDirectoryIsTheWorkingFolderSeenThroughADrive) {
  TempFolder root;
  root.folder("show/Sub dir/inner");
  root.folder(".hidden/inside");
  std::string deep;
  for (int i = 0; i < 6; ++i) deep += "level00" + std::to_string(i) + ".dir/";  // 6 x 13 > 63
  root.folder(deep);
  TempFolder elsewhere;
  struct Case {
    const char* name;
    std::vector<std::pair<char, std::string>> drives;
    std::filesystem::path working;
    char drive;
    std::string directory;
    std::filesystem::path driveFolder;
  };
  const std::string r = root.path().string();
  // When no mounted drive can show the working folder in DOS form, it becomes the root of an extra
  // drive, so the directory is empty. The letter is the next one free: D: beside C:, E: beside C:
  // and D:.
  const Case cases[] = {
      {"under C:",
       {{'C', r}},
       root.path() / "show/Sub dir/inner",
       'C',
       "SHOW\\SUBDIR\\INNER",
       root.path()},
      {"longest match",
       {{'C', r}, {'D', r + "/show"}},
       root.path() / "show/Sub dir",
       'D',
       "SUBDIR",
       root.path() / "show"},
      {"the root itself", {{'C', r}}, root.path(), 'C', "", root.path()},
      {"no drive holds it", {{'C', r}}, elsewhere.path(), 'D', "", elsewhere.path()},
      {"hidden from DOS",
       {{'C', r}, {'D', r}},
       root.path() / ".hidden/inside",
       'E',
       "",
       root.path() / ".hidden/inside"},
      {"too long for DOS", {{'C', r}}, root.path() / deep, 'D', "", root.path() / deep},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.dos.drives = c.drives;
    config.dos.workingFolder = c.working;
    Machine m(config);
    Dos& dos = m.dos();
    std::uint8_t drive = dos.getCurrentDrive();
    EXPECT_EQ(static_cast<char>('A' + drive), c.drive) << c.name;
    EXPECT_EQ(testing::currentDirectory(dos), c.directory) << c.name;
    // The deep case's path ends in a slash, which would make the two paths compare unequal;
    // canonical() drops it.
    EXPECT_EQ(dos.drives().folder(drive), std::filesystem::canonical(c.driveFolder)) << c.name;
  }
}

TEST(DosDrives, CIsTheWorkingFolderByDefaultAndTheHostRootOnlyOnRequest) {
  TempFolder root;
  root.folder("sub");
  struct Case {
    const char* name;
    std::vector<std::pair<char, std::string>> drives;
    std::filesystem::path cFolder;
    bool atRoot;  // the start-up directory is C:'s root
  };
  // With C: at the host root, the temporary folder's whole path has to be visible to DOS and fit
  // in 63 characters. Otherwise the machine would start on another drive.
  const Case cases[] = {
      {"no --drive", {}, root.path() / "sub", true},
      {"--drive C=/", {{'C', "/"}}, "/", false},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.dos.drives = c.drives;
    config.dos.workingFolder = root.path() / "sub";
    Machine m(config);
    Dos& dos = m.dos();
    EXPECT_EQ(dos.drives().folder(2), c.cFolder) << c.name;
    EXPECT_EQ(dos.getCurrentDrive(), 2) << c.name;
    EXPECT_EQ(testing::currentDirectory(dos).empty(), c.atRoot) << c.name;
    EXPECT_FALSE(dos.drives().mounted(0)) << c.name;
    EXPECT_FALSE(dos.drives().mounted(1)) << c.name;
    EXPECT_FALSE(dos.drives().mounted(3)) << c.name;
  }
}

TEST(DosDrives, SelectDriveCountsDrivesAndIgnoresUnmountedLetters) {
  TempFolder root;
  struct Case {
    std::vector<char> extra;  // mounted besides C:
    std::uint8_t count;
  };
  // The count is the number of the highest mounted letter, but at least 3: A: beside C: still
  // gives 3, F: gives 6, Z: gives 26.
  for (const Case& c : {Case{{}, 3}, Case{{'A'}, 3}, Case{{'F'}, 6}, Case{{'B', 'Z'}, 26}}) {
    MachineConfig config = testing::configOn(root);
    for (char letter : c.extra) config.dos.drives.emplace_back(letter, root.path().string());
    Machine m(config);
    Dos& dos = m.dos();
    std::string letters(c.extra.begin(), c.extra.end());
    EXPECT_EQ(dos.selectDrive(2), c.count) << letters;
    EXPECT_EQ(dos.selectDrive(4), c.count) << letters;  // E: is never mounted here
    EXPECT_EQ(dos.getCurrentDrive(), 2) << letters;
    EXPECT_EQ(dos.selectDrive(200), c.count) << letters;
    EXPECT_EQ(dos.getCurrentDrive(), 2) << letters;
    // A count of 6 gives index 5, which is F:, a mounted drive, so this selection does move the
    // current drive.
    std::uint8_t last = static_cast<std::uint8_t>(c.count - 1);
    dos.selectDrive(last);
    EXPECT_EQ(dos.getCurrentDrive(), dos.drives().mounted(last) ? last : 2) << letters;
  }
}

TEST(DosDrives, MountedDiskettesShowInTheEquipmentByte) {
  TempFolder root;
  struct Case {
    std::vector<char> diskettes;
    // Bit 0 says there are diskettes, and bits 6-7 hold their number less one: two drives give
    // 0x40 + 0x01 = 0x41.
    std::uint8_t equipmentBits;  // bit 0 and bits 6-7
    // This is 1 only when B: is mounted without A:.
    std::uint8_t singleDriveLetter;
  };
  for (const Case& c :
       {Case{{}, 0x00, 0}, Case{{'A'}, 0x01, 0}, Case{{'B'}, 0x01, 1}, Case{{'A', 'B'}, 0x41, 0}}) {
    MachineConfig config = testing::configOn(root);
    for (char letter : c.diskettes) config.dos.drives.emplace_back(letter, root.path().string());
    Machine m(config);
    std::string letters(c.diskettes.begin(), c.diskettes.end());
    std::uint8_t equipment = m.peekByte(0x40, Bios::kEquipmentOffset);
    EXPECT_EQ(equipment & 0xC1, c.equipmentBits) << letters;
    EXPECT_EQ(equipment & 0x30, 0x20) << letters;  // the video bits stay the BIOS's
    EXPECT_EQ(m.peekByte(0x50, 0x04), c.singleDriveLetter) << letters;
  }
}

TEST(DosDrives, AStopAskedForEndsTheProgramWithinTheListingOfABigFolder) {
  TempFolder root;
  // These names all cut to LONGNAME, so nearly every file needs a numbered alias, which gives the
  // listing plenty of work to be interrupted in.
  for (int i = 0; i < 10000; ++i) std::ofstream(root.path() / ("long name " + std::to_string(i)));
  Machine m(testing::configOn(root));
  StopRequest stop;
  stop.status = 143;
  m.setStopRequest(&stop);
  // Set after the machine is built, so that the exit comes from the listing and not from start-up.
  stop.now = true;
  // Straight to the drives, past the DOS call's own look at the request: the listing looks too.
  try {
    m.dos().drives().list("");
    ADD_FAILURE() << "the listing ran to its end";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 143);
  }
}

}  // namespace
}  // namespace pc
