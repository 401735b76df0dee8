// The showplay program in the headless host: exit statuses and the exact standard output and
// error of the usage screen, each fatal message and a normal end.
#include <gtest/gtest.h>

#include "tests/showplay_e2e/showplay_run.h"

#include "formats/anim_writer.h"
#include "formats/iff_writer.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kBanner =
    "showplay - plays a show of animations and pictures\n"
    "Part of the presentation kit.\n"
    "\n";

std::string usageScreen() {
  return std::string(kBanner) +
         "usage: showplay [options] file... [@script]...\n"
         "Options stand before the file they set; a script file (@name) holds the same words.\n"
         "\n"
         "   -repeat [count] \t (-s) play the whole show count times (no count: without end)\n"
         "   -loop [count] \t (-l) play the next file count times (no count: until a key or its "
         "time)\n"
         "   -rate frames \t (-r) frames per second for the next animation\n"
         "   -time seconds \t (-t) seconds the next file stays on the screen\n"
         "   -wait        \t (-w) wait for a key or click after the file named last\n"
         "   -preload        \t (-p) read all the pages it can before the next animation starts\n"
         "   -defaulttime secs \t (-dt) seconds for pictures that give no time\n"
         "   -defaultrate frames \t (-dr) frames per second for animations that give no rate\n"
         "   -nocycle        \t (-co) next file: no cycling, no black palette first, no preload "
         "(as -noblank)\n"
         "   -noblank        \t (-nb) next file: no black palette first, no cycling, no preload "
         "(as -nocycle)\n"
         "Names without an extension are animations (.ANM); .LBM .BBM .PCC .PCX are pictures.\n"
         "During the show: Esc ends, Space pauses, Home restarts the file, Up or Left (left "
         "button)\n"
         "go back, Ctrl-Home goes to the first file, other keys (right button) go forward.\n"
         "Host options come before all of these; showplay --help lists them.\n";
}

using kit_testing::quoted;
using kit_testing::slurp;

// A picture for shows whose pictures only have to be there.
std::string smallPicture() {
  std::vector<std::uint8_t> bytes = formats::buildIff(formats::IffPicture{.width = 16, .height = 2, .planes = 1, .pixels = {}, .colours = {}, .ranges = {}});
  return {bytes.begin(), bytes.end()};
}

class ShowplayProgram : public kit_testing::ShowplayRun {};

TEST_F(ShowplayProgram, WithoutArgumentsItShowsTheUsageScreen) {
  Result r = run({}, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, usageScreen());
}

TEST_F(ShowplayProgram, HelpListsTheHostOptionsThenTheUsageScreenAllOnStandardOutput) {
  Result r = run({"--help"}, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: showplay [HOST OPTIONS] [--] [OPTIONS] FILE... [@SCRIPT]...\n"
                        "Plays a show of animations and pictures.\n\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("  --headless"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - usageScreen().size()), usageScreen());
  EXPECT_EQ(r.err, "");
}

TEST_F(ShowplayProgram, EachFatalMessageOnItsStream) {
  writeFile("show/pics/keep.txt", "");
  writeFile("show/bad.txt", "a.anm r\n");
  struct Case {
    const char* name;
    std::vector<std::string> hostOptions;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"adapter",
       {"--adapter", "ega"},
       {"a.anm"},
       "Anim player requires VGA or MCGA color graphics\n",
       ""},
      {"one page buffer", {"--dos-memory", "100"}, {"a.anm"}, "Out of Memory\n", ""},
      {"no memory at all", {"--dos-memory", "0"}, {"a.anm"}, "Out of Memory\n", ""},
      {"missing animation", {}, {"missing.anm"}, "Can't find file \"c:\\show\\missing.anm\"\n", ""},
      {"missing picture in a folder",
       {},
       {"pics\\one.pcx"},
       "Can't find file \"c:\\show\\pics\\one.pcx\"\n",
       ""},
      {"a dollar ends a piece", {}, {"a$b.lbm"}, "Can't find file \"c:\\show\\a.lbm\"\n", ""},
      {"invalid path", {}, {"nowhere\\x.anm"}, "invalid path: nowhere\\x.anm\n", ""},
      {"invalid drive", {}, {"q:x.anm"}, "invalid path: q:x.anm\n", ""},
      {"animbrush", {}, {"brush.abm"}, "Player doesn't support Animbrush format.\n", ""},
      {"script missing", {}, {"@none.txt"}, "Can't open script file: none.txt\n", ""},
      {"rate",
       {},
       {"r", "x.anm"},
       "",
       "*** Error: the rate option needs a number of frames per second\n"},
      {"time", {}, {"a.anm", "t"}, "", "*** Error: the time option needs a number of seconds\n"},
      {"loop", {}, {"a.anm", "l"}, "", "*** Error: the loop option needs a file name after it\n"},
      {"no file", {}, {"s", "2"}, "", "*** Error: no file name for the options\n"},
      {"script report",
       {},
       {"@bad.txt"},
       "",
       "*** bad.txt(0): Error: the rate option needs a number of frames per second\n"
       "a.anm r\n"
       "       ^\n"},
  };
  for (const Case& c : cases) {
    Result r = run(c.hostOptions, c.arguments);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST_F(ShowplayProgram, AShowEndsWithTheBanner) {
  writeFile("show/title.lbm", smallPicture());
  formats::AnimContent anim;
  anim.frames.resize(3);
  anim.frames[1][100] = 7;
  anim.frames[2][200] = 9;
  std::vector<std::uint8_t> bytes = formats::buildAnim(anim);
  writeFile("show/intro.anm", std::string(bytes.begin(), bytes.end()));
  struct Case {
    const char* name;
    std::vector<std::string> hostOptions;
    std::vector<std::string> arguments;
  };
  const std::vector<Case> cases = {
      // Two page buffers, and a little over for the picture reader's own blocks.
      {"its passes ran out", {"--dos-memory", "140"}, {"-t", "1", "title.lbm", "intro.anm"}},
      {"Esc", {"--keys", "0.5:Esc"}, {"-t", "30", "title.lbm"}},
      {"no mouse, a key and the time",
       {"--no-mouse", "--keys", "0.5:Right"},
       {"-s", "1", "-t", "1", "title.lbm"}},
  };
  for (const Case& c : cases) {
    Result r = run(c.hostOptions, c.arguments);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, kBanner) << c.name;
  }
}

}  // namespace

namespace {

// Ctrl-C in the terminal ends the show as Esc does: through its own clean-up, with the banner.
TEST_F(ShowplayProgram, InterruptSignalEndsTheShowLikeEsc) {
  writeFile("show/title.lbm", smallPicture());
  std::string out = (root_ / "out.txt").string();
  std::string err = (root_ / "err.txt").string();
  std::string drive = "C=" + root_.string();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir((root_ / "show").c_str()) != 0) ::_exit(100);
    std::FILE* o = std::freopen(out.c_str(), "w", stdout);
    std::FILE* e = std::freopen(err.c_str(), "w", stderr);
    if (o == nullptr || e == nullptr) ::_exit(101);
    // A picture that stays until a key, and a run long enough to be interrupted.
    ::execl(binary_.c_str(), "showplay", "--headless", "--duration", "10000000", "--drive", drive.c_str(),
            "-l", "title.lbm", static_cast<char*>(nullptr));
    ::_exit(102);
  }
  ::usleep(300 * 1000);
  int raw = 0;
  ASSERT_EQ(::waitpid(child, &raw, WNOHANG), 0) << "still running when the signal comes";
  ::kill(child, SIGINT);
  pid_t done = 0;
  for (int i = 0; i < 500 && done == 0; ++i) {
    done = ::waitpid(child, &raw, WNOHANG);
    if (done == 0) ::usleep(10 * 1000);
  }
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &raw, 0);
    FAIL() << "showplay did not end within 5 s of the signal";
  }
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by the signal itself, not through its own clean-up";
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(slurp(out), "");
  EXPECT_EQ(slurp(err), kBanner);
}

}  // namespace

#include "host/image.h"

namespace {

// The frame log of a run: the retrace number and the pixel CRC of each line.
std::vector<std::pair<long, std::uint32_t>> framesOf(const std::string& log) {
  std::vector<std::pair<long, std::uint32_t>> frames;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    long retrace = 0;
    unsigned pix = 0;
    if (std::sscanf(line.c_str(), "frame=%ld t=%*s pix=%x", &retrace, &pix) == 2) frames.emplace_back(retrace, pix);
  }
  return frames;
}

TEST_F(ShowplayProgram, AnAnimationPlaysItsFramesAtItsRate) {
  formats::AnimContent anim;
  anim.frames.resize(5);
  for (std::size_t i = 0; i < 5; ++i) std::fill_n(anim.frames[i].begin() + static_cast<long>(i) * 6400, 6400, 1 + i);
  anim.rate = 10;
  formats::setColour(anim.palette, 1, 255, 255, 255);
  std::vector<std::uint8_t> bytes = formats::buildAnim(anim);
  writeFile("show/five.anm", std::string(bytes.begin(), bytes.end()));
  Result r = run({"--frame-log", (root_ / "frames.log").string()}, {"-l", "2", "five.anm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner);
  auto frames = framesOf(slurp(root_ / "frames.log"));
  // Each frame's first appearance, in order, twice over.
  std::vector<long> shownAt;
  std::size_t next = 0;
  for (const auto& [retrace, pix] : frames) {
    if (pix == host::crc32Of(anim.frames[next % 5])) {
      shownAt.push_back(retrace);
      ++next;
    }
  }
  ASSERT_EQ(shownAt.size(), 10u) << slurp(root_ / "frames.log");
  // At 10 frames a second the frames are six video frames apart. (The first frame shows two
  // retraces late: drawing it waits for one retrace to black the palette out and for the next
  // to load the animation's colours.)
  for (std::size_t i = 2; i < shownAt.size(); ++i) EXPECT_EQ(shownAt[i] - shownAt[i - 1], 6) << i;
}

}  // namespace

namespace {

// Space pauses an animation (its frame timer stops, so nothing changes on screen) until Space
// again resumes it.
TEST_F(ShowplayProgram, SpacePausesAnAnimationAndSpaceResumesIt) {
  formats::AnimContent anim;
  anim.frames.resize(5);
  for (std::size_t i = 0; i < 5; ++i) std::fill_n(anim.frames[i].begin() + static_cast<long>(i) * 6400, 6400, 1 + i);
  anim.rate = 10;
  std::vector<std::uint8_t> bytes = formats::buildAnim(anim);
  writeFile("show/five.anm", std::string(bytes.begin(), bytes.end()));
  Result r = run({"--frame-log", (root_ / "frames.log").string(), "--keys", "1:Space,3:Space,5:Esc"},
                 {"-l", "five.anm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner);
  std::vector<double> changes;
  std::istringstream lines(slurp(root_ / "frames.log"));
  for (std::string line; std::getline(lines, line);) {
    double ms = 0;
    if (std::sscanf(line.c_str(), "frame=%*d t=%lf", &ms) == 1) changes.push_back(ms);
  }
  auto within = [&](double from, double to) {
    return std::count_if(changes.begin(), changes.end(), [&](double t) { return t > from && t < to; });
  };
  EXPECT_GT(within(300, 1000), 3) << "playing";
  EXPECT_EQ(within(1100, 3000), 0) << "paused";
  EXPECT_GT(within(3100, 5000), 10) << "playing again";
}

}  // namespace
