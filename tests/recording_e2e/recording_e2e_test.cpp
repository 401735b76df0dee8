// The recordings of a run under signals and faults, end to end: showplay (frame log, GIF,
// snapshot, video state) and fmtune (WAV, register log) run as a user runs them, each signal or
// fault against each recorder; every file is read back through the library that reads it, and
// the exit status is checked.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/iff_writer.h"
#include "formats/music_writer.h"
#include "pc/opl2_log.h"
#include "tests/support/headless_run.h"
#include "tests/support/vgm_read.h"
#include "tests/support/wav_read.h"
#include "tests/support/webm_read.h"
#include "tests/support/webp_read.h"

namespace {

namespace fs = std::filesystem;
using kit_testing::slurp;

// What is done to a run.
struct Launch {
  fs::path program;
  fs::path folder;
  std::vector<std::string> arguments;
  std::vector<int> signals;   // sent together once the run's recordings are open
  bool closedStdout = false;  // standard output's reader is gone before the program starts
  rlim_t fileSizeLimit = 0;   // 0: none; else RLIMIT_FSIZE, with SIGXFSZ ignored
};

struct Ended {
  bool exited = false;
  int status = -1;  // when it exited
  int signal = 0;   // when a signal killed it
  std::string err;
  double secondsAfterSignals = 0;  // from the signals to the end
};

// A hidden file beside a recording's name: the run's recordings are open.
bool recordingsOpen(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.front() == '.' && name.ends_with(".part")) return true;
  }
  return false;
}

std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".part")) names.push_back(name);
  }
  return names;
}

// Runs the program with its standard output and error on pipes, out of reach of its file-size
// limit; standard error is collected.
Ended launch(const Launch& how) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  std::vector<std::string> words = {how.program.string()};
  words.insert(words.end(), how.arguments.begin(), how.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    if (::chdir(how.folder.c_str()) != 0) ::_exit(100);
    if (how.fileSizeLimit != 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG, as on a full disk
      rlimit limit{how.fileSizeLimit, how.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(101);
    }
    ::execv(argv[0], argv.data());
    ::_exit(102);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (how.closedStdout) {
    ::close(out[0]);
    out[0] = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  if (!how.signals.empty()) {
    while (!recordingsOpen(how.folder) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Into the run, not its start: the recordings hold something by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int number : how.signals) ::kill(child, number);
  }
  const auto signalled = std::chrono::steady_clock::now();
  Ended ended;
  std::vector<pollfd> streams = {{err[0], POLLIN, 0}};
  if (out[0] >= 0) streams.push_back({out[0], POLLIN, 0});
  for (int open = static_cast<int>(streams.size());
       open > 0 && std::chrono::steady_clock::now() < deadline;) {
    if (::poll(streams.data(), streams.size(), 100) <= 0) continue;
    for (pollfd& stream : streams) {
      if (stream.fd < 0 || stream.revents == 0) continue;
      char bytes[4096];
      ssize_t got = ::read(stream.fd, bytes, sizeof bytes);
      if (got > 0) {
        if (stream.fd == err[0]) ended.err.append(bytes, static_cast<std::size_t>(got));
        continue;
      }
      ::close(stream.fd);
      stream.fd = -1;
      --open;
    }
  }
  int raw = 0;
  while (::waitpid(child, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &raw, 0);
      ended.err += "\n(killed: still running 20 s on)";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (pollfd& stream : streams) {
    if (stream.fd >= 0) ::close(stream.fd);
  }
  ended.secondsAfterSignals =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  ended.exited = WIFEXITED(raw);
  if (ended.exited) ended.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) ended.signal = WTERMSIG(raw);
  return ended;
}

// Each recording read back whole, or what is wrong with it.
std::string frameLogProblem(const fs::path& path) {
  std::string text = slurp(path);
  if (text.empty()) return "empty";
  if (text.back() != '\n') return "ends within a line";
  static const std::regex line(
      "mode=[0-9a-f]{2} t=[0-9]+\\.[0-9]{3}|frame=[0-9]+ t=[0-9]+\\.[0-9]{3} pix=[0-9a-f]{8} "
      "dac=[0-9a-f]{8}");
  std::istringstream lines(text);
  for (std::string one; std::getline(lines, one);) {
    if (!std::regex_match(one, line)) return "a broken line: " + one;
  }
  return "";
}

std::string gifProblem(const fs::path& path) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) return "giflib cannot open it";
  // The whole file, up to its trailer.
  bool whole = DGifSlurp(gif) == GIF_OK;
  int images = gif->ImageCount;
  DGifCloseFile(gif, &code);
  if (!whole) return "giflib does not reach its trailer";
  return images > 0 ? "" : "no image";
}

std::string pngProblem(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return "libpng cannot open it";
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  bool read = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  if (!read) return "libpng cannot read it whole";
  return image.width == 320 && image.height == 200 ? "" : "not 320 x 200";
}

std::string videoStateProblem(const fs::path& path) {
  std::string text = slurp(path);
  if (!std::regex_search(text, std::regex("^mode=[0-9a-f]{2}\nmap-mask=")))
    return "no mode line first";
  if (text.back() != '\n' || text.find("\npage=8000 ") == std::string::npos) return "cut short";
  return "";
}

std::string wavProblem(const fs::path& path) {
  kit_testing::SoundFile sound = kit_testing::readSoundFile(path);
  if (!sound.read) return "libsndfile cannot open it";
  if (sound.frames <= 0) return "no samples in its header";
  if (static_cast<std::int64_t>(sound.samples.size()) != sound.frames)
    return "fewer samples than its header says";
  // The header's sizes are the file's: little but the header is left beside the samples.
  auto rest = static_cast<std::int64_t>(fs::file_size(path)) - sound.frames * 2;
  if (rest <= 0 || rest > 4096)
    return "its header does not tell its size: " + std::to_string(rest) + " bytes over";
  return "";
}

std::string registerLogProblem(const fs::path& path) {
  std::string text = slurp(path);
  if (text.empty() || text.back() != '\n') return "ends within a line";
  pc::OplLogReadResult log = pc::parseOplLog(text);
  if (!log.ok()) return log.error;
  return log.entries.empty() ? "no register writes" : "";
}

std::string webpProblem(const fs::path& path) {
  kit_testing::WebpRead webp = kit_testing::readWebp(kit_testing::bytesOf(path));
  if (!webp.ok) return "libwebp cannot read it whole";
  return webp.frameCount > 0 ? "" : "no image";
}

std::string webmProblem(const fs::path& path) {
  kit_testing::WebmRead webm = kit_testing::readWebm(kit_testing::bytesOf(path));
  if (!webm.ok) return "libwebm and libvpx cannot read it whole";
  return webm.cues > 0 ? "" : "no cues";
}

std::string vgmProblem(const fs::path& path) {
  std::vector<std::uint8_t> bytes = kit_testing::bytesOf(path);
  kit_testing::VgmFile vgm = kit_testing::readVgm(bytes);
  if (!vgm.error.empty()) return vgm.error;
  if (vgm.eofOffset != bytes.size() - 4) return "its header does not tell its size";
  return vgm.writes.empty() ? "no register writes" : "";
}

struct Recorder {
  std::string name;
  std::string option;  // the host option; its file is `file`, or "0.2:" + file for a snapshot
  std::string file;
  std::string (*problem)(const fs::path&);
};

std::vector<std::string> optionFor(const Recorder& r, const std::string& destination) {
  return {r.option, r.option == "--snapshot" ? "0.2:" + destination : destination};
}

struct Program {
  std::string name;
  std::string path;  // below the build folder
  std::vector<Recorder> recorders;
  std::vector<std::string> arguments;
};

const std::vector<Program>& programs() {
  static const std::vector<Program> list = {
      {"showplay",
       "showplay/showplay",
       {{"frame log", "--frame-log", "show.log", frameLogProblem},
        {"GIF", "--gif", "show.gif", gifProblem},
        {"snapshot", "--snapshot", "shot.png", pngProblem},
        {"video state", "--video-state", "state.txt", videoStateProblem}},
       {"-l", "title.lbm"}},  // a picture that stays until a key
      // Apart, since its encoder slows the run: the snapshot above is due 0.2 s in, which even a
      // loaded machine reaches before the signal comes.
      {"showplay",
       "showplay/showplay",
       {{"WebP", "--webp", "show.webp", webpProblem}, {"WebM", "--webm", "show.webm", webmProblem}},
       {"-l", "title.lbm"}},
      {"fmtune",
       "fmtune/fmtune",
       {{"WAV", "--wav", "song.wav", wavProblem},
        {"register log", "--opl-log", "song.log", registerLogProblem},
        {"VGM", "--vgm", "song.vgm", vgmProblem}},
       {"silent.mus", "empty.bnk"}},
  };
  return list;
}

enum class Fault { None, ClosedStdout, FullDevice, FileSizeLimit };

struct Row {
  std::string name;
  std::vector<int> signals;
  Fault fault = Fault::None;
};

class RecordingE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("recording_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    std::vector<std::uint8_t> picture = formats::buildIff(formats::IffPicture{
        .width = 16, .height = 2, .planes = 1, .pixels = {}, .colours = {}, .ranges = {}});
    input_["title.lbm"] = {picture.begin(), picture.end()};
    formats::EventWriter silence;
    silence.delay(0).longDelay(16667);
    formats::MusicFile song;
    song.ticksPerBeat = 1;
    song.baseTempo = 1;  // a tick a minute: a million seconds of silence
    song.events = silence.bytes();
    std::vector<std::uint8_t> music = formats::serializeMusic(song);
    input_["silent.mus"] = {music.begin(), music.end()};
    input_["empty.bnk"] = std::string("\x01\x00\x00\x00\x06\x00", 6);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A fresh folder with the inputs, which is drive C:.
  fs::path folder(const std::string& name) {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    for (const auto& [file, bytes] : input_) std::ofstream(dir / file, std::ios::binary) << bytes;
    return dir;
  }

  std::map<std::string, std::string> input_;
  fs::path root_;
};

TEST_F(RecordingE2e, EverySignalAndFaultLeavesEveryRecordingWholeOrAbsentWithItsStatus) {
  const std::vector<Row> rows = {
      {"SIGINT", {SIGINT}},
      {"SIGTERM", {SIGTERM}},
      {"SIGHUP", {SIGHUP}},
      {"a second signal", {SIGINT, SIGTERM}},
      {"standard output closed", {}, Fault::ClosedStdout},
      {"/dev/full", {}, Fault::FullDevice},
      {"file-size limit", {}, Fault::FileSizeLimit},
  };
  int run = 0;
  for (const Row& row : rows) {
    for (const Program& program : programs()) {
      // The recorder that meets the fault; a signal, or the size limit, meets them all at once.
      std::vector<int> faulty = {-1};
      if (row.fault == Fault::ClosedStdout || row.fault == Fault::FullDevice) {
        faulty.clear();
        for (std::size_t i = 0; i < program.recorders.size(); ++i)
          faulty.push_back(static_cast<int>(i));
      }
      for (int bad : faulty) {
        const std::string cell =
            row.name + " / " + program.name +
            (bad >= 0 ? " / " + program.recorders[static_cast<std::size_t>(bad)].name : "");
        SCOPED_TRACE(cell);
        fs::path dir = folder(std::to_string(run++));
        Launch how;
        how.program = kit_testing::builtProgram(program.path);
        how.folder = dir;
        how.signals = row.signals;
        how.closedStdout = row.fault == Fault::ClosedStdout;
        how.fileSizeLimit = row.fault == Fault::FileSizeLimit ? 10 : 0;
        // A signal must find the program running; a fault, let it end by itself.
        how.arguments = {"--headless", "--duration", row.signals.empty() ? "3" : "10000000",
                         "--drive", "C=" + dir.string()};
        for (std::size_t i = 0; i < program.recorders.size(); ++i) {
          const Recorder& r = program.recorders[i];
          std::string destination = r.file;
          if (static_cast<int>(i) == bad)
            destination = row.fault == Fault::FullDevice ? "/dev/full" : "-";
          for (const std::string& word : optionFor(r, destination)) how.arguments.push_back(word);
        }
        how.arguments.insert(how.arguments.end(), program.arguments.begin(),
                             program.arguments.end());

        Ended ended = launch(how);
        ASSERT_TRUE(ended.exited) << "killed by signal " << ended.signal << "\n" << ended.err;
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << "hidden files left beside";

        const Recorder* faultyRecorder =
            bad >= 0 ? &program.recorders[static_cast<std::size_t>(bad)] : nullptr;
        const bool wavToStream = faultyRecorder != nullptr && faultyRecorder->option == "--wav" &&
                                 row.fault == Fault::ClosedStdout;
        int status = 0;
        std::vector<std::string> messages;
        if (!row.signals.empty()) {
          status = 128 + row.signals.front();
        } else if (wavToStream) {
          status = 2;  // found before the run: a WAV cannot be streamed
          messages = {program.name +
                      ": cannot write standard output: a WAV file needs a seekable destination "
                      "(its header is "
                      "written last)"};
        } else if (row.fault == Fault::FileSizeLimit) {
          status = 3;
          for (const Recorder& r : program.recorders) {
            messages.push_back(program.name + ": cannot write " + r.file + ": File too large");
          }
        } else {
          status = 3;
          messages = {program.name + ": cannot write " +
                      (row.fault == Fault::FullDevice ? "/dev/full: No space left on device"
                                                      : "standard output: Broken pipe")};
        }
        EXPECT_EQ(ended.status, status) << ended.err;
        for (const std::string& message : messages) {
          EXPECT_NE(ended.err.find(message + "\n"), std::string::npos) << message << "\nin:\n"
                                                                       << ended.err;
        }
        if (messages.empty()) {
          EXPECT_EQ(ended.err.find("cannot write"), std::string::npos) << ended.err;
        }

        for (const Recorder& r : program.recorders) {
          fs::path file = dir / r.file;
          if (&r == faultyRecorder || row.fault == Fault::FileSizeLimit || wavToStream) {
            EXPECT_FALSE(fs::exists(file)) << r.name << ": nothing under its name";
            continue;
          }
          ASSERT_TRUE(fs::exists(file)) << r.name << "\n" << ended.err;
          EXPECT_EQ(r.problem(file), "") << r.name;
        }
      }
    }
  }
}

TEST_F(RecordingE2e, AFifoWithoutAReaderIsRefusedAndAFullOneDoesNotOutlastTheStop) {
  // A recorder beside the FIFO's, to a file: its hidden file tells that the run is under way.
  const std::map<std::string, std::vector<std::string>> beside = {
      {"showplay", {"--frame-log", "side.log", "--video-state", "side.txt"}},
      {"fmtune", {"--opl-log", "side.log", "--vgm", "side.vgm"}}};
  int run = 0;
  for (const Program& program : programs()) {
    for (const Recorder& r : program.recorders) {
      for (bool withReader : {false, true}) {
        SCOPED_TRACE(program.name + " / " + r.name +
                     (withReader ? " / full FIFO" : " / no reader"));
        fs::path dir = folder("fifo" + std::to_string(run++));
        ASSERT_EQ(::mkfifo((dir / r.file).c_str(), 0600), 0);
        Launch how;
        how.program = kit_testing::builtProgram(program.path);
        how.folder = dir;
        how.arguments = {"--headless", "--duration", "10000000", "--drive", "C=" + dir.string()};
        for (const std::string& word : optionFor(r, r.file)) how.arguments.push_back(word);
        const std::vector<std::string>& side = beside.at(program.name);
        auto other = side[0] == r.option ? side.begin() + 2 : side.begin();
        how.arguments.insert(how.arguments.end(), other, other + 2);
        how.arguments.insert(how.arguments.end(), program.arguments.begin(),
                             program.arguments.end());

        // The test's own end, open both ways, is a reader that never reads; it fills the FIFO
        // before the run.
        int held = -1;
        if (withReader) {
          held = ::open((dir / r.file).c_str(), O_RDWR | O_NONBLOCK);
          ASSERT_GE(held, 0);
          const std::vector<char> block(4096, 'x');
          while (::write(held, block.data(), block.size()) > 0) {
          }
        }
        const bool refusedAnyway = withReader && r.option == "--wav";  // a WAV needs to seek
        if (withReader && !refusedAnyway) how.signals = {SIGTERM};
        Ended ended = launch(how);
        if (held >= 0) ::close(held);

        ASSERT_TRUE(ended.exited) << "killed by signal " << ended.signal << "\n" << ended.err;
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << "hidden files left beside";
        if (!withReader || refusedAnyway) {
          EXPECT_EQ(ended.status, 2) << ended.err;
          const std::string reason = refusedAnyway ? "a WAV file needs a seekable destination"
                                                   : "no process reads the FIFO";
          EXPECT_NE(ended.err.find(program.name + ": cannot write " + r.file + ": " + reason),
                    std::string::npos)
              << ended.err;
          continue;
        }
        EXPECT_EQ(ended.status, 128 + SIGTERM) << ended.err;
        // The stop comes half a second after the signal; a wait for the reader must not hold it.
        EXPECT_LT(ended.secondsAfterSignals, 3.0) << ended.err;
        std::printf("%s %s to a full FIFO: ended %.2f s after SIGTERM\n", program.name.c_str(),
                    r.name.c_str(), ended.secondsAfterSignals);
      }
    }
  }
}

}  // namespace
