// Where users meet the programs and tools with odd input: folders, devices, pipes and files that
// cannot be read; names that would drive the terminal; the end of a line left open on a
// terminal. Each row is a command as a user types it, in a folder of fixtures, with its whole
// standard output, standard error and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/anim_writer.h"
#include "tests/support/headless_run.h"

namespace {

namespace fs = std::filesystem;
using kit_testing::builtProgram;
using kit_testing::quoted;
using kit_testing::slurp;

// A name that would clear the screen and ring the bell if printed raw, and its visible form.
const std::string kRawName = "a\x1b[2Jb\a";
const std::string kShownName = "a^[[2Jb^G";

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class Edges : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("edges_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "adir");
    fs::create_directories(dir_ / "names");
    std::ofstream(dir_ / "names" / (kRawName + ".pcx")) << "x";
    std::ofstream(dir_ / "show.txt") << "title.lbm\n";
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    writeBytes(dir_ / "junk.anm", std::vector<std::uint8_t>(300, 0xAA));
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Result {
    int status = -1;
    std::string out;
    std::string err;
  };

  // A shell command line in the fixture folder; PROGRAM/... words name built programs.
  Result run(const std::string& command) const {
    const fs::path out = dir_ / "out.txt";
    const fs::path err = dir_ / "err.txt";
    const std::string line = "cd " + quoted(dir_.string()) + " && " + command + " >" +
                             quoted(out.string()) + " 2>" + quoted(err.string());
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  }

  static std::string program(const std::string& relative) {
    return quoted(builtProgram(relative).string());
  }

  fs::path dir_;
};

struct Row {
  const char* what;
  std::string command;
  std::string out;
  std::string err;
  int status;
};

TEST_F(Edges, OddInputIsOneLineWithItsReason) {
  const std::string oplrender = program("tools/oplrender/oplrender");
  const std::string anmdump = program("tools/anmdump/anmdump");
  const std::string dosdir = program("tools/dosdir/dosdir");
  const std::string showinfo = program("tools/showinfo/showinfo");
  const std::string fmtune = program("fmtune/fmtune") + " --headless";
  const std::string raw = quoted(kRawName);
  const std::string showplay = program("showplay/showplay") + " --headless";
  const Row kRows[] = {
      {"a script named without @", showplay + " show.txt",
       "Disk error while reading file \"c:\\show.txt\"\n"
       "show.txt is a text file: a script is named with @ (@show.txt).\n",
       "", 1},
      {"a word that is no option", showplay + " -x title.lbm",
       "Can't find file \"c:\\-x.ANM\"\n"
       "There is no option -x, so it was taken as a file; the options are -s [count], "
       "-l [count], -r frames, -t seconds, -w, -p, -dt secs, -dr frames, -co, -nb.\n",
       "", 1},
      {"a file whose name begins with -", "touch ./-y.anm && " + showplay + " -y",
       "Disk error while reading file \"c:\\-y.ANM\"\n", "", 1},
      {"a folder as a log", oplrender + " adir x.wav", "",
       "oplrender: adir is a folder, not a register log\n", 1},
      {"a device as a log", oplrender + " /dev/zero x.wav", "",
       "oplrender: /dev/zero is a device, not a register log\n", 1},
      {"a log that cannot be read", oplrender + " /proc/self/mem x.wav", "",
       "oplrender: cannot read /proc/self/mem: Input/output error\n", 1},
      {"an endless line through a pipe",
       "head -c 10000000 /dev/zero | " + oplrender + " /dev/stdin x.wav", "",
       "oplrender: /dev/stdin: line 1: longer than 4096 bytes\n", 1},
      {"a log through a pipe", "printf '0 20 01\\n9 B0 31\\n' | " + oplrender + " /dev/stdin x.wav",
       "", "", 0},
      {"a missing log, its name visible", oplrender + " " + raw + " x.wav", "",
       "oplrender: cannot open " + kShownName + ": No such file or directory\n", 1},
      {"a folder as an animation", anmdump + " adir", "", "anmdump: adir: a folder, not a file\n",
       1},
      {"a device as an animation", anmdump + " /dev/zero", "",
       "anmdump: /dev/zero: a device, not a file\n", 1},
      {"a FIFO as an animation", anmdump + " pipe", "", "anmdump: pipe: a pipe, not a file\n", 1},
      {"a missing animation, its name visible", anmdump + " " + raw, "",
       "anmdump: " + kShownName + ": no such file\n", 1},
      {"the player's message on standard error", anmdump + " junk.anm", "",
       "Disk error while reading file \"c:\\junk.anm\"\n", 1},
      {"a file as a folder", dosdir + " show.txt", "", "dosdir: show.txt: a file, not a folder\n",
       1},
      {"a missing folder, its name visible", dosdir + " " + raw, "",
       "dosdir: " + kShownName + ": path not found\n", 1},
      {"host names visible", dosdir + " names",
       " Directory of C:\\NAMES\n\nA__2JB_.PCX             1  " + kShownName + ".pcx\n", "", 0},
      {"a folder to showinfo", showinfo + " adir",
       "file: adir\nproblem: cannot open adir: a folder, not a file\n", "", 1},
      {"fmtune's names visible", fmtune + " x " + raw, "",
       "\nUnable to open timbre bank file '" + kShownName + "'.", 1},
      {"a host option's value visible", fmtune + " --drive " + quoted("D=" + kRawName) + " x y", "",
       "fmtune: --drive D: no such folder: " + kShownName + "\nTry 'fmtune --help'.\n", 2},
  };
  for (const Row& row : kRows) {
    const Result result = run(row.command);
    EXPECT_EQ(result.out, row.out) << row.what;
    EXPECT_EQ(result.err, row.err) << row.what;
    EXPECT_EQ(result.status, row.status) << row.what;
  }
}

// A pseudo-terminal as the program's standard output and error; gives all it printed.
std::string onTerminal(const std::vector<std::string>& words, const fs::path& folder) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string output;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char block[4096];
    const ssize_t n = ::read(master, block, sizeof block);
    if (n <= 0) break;  // the program's end closes the terminal's last slave
    output.append(block, static_cast<std::size_t>(n));
  }
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return output;
}

// fmtune's messages begin with a line feed and end without one, as on DOS: on a terminal the
// host ends the line at exit, so the shell's prompt starts a line of its own; into a pipe or a
// file the program's bytes stay as they are.
TEST_F(Edges, ALineLeftOpenIsEndedOnATerminalOnly) {
  const std::string fmtune = builtProgram("fmtune/fmtune").string();
  EXPECT_EQ(onTerminal({fmtune, "--headless", "song.mus", "none.bnk"}, dir_),
            "\r\nUnable to open timbre bank file 'none.bnk'.\r\n");
  const Result piped = run(quoted(fmtune) + " --headless song.mus none.bnk");
  EXPECT_EQ(piped.err, "\nUnable to open timbre bank file 'none.bnk'.");
  // A message that ends its line gets no second one.
  const std::string anmdump = builtProgram("tools/anmdump/anmdump").string();
  EXPECT_EQ(onTerminal({anmdump, "junk.anm"}, dir_),
            "Disk error while reading file \"c:\\junk.anm\"\r\n");
}

// A FIFO is read as a stream: oplrender waits for its writer, and Ctrl-C ends the wait.
TEST_F(Edges, CtrlCEndsTheWaitForAFifosWriter) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir_.c_str()) != 0) ::_exit(126);
    const std::string tool = builtProgram("tools/oplrender/oplrender").string();
    ::execl(tool.c_str(), tool.c_str(), "pipe", "x.wav", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  ::usleep(300'000);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "it did not wait for the writer";
  ::kill(pid, SIGINT);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  pid_t ended = 0;
  while (ended == 0 && std::chrono::steady_clock::now() < until) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) ::usleep(10'000);
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_EQ(ended, pid) << "Ctrl-C did not end the wait";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_FALSE(fs::exists(dir_ / "x.wav"));
}

}  // namespace
