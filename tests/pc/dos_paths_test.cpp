// DOS paths over host folders: lookups, the current directory, "..", the length limit, links,
// host paths inside a drive.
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
    root.file("verylongname2.anm");
    root.file("my picture.pcx");
    root.file("My Folder/inner file.lbm");
    root.file("archive.tar.gz");
    root.file("Case.txt");
    root.file("case.txt");
    root.file(".hidden");
    root.file("README");
  }
  TempFolder root;
};

// Every way a program may name a file, from a scratch working folder that is C: by default,
// with D: elsewhere: what DOS opens (the host file, or the DOS error) and the DOS path it gives
// the name.
TEST_F(DosPaths, TypedNamesReachWhatTheDrivesHoldAndNothingElse) {
  TempFolder outside;
  const std::string secret = outside.file("secret.txt").string();
  std::filesystem::create_directory_symlink(outside.path(), root.path() / "out");
  std::filesystem::create_symlink(secret, root.path() / "link.txt");
  std::filesystem::create_directory_symlink(root.path() / "pics", root.path() / "inside");
  std::filesystem::create_symlink(root.path() / "gone.txt", root.path() / "dangling.txt");
  TempFolder other;
  other.file("data.txt");
  MachineConfig config;
  config.dos.drives = {{'D', other.path().string()}};
  config.dos.workingFolder = root.path();
  Machine m(config);
  Dos& dos = m.dos();
  struct Case {
    std::string path;
    const char* content;  // the host file opened, or nothing
    std::uint16_t error;  // of the open
    const char* dosPath;  // its short path name, or nothing when DOS finds none
  };
  const Case cases[] = {
      // 8.3 names, in any case, with either separator, relative and absolute.
      {"PICS\\ONE.PCX", "pics/one.pcx", 0, "C:\\PICS\\ONE.PCX"},
      {"pics/one.pcx", "pics/one.pcx", 0, "C:\\PICS\\ONE.PCX"},
      {"Pics\\One.Pcx", "pics/one.pcx", 0, "C:\\PICS\\ONE.PCX"},
      {"c:\\PICS/ONE.PCX", "pics/one.pcx", 0, "C:\\PICS\\ONE.PCX"},
      {"C:pics\\sub\\DEEP.ANM", "pics/Sub/deep.anm", 0, "C:\\PICS\\SUB\\DEEP.ANM"},
      {"\\pics\\one.pcx", "pics/one.pcx", 0, "C:\\PICS\\ONE.PCX"},
      {"readme", "README", 0, "C:\\README"},
      {"PICS\\..\\PICS\\.\\SUB\\..\\ONE.PCX", "pics/one.pcx", 0, "C:\\PICS\\ONE.PCX"},
      // Host names, tried first: a long name is its own file, never the one its cut names.
      {"verylongname2.anm", "verylongname2.anm", 0, "C:\\VERYLO~1.ANM"},
      {"VeryLongName2.ANM", "verylongname2.anm", 0, "C:\\VERYLO~1.ANM"},
      {"verylongname.anm", "verylongname.anm", 0, "C:\\VERYLONG.ANM"},
      {"verylongname3.anm", nullptr, 2, nullptr},
      {"my picture.pcx", "my picture.pcx", 0, "C:\\MYPICTUR.PCX"},
      {"My Folder\\inner file.lbm", "My Folder/inner file.lbm", 0, "C:\\MYFOLDER\\INNERFIL.LBM"},
      {"my folder/INNER FILE.LBM", "My Folder/inner file.lbm", 0, "C:\\MYFOLDER\\INNERFIL.LBM"},
      {"archive.tar.gz", "archive.tar.gz", 0, "C:\\ARCHIVET.GZ"},
      {"case.txt", "case.txt", 0, "C:\\CASE~1.TXT"},
      {"CASE.TXT", "Case.txt", 0, "C:\\CASE.TXT"},  // in another case: the first in order
      // The aliases.
      {"VERYLO~1.ANM", "verylongname2.anm", 0, "C:\\VERYLO~1.ANM"},
      {"verylong.anm", "verylongname.anm", 0, "C:\\VERYLONG.ANM"},
      {"MYFOLDER\\INNERFIL.LBM", "My Folder/inner file.lbm", 0, "C:\\MYFOLDER\\INNERFIL.LBM"},
      {"archivet.gz", "archive.tar.gz", 0, "C:\\ARCHIVET.GZ"},
      {"Case~1.TXT", "case.txt", 0, "C:\\CASE~1.TXT"},
      // Not there.
      {"PICS\\NONE.PCX", nullptr, 2, nullptr},
      {".hidden", nullptr, 2, nullptr},
      {"PICS", nullptr, 2, "C:\\PICS"},  // a directory is not a file
      {"NOPE\\ONE.PCX", nullptr, 3, nullptr},
      {"README\\ONE.PCX", nullptr, 3, nullptr},  // a file is not a directory
      {"PICS\\\\ONE.PCX", nullptr, 3, nullptr},
      {"PICS\\", nullptr, 3, nullptr},
      {"Q:\\ONE.PCX", nullptr, 3, nullptr},  // no such drive
      // Nothing outside the drives: not by "..", a link, a host path or a drive letter.
      {"..\\verylongname.anm", nullptr, 3, nullptr},
      {"PICS\\..\\..\\PICS\\ONE.PCX", nullptr, 3, nullptr},
      {"D:..\\data.txt", nullptr, 3, nullptr},
      {"OUT\\SECRET.TXT", nullptr, 3, nullptr},
      {"LINK.TXT", nullptr, 3, nullptr},
      {"DANGLING.TXT", nullptr, 2, nullptr},
      {"INSIDE\\ONE.PCX", "pics/one.pcx", 0, "C:\\INSIDE\\ONE.PCX"},  // a link within the drive
      {"C:\\etc\\passwd", nullptr, 3, nullptr},
      {"/etc/passwd", nullptr, 3, nullptr},
      {secret, nullptr, 3, nullptr},
      {"E:\\SECRET.TXT", nullptr, 3, nullptr},
      {"D:\\DATA.TXT", "data.txt", 0, "D:\\DATA.TXT"},
      // A host path inside a drive is that drive's file, once its ".." and links are resolved.
      {(root.path() / "pics/one.pcx").string(), "pics/one.pcx", 0, "C:\\PICS\\ONE.PCX"},
      {(root.path() / "pics/../verylongname.anm").string(), "verylongname.anm", 0,
       "C:\\VERYLONG.ANM"},
      {(root.path() / "inside/one.pcx").string(), "pics/one.pcx", 0, "C:\\PICS\\ONE.PCX"},
      {(other.path() / "data.txt").string(), "data.txt", 0, "D:\\DATA.TXT"},
      {(root.path() / "out/secret.txt").string(), nullptr, 3, nullptr},
      {(root.path() / "pics/../../x").string(), nullptr, 3, nullptr},
      {(root.path() / ".hidden").string(), nullptr, 3, nullptr},
      {(root.path() / "PICS/ONE.PCX").string(), nullptr, 3, nullptr},  // host names are exact
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    DosResult r = dos.open(c.path, 0);
    EXPECT_EQ(r.error, c.error) << c.path;
    DosAnswer<std::string> shortName = dos.shortPathName(c.path);
    EXPECT_EQ(shortName.carry() ? "none" : shortName.value, c.dosPath ? c.dosPath : "none")
        << c.path;
    if (c.content == nullptr || r.carry()) continue;
    EXPECT_EQ(testing::readAll(dos, r.value), c.content) << c.path;
    dos.close(r.value);
  }
  // The first attempt to leave the drives told the user, once, what C: is.
  std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(told,
            "DOS: \"..\\verylongname.anm\" is outside the drives; C: is the folder " +
                root.path().string() +
                ", and nothing outside the mounted folders can be reached. Mount a folder as a "
                "drive with --drive X=DIR (--drive C=/ shows the whole host).\n");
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
      {"..", 3, ""},  // the root has no ".."
      {"my folder", 0, "MYFOLDER"},
      {"\\", 0, ""},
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
  // The limit is on the DOS form: long host names count by their 8-character aliases.
  std::string longNames = "a long folder name/another long folder name/yet another long folder/";
  root.file(longNames + "still more folders/f.txt");
  EXPECT_EQ(dos.shortPathName("/" + longNames + "still more folders/f.txt").value,
            "C:\\ALONGFOL\\ANOTHERL\\YETANOTH\\STILLMOR\\F.TXT");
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
