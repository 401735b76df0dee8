// fmtune in real time in a terminal, as a user starts it over SSH or with no display at all:
// through a pseudo-terminal, with no display and SDL's dummy sound device. It opens no window,
// plays, takes the terminal with only canonical mode and echo turned off, ends on an Esc typed
// there with status 0, puts the terminal back while Ctrl-Z has it stopped, and leaves the
// terminal as it found it, after a normal end and after SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/bank_writer.h"
#include "formats/music_writer.h"
#include "pc/opl2_log.h"
#include "test_folder.h"
#include "tests/support/headless_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The program on the slave side of a new pseudo-terminal, which is its controlling terminal and
// its standard input, output and error; the test holds the master side (the user's keyboard and
// screen) and a descriptor of the slave side, to read the terminal's settings.
class TerminalRun {
 public:
  // Alone: the program leads the terminal's session. AsAJob: a small shell leads it and runs
  // the program as its foreground job, with job control: when the job stops, the shell takes
  // the terminal back and, on SIGUSR1, puts the job in the foreground again and continues it,
  // as `fg` does; the shell ends with the job's status.
  enum class Start { Alone, AsAJob };

  TerminalRun(const fs::path& program, const fs::path& folder,
              const std::vector<std::string>& arguments, Start start = Start::Alone) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    ::tcgetattr(slave_, &initial_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(slave_, 2);
      ::close(master_);
      ::close(slave_);
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("SDL_VIDEODRIVER");
      ::setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::vector<std::string> words{program.string()};
      words.insert(words.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      if (start == Start::AsAJob) runAsAJob(argv);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~TerminalRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const termios& initial() const { return initial_; }
  termios now() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  const std::string& output() const { return output_; }

  void type(const std::string& bytes) const {
    EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Waits (reading what the program writes) until `done` holds or `seconds` pass.
  template <typename Done>
  bool waitFor(Done done, double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      drain();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    drain();
    return done();
  }

  // The wait status once the program has ended, or -1 after `seconds`.
  int waitForEnd(double seconds) {
    int status = -1;
    bool ended = waitFor(
        [&] {
          int s = 0;
          if (::waitpid(pid_, &s, WNOHANG) != pid_) return false;
          status = s;
          return true;
        },
        seconds);
    ended_ = ended;
    return ended ? status : -1;
  }

 private:
  // The shell's side of AsAJob, in the session leader; never returns.
  [[noreturn]] static void runAsAJob(std::vector<char*>& argv) {
    ::signal(SIGTTOU, SIG_IGN);  // a shell may hand the terminal on from the background
    sigset_t resume;
    sigemptyset(&resume);
    sigaddset(&resume, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &resume, nullptr);
    pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::tcsetpgrp(0, ::getpid());
      ::signal(SIGTTOU, SIG_DFL);
      ::sigprocmask(SIG_UNBLOCK, &resume, nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(job, job);
    for (;;) {
      int status = 0;
      if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(125);
      if (!WIFSTOPPED(status)) {
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      ::tcsetpgrp(0, ::getpgrp());
      int signal = 0;
      ::sigwait(&resume, &signal);
      ::tcsetpgrp(0, job);
      ::kill(-job, SIGCONT);
    }
  }

  void drain() {
    char buffer[512];
    for (;;) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  termios initial_{};
  std::string output_;
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

class FmtuneInATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = fs::absolute(kit_testing::builtProgram("fmtune/fmtune"));
    root_ = fmtune_e2e::freshTestFolder("fmtune_tty_");
    formats::BankFile bank;
    bank.timbres.resize(2);
    writeFile(root_ / "bank.bnk", formats::serializeBank(bank));
    formats::EventWriter e;
    e.delay(1).noteOn(0, 60, 127).delay(24).noteOn(1, 64, 127).longDelay(5000).end();
    formats::MusicFile song;
    song.events = e.bytes();  // about 53 seconds at 96 ticks a second
    writeFile(root_ / "song.mus", formats::serializeMusic(song));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Starts the song and waits until the player has the terminal: canonical mode and echo off,
  // everything else as it was.
  void startPlaying(TerminalRun& run) {
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor([&] { return (run.now().c_lflag & ICANON) == 0; }, 20))
        << "the terminal was not taken; the program said: " << run.output();
    termios taken = run.now();
    termios expected = run.initial();
    expected.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    EXPECT_EQ(taken.c_lflag, expected.c_lflag) << "signals stay on, only ICANON and ECHO go";
    EXPECT_EQ(taken.c_iflag, run.initial().c_iflag);
    EXPECT_EQ(taken.c_oflag, run.initial().c_oflag) << "output processing stays";
  }

  std::vector<std::string> arguments() const {
    return {"--opl-log", (root_ / "opl.log").string(), "song.mus", "bank.bnk"};
  }

  // The second note's key-on: the song played in real time for a quarter second at least.
  bool secondNotePlayed() const {
    pc::OplLogReadResult r = pc::readOplLogFile(root_ / "opl.log");
    if (!r.ok()) return false;
    for (const pc::OplLogEntry& e : r.entries) {
      if (e.reg == 0xB1 && (e.value & 0x20) != 0) return true;
    }
    return false;
  }

  fs::path binary_;
  fs::path root_;
};

TEST_F(FmtuneInATerminal, PlaysWithoutADisplayAndEndsOnEscTypedThere) {
  TerminalRun run(binary_, root_, arguments());
  startPlaying(run);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  run.type("a\x1b[A");  // a letter and an arrow do nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(::waitpid(run.pid(), nullptr, WNOHANG), 0) << "still playing";
  run.type("\x1b");
  int status = run.waitForEnd(10);
  ASSERT_NE(status, -1) << "Esc did not end the song; the program said: " << run.output();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
  EXPECT_EQ(run.output().find("window"), std::string::npos) << run.output();
  EXPECT_TRUE(sameModes(run.now(), run.initial())) << "the terminal is as it was";
  EXPECT_TRUE(secondNotePlayed());
}

// Ctrl-Z typed on the terminal stops the player with the terminal put back; when the shell
// continues it in the foreground, it takes the terminal again and plays on.
TEST_F(FmtuneInATerminal, CtrlZPutsTheTerminalBackAndFgTakesItAgain) {
  TerminalRun run(binary_, root_, arguments(), TerminalRun::Start::AsAJob);
  startPlaying(run);
  run.type("\x1a");
  EXPECT_TRUE(run.waitFor([&] { return sameModes(run.now(), run.initial()); }, 10))
      << "the terminal is as it was while the player is stopped";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(sameModes(run.now(), run.initial())) << "and stays so: the player is stopped";
  ::kill(run.pid(), SIGUSR1);
  EXPECT_TRUE(run.waitFor([&] { return (run.now().c_lflag & ICANON) == 0; }, 10))
      << "the player took the terminal again";
  run.type("\x1b");
  int status = run.waitForEnd(10);
  ASSERT_NE(status, -1) << "Esc did not end the song; the program said: " << run.output();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
  EXPECT_TRUE(sameModes(run.now(), run.initial()));
}

TEST_F(FmtuneInATerminal, TheTerminalIsPutBackAfterSigterm) {
  TerminalRun run(binary_, root_, arguments());
  startPlaying(run);
  ::kill(run.pid(), SIGTERM);
  int status = run.waitForEnd(10);
  ASSERT_NE(status, -1) << "SIGTERM did not end the program";
  EXPECT_TRUE(sameModes(run.now(), run.initial())) << "the terminal is as it was";
}

TEST_F(FmtuneInATerminal, SigtermEndsTheProgramWithStatus143) {
  // The host's own answer to SIGTERM: the program ends through its clean-up, with 128 + 15.
  TerminalRun run(binary_, root_, arguments());
  startPlaying(run);
  ::kill(run.pid(), SIGTERM);
  int status = run.waitForEnd(10);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143);
}

// A headless recording tells its progress on a terminal, and the default end when no --duration
// is given and the run reaches it (not when the song ends first); with standard error not a
// terminal, it says nothing of either.
TEST_F(FmtuneInATerminal, AHeadlessRecordingShowsItsProgressOnATerminalOnly) {
  // Eleven minutes of silence, at the slowest rate a header holds: one tick a minute.
  formats::EventWriter e;
  e.delay(0).noteOff(0, 60).longDelay(11).end();
  formats::MusicFile slow;
  slow.ticksPerBeat = 1;
  slow.baseTempo = 1;
  slow.events = e.bytes();
  writeFile(root_ / "long.mus", formats::serializeMusic(slow));
  struct Case {
    std::vector<std::string> duration;
    const char* recording;  // the long song's is its register log, which needs no sound made
    const char* file;
    const char* song;
    const char* progress;
    bool defaultNoted;
  };
  const Case cases[] = {
      {{}, "--wav", "song.wav", "song.mus", "of 600 virtual seconds, ", false},
      {{"--duration", "20"}, "--wav", "song.wav", "song.mus", "of 20 virtual seconds, ", false},
      {{}, "--opl-log", "long.log", "long.mus", "of 600 virtual seconds, ", true},
  };
  const std::string note =
      "fmtune: the recording ended at 600 virtual seconds, the default end (--duration sets "
      "another)\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.song);
    std::vector<std::string> arguments{"--headless"};
    arguments.insert(arguments.end(), c.duration.begin(), c.duration.end());
    for (const char* word : {c.recording, c.file, c.song, "bank.bnk"}) arguments.push_back(word);
    TerminalRun run(binary_, root_, arguments);
    ASSERT_TRUE(run.started());
    int status = run.waitForEnd(60);
    ASSERT_TRUE(WIFEXITED(status)) << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
    const std::string& said = run.output();
    EXPECT_NE(said.find("\rfmtune: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.progress), std::string::npos) << said;
    EXPECT_NE(said.find(" x real time"), std::string::npos) << said;
    EXPECT_EQ(said.find("the default end") != std::string::npos, c.defaultNoted) << said;
    EXPECT_TRUE(said.ends_with(c.defaultNoted ? "\r\033[K" + note : "\r\033[K"))
        << "the line is cleared at the end: " << said;
  }
  kit_testing::RunResult quiet =
      kit_testing::runHeadless(binary_, root_, {"--wav", "song.wav"}, {"song.mus", "bank.bnk"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
