// DOS paths over host folders: lookups, the current directory, "..", the length limit, links.
#include <gtest/gtest.h>

#include "tests/pc/dos_fixture.h"

namespace pc {
namespace {

using testing::TempFolder;

class DosPaths : public ::testing::Test {
 protected:
  DosPaths() {
    root.file("pics/one.pcx");
    root.file("pics/Sub/deep.anm");
    root.file("verylongname.anm");
    root.file(".hidden");
    root.file("README");
  }
  TempFolder root;
};

TEST_F(DosPaths, LookupsIgnoreCaseAndTakeBothSeparators) {
  Machine m(testing::configOn(root));
  Dos& dos = m.dos();
  struct Case {
    const char* path;
    const char* content;  // the host file found, or nothing
    std::uint16_t error;
  };
  const Case cases[] = {
      {"PICS\\ONE.PCX", "pics/one.pcx", 0},
      {"pics/one.pcx", "pics/one.pcx", 0},
      {"Pics\\One.Pcx", "pics/one.pcx", 0},
      {"c:\\PICS/ONE.PCX", "pics/one.pcx", 0},
      {"C:pics\\sub\\DEEP.ANM", "pics/Sub/deep.anm", 0},
      {"\\pics\\one.pcx", "pics/one.pcx", 0},
      {"VERYLONG.ANM", "verylongname.anm", 0},
      {"verylongname.anm", "verylongname.anm", 0},  // DOS cuts what it is given to 8.3
      {"readme", "README", 0},
      {"..\\..\\PICS\\ONE.PCX", "pics/one.pcx", 0},  // ".." at the root stays there
      {"PICS\\..\\PICS\\.\\SUB\\..\\ONE.PCX", "pics/one.pcx", 0},
      {"PICS\\NONE.PCX", nullptr, 2},
      {".hidden", nullptr, 2},
      {"PICS", nullptr, 2},  // a directory is not a file
      {"NOPE\\ONE.PCX", nullptr, 3},
      {"README\\ONE.PCX", nullptr, 3},  // a file is not a directory
      {"PICS\\\\ONE.PCX", nullptr, 3},
      {"PICS\\", nullptr, 3},
      {"Q:\\ONE.PCX", nullptr, 3},  // no such drive
  };
  for (const Case& c : cases) {
    DosResult r = dos.open(c.path, 0);
    EXPECT_EQ(r.error, c.error) << c.path;
    if (c.content == nullptr || r.carry()) continue;
    EXPECT_EQ(testing::readAll(dos, r.value), c.content) << c.path;
    dos.close(r.value);
  }
}

TEST_F(DosPaths, CurrentDirectoryIsKeptPerDriveInDosForm) {
  TempFolder other;
  other.folder("data/x");
  MachineConfig config = testing::configOn(root);
  config.dos.drives.emplace_back('E', other.path().string());
  Machine m(config);
  Dos& dos = m.dos();
  struct Step {
    const char* path;
    std::uint16_t error;
    const char* afterC;  // C:'s current directory after the step
  };
  const Step steps[] = {
      {"pics/sub", 0, "PICS\\SUB"},
      {"..", 0, "PICS"},
      {"\\", 0, ""},
      {"..", 0, ""},
      {"PICS\\", 0, "PICS"},
      {"nope", 3, "PICS"},
      {"c:\\", 0, ""},
      {"C:", 3, ""},
      {"", 3, ""},
      {"E:\\DATA\\X", 0, ""},
      {"README", 3, ""},
      {"Q:\\", 3, ""},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(dos.changeDirectory(s.path).error, s.error) << s.path;
    EXPECT_EQ(testing::currentDirectory(dos), s.afterC) << s.path;
  }
  // The change on E: left the current drive alone, and E: remembers its directory.
  EXPECT_EQ(dos.getCurrentDrive(), 2);
  EXPECT_EQ(testing::currentDirectory(dos, 5), "DATA\\X");
  EXPECT_EQ(dos.selectDrive(4), 5);
  EXPECT_EQ(dos.getCurrentDrive(), 4);
  EXPECT_EQ(testing::currentDirectory(dos), "DATA\\X");
  EXPECT_EQ(testing::currentDirectory(dos, 4), "error 15");  // D: is not mounted
}

TEST_F(DosPaths, PathsBelowTheRootHoldAtMost63Characters) {
  // Four 12-character names and their separators make 51 characters; a fifth name of 11 makes
  // 63, one of 12 makes 64.
  std::string base = "level001.dir/level002.dir/level003.dir/level004.dir/";
  root.file(base + "fits011.abc/f.txt");
  root.file(base + "toolong1.abc/f.txt");
  Machine m(testing::configOn(root));
  Dos& dos = m.dos();
  EXPECT_EQ(dos.open(base + "fits011.abc/f.txt", 0).error, 0);
  EXPECT_EQ(dos.open(base + "toolong1.abc/f.txt", 0).error, 3);
  EXPECT_EQ(dos.changeDirectory(base + "toolong1.abc").error, 3);
  ASSERT_EQ(dos.changeDirectory(base + "fits011.abc").error, 0);
  EXPECT_EQ(testing::currentDirectory(dos).size(), 63u);
}

TEST_F(DosPaths, LinksLeadingOutOfTheDriveAreNotFollowed) {
  TempFolder outside;
  std::filesystem::path secret = outside.file("secret.txt");
  std::filesystem::create_directory_symlink(outside.path(), root.path() / "out");
  std::filesystem::create_symlink(secret, root.path() / "link.txt");
  std::filesystem::create_directory_symlink(root.path() / "pics", root.path() / "inside");
  std::filesystem::create_symlink(root.path() / "gone.txt", root.path() / "dangling.txt");
  Machine m(testing::configOn(root));
  Dos& dos = m.dos();
  EXPECT_EQ(dos.open("OUT\\SECRET.TXT", 0).error, 3);
  EXPECT_EQ(dos.changeDirectory("OUT").error, 3);
  EXPECT_EQ(dos.open("LINK.TXT", 0).error, 3);
  EXPECT_EQ(dos.open("DANGLING.TXT", 0).error, 2);
  DosResult inside = dos.open("INSIDE\\ONE.PCX", 0);
  ASSERT_FALSE(inside.carry());
  EXPECT_EQ(testing::readAll(dos, inside.value), "pics/one.pcx");
}

TEST(DosDriveOption, ReadsLetterAndFolder) {
  TempFolder root;
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {{"d=" + root.path().string(), true},
                        {"C=" + root.path().string(), true},
                        {"C", false},
                        {"1=" + root.path().string(), false},
                        {"E=", false},
                        {"E=" + (root.path() / "missing").string(), false}};
  for (const Case& c : cases) {
    DosConfig config;
    std::string message = parseDriveOption(c.text, config);
    EXPECT_EQ(message.empty(), c.ok) << c.text << ": " << message;
    EXPECT_EQ(config.drives.size(), c.ok ? 1u : 0u) << c.text;
  }
  DosConfig config;
  EXPECT_EQ(parseDriveOption("d=" + root.path().string(), config), "");
  EXPECT_EQ(config.drives.at(0).first, 'D');
}

}  // namespace
}  // namespace pc
