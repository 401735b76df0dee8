// dosdir, run as a user runs it, in a folder tree the test builds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/headless_run.h"

namespace {

namespace fs = std::filesystem;
using kit_testing::quoted;
using kit_testing::slurp;

// The program runs in base_/show, which is its drive C:. What lies beside that folder is there to
// be kept out of the listings unless a drive is mapped to it.
class Dosdir : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("dosdir_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left, since a stray file would show
    // up in the listings.
    fs::remove_all(base_);
    root_ = base_ / "show";
    fs::create_directories(root_);
    fs::create_directories(base_ / "other");
    write("README", "12345");
    write("one.pcx", "1");
    // Both long names shorten to VERYLONG.ANM, so the second needs an alias, VERYLO~1.ANM. The
    // sizes differ to show which file got which name, and 70000 is more than 16 bits can hold.
    write("verylongname.anm", std::string(300, 'a'));
    write("verylongname2.anm", std::string(70000, 'b'));
    write("My Folder/inner file.lbm", "xy");
    write(".hidden", "");
    // Relative to root_, so this lands in base_, outside the drive; the link made below points at
    // it from inside.
    write("../outside.txt", "secret");
    write("../other/data.txt", "dd");
    fs::create_symlink(base_ / "outside.txt", root_ / "link.txt");
  }
  void TearDown() override { fs::remove_all(base_); }

  void write(const std::string& relative, const std::string& text) {
    fs::path path = root_ / relative;
    // Makes missing parents, so a nested name such as "My Folder/inner file.lbm" needs no step of
    // its own.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Quoting each argument brings spaces and backslashes through the shell intact, so "my folder"
  // arrives as one argument.
  kit_testing::RunResult run(const std::vector<std::string>& arguments) {
    std::string command = "cd " + quoted(root_.string()) + " && " +
                          quoted(kit_testing::builtProgram("tools/dosdir/dosdir").string());
    for (const std::string& a : arguments) command += " " + quoted(a);
    // The output files lie in base_ and not in root_: the shell creates them before the program
    // starts, so in root_ they would be listed too.
    fs::path out = base_ / "out.txt";
    fs::path err = base_ / "err.txt";
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    int raw = std::system(command.c_str());
    // The status is -1 when the shell did not exit normally. Both files are complete here, because
    // system() returns after the command has ended.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  }

  fs::path base_;
  fs::path root_;
};

TEST_F(Dosdir, ListsWhatTheProgramsSeeUnderTheirDriveRules) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  // The host name follows an entry only where it differs from the DOS name by more than case:
  // ONE.PCX stands alone, MYFOLDER is followed by "My Folder". A folder may be asked for by either
  // name, with or without a trailing backslash, and a drive letter in either case.
  const Case cases[] = {
      // In the order of the host names; no dot names, no link that leads out of the drive.
      {{},
       " Directory of C:\\\n\n"
       "MYFOLDER            <DIR>  My Folder\n"
       "README                  5\n"
       "ONE.PCX                 1\n"
       "VERYLONG.ANM          300  verylongname.anm\n"
       "VERYLO~1.ANM        70000  verylongname2.anm\n"},
      {{"my folder"},
       " Directory of C:\\MYFOLDER\n\n"
       "INNERFIL.LBM            2  inner file.lbm\n"},
      {{"C:\\MYFOLDER\\"},
       " Directory of C:\\MYFOLDER\n\nINNERFIL.LBM            2  inner file.lbm\n"},
      {{"--drive", "d=" + (base_ / "other").string(), "D:"},
       " Directory of D:\\\n\nDATA.TXT                2\n"},
  };
  for (const Case& c : cases) {
    kit_testing::RunResult r = run(c.arguments);
    std::string words;
    for (const std::string& a : c.arguments) words += a + " ";
    // The error text is added to the message, so a failed run explains itself.
    EXPECT_EQ(r.status, 0) << words << r.err;
    EXPECT_EQ(r.out, c.out) << words;
    EXPECT_EQ(r.err, "") << words;
  }
}

// The note belongs to folders that exist on the host but lie outside the drive, such as ".." and
// the sibling folder. A name that exists nowhere, an unmapped drive and a plain file get the
// reason alone.
TEST_F(Dosdir, AFolderOutsideTheDrivesIsNotFoundAndTheNoteSaysWhatCIs) {
  struct Case {
    std::string path;
    bool note;
    std::string reason = "path not found";
  };
  const Case cases[] = {{"..", true},
                        {"nowhere", false},
                        {(base_ / "other").string(), true},
                        {"Q:\\", false},
                        {"README", false, "a file, not a folder"}};
  for (const Case& c : cases) {
    kit_testing::RunResult r = run({c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    // rfind with position 0 tests for a prefix, which leaves room for the note after the first
    // line.
    EXPECT_EQ(r.err.rfind("dosdir: " + c.path + ": " + c.reason + "\n", 0), 0u) << r.err;
    // The note gives the resolved path, so the expected one is made canonical as well; the
    // temporary folder may itself be reached through a link.
    bool noted =
        r.err.find("C: is the folder " + fs::canonical(root_).string()) != std::string::npos &&
        r.err.find("--drive") != std::string::npos;
    // Compares both ways, so a note where none belongs fails too.
    EXPECT_EQ(noted, c.note) << c.path << ": " << r.err;
  }
  // The host's root on request shows what lies above.
  kit_testing::RunResult r = run({"--drive", "C=/", (base_ / "other").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // With C: mapped to "/", the folder refused above lies inside the drive and is listed.
  EXPECT_NE(r.out.find("DATA.TXT                2\n"), std::string::npos) << r.out;
}

// Status 2 marks a command line that cannot be used, as against 1 for a folder that is not found;
// help and version end with 0.
TEST_F(Dosdir, HelpVersionAndBadOptions) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    // Just the beginnings are compared, so the version number and the wording after them may
    // change freely.
    std::string outStart;
    std::string errStart;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: dosdir [--drive X=DIR]... [PATH]\n", ""},
      {{"--version"}, 0, "dosdir ", ""},
      {{"--drive"}, 2, "", "dosdir: --drive needs a value\n"},
      {{"--drive", "1=x"}, 2, "", "dosdir: --drive: expected a drive letter"},
      {{"--color"}, 2, "", "dosdir: unknown option --color\n"},
      {{"a", "b"}, 2, "", "dosdir: one folder at a time\n"},
  };
  for (const Case& c : cases) {
    kit_testing::RunResult r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments[0];
    EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << c.arguments[0] << ": " << r.out;
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << c.arguments[0] << ": " << r.err;
    // An empty prefix matches any text, so silence on standard error needs this check of its own.
    if (c.errStart.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
