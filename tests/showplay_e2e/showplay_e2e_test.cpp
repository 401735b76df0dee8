// The showplay program in the headless host: exit statuses and the exact standard output and
// error of the usage screen, each fatal message and a normal end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/anim_writer.h"
#include "formats/iff_writer.h"
#include "formats/pcx_writer.h"
#include "host/options.h"
#include "showplay/control/play_list.h"
#include "tests/showplay_e2e/showplay_run.h"

namespace {

namespace fs = std::filesystem;

// Heads the usage screen and is also all that a normal end writes to standard error. The tests
// compare it character by character, so a change of wording in the program has to be made here
// too.
const char* const kBanner =
    "showplay - plays a show of animations and pictures\n"
    "Part of the presentation kit.\n"
    "\n";

// The text is matched whole, including the blanks and tabs. Neighbouring literals join without a
// break, so a line ends only where a \n stands. The same screen is expected on standard output
// after --help and on standard error when no arguments are given.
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
         "Host options come before all of these; showplay --help lists them. A file whose name\n"
         "begins with -- needs -- before it (showplay -- --s.anm).\n"
         "Exit status: 0 after the show or this screen; 1 for any failure (a file missing or\n"
         "damaged, a command-line or script error); 2 for a bad host option; 3 when a recording\n"
         "failed; 128 + N when signal N stopped the run.\n";
}

using kit_testing::quoted;
using kit_testing::slurp;

// A picture for shows whose pictures only have to be there.
std::string smallPicture() {
  std::vector<std::uint8_t> bytes = formats::buildIff(formats::IffPicture{
      .width = 16, .height = 2, .planes = 1, .pixels = {}, .colours = {}, .ranges = {}});
  // Building the string from the two iterators keeps zero bytes, which a conversion from a C
  // string would end at.
  return {bytes.begin(), bytes.end()};
}

class ShowplayProgram : public kit_testing::ShowplayRun {
 protected:
  void writeDamagedFiles();
};

TEST_F(ShowplayProgram, HelpListsTheHostOptionsThenTheUsageScreenAllOnStandardOutput) {
  Result r = run({"--help"}, {});
  EXPECT_EQ(r.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // output begins with these lines.
  EXPECT_EQ(r.out.rfind("Usage: showplay [HOST OPTIONS] [--] [OPTIONS] FILE... [@SCRIPT]...\n"
                        "Plays a show of animations and pictures.\n\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("  --headless"), std::string::npos);
  // The usage screen, then where the messages go and the exit statuses.
  const std::size_t usage = r.out.find(usageScreen());
  // This has to stop the test on failure, because the next lines use the position found to compute
  // another one.
  ASSERT_NE(usage, std::string::npos) << r.out;
  // Eleven is the length of the expected piece: two line ends and the nine characters between
  // them. The check proves that nothing stands between the usage screen and the messages section.
  EXPECT_EQ(r.out.substr(usage + usageScreen().size(), 11), "\nMessages:\n") << r.out;
  EXPECT_NE(r.out.find("\nExit status:\n  0      after the show", usage), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// Files for the endings below, each damaged in one way.
void ShowplayProgram::writeDamagedFiles() {
  // Names here carry no folder, unlike those given to writeFile below; the endings find these
  // files in c:\show.
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    writeBytes(name, bytes);
  };
  formats::AnimContent two;
  two.frames.resize(2);
  two.frames[1][5] = 3;
  std::vector<std::uint8_t> cut = formats::buildAnim(two);
  // Only the tail is lost: the header and tables still describe the complete file.
  cut.resize(cut.size() - 10);
  write("cut.anm", cut);
  // layoutAnim gives the parts before they become bytes. One field can then be falsified while the
  // rest stays consistent, so the run fails for the intended reason alone. Each variant starts
  // from a fresh layout.
  formats::AnimImage counts = formats::layoutAnim(two).image;
  counts.header.frameCount = 1000;
  write("counts.anm", formats::serializeAnim(counts));
  formats::AnimImage range = formats::layoutAnim(two).image;
  range.pageTable[0].recordCount = 3;
  write("range.anm", formats::serializeAnim(range));
  // A sound first frame leads each of the next three files, so playback gets as far as the second
  // record before it fails.
  const formats::Record full = formats::fullFrameRecord(two.frames[0]);
  // One byte short of the 64,000 pixels of a full 320 x 200 frame. The first argument of
  // frameRecord is the delta type: 0 is accepted here, while the 2 used for delta.anm is unknown
  // to the player.
  write("short.anm", formats::buildAnim(
                         {}, {{full, formats::frameRecord(0, std::vector<std::uint8_t>(63999))}}));
  // The expected message can be traced to this record: 'X' is 58 in hexadecimal and gives id:58,
  // its seven values give recN:7, and the first, third and fifth of them give "58 1 80".
  write("badb.anm", formats::buildAnim({}, {{full, formats::Record{'X', 0, 1, 0, 0x80, 0, 0}}}));
  write("delta.anm",
        formats::buildAnim({},
                           {{full, formats::frameRecord(2, std::vector<std::uint8_t>{1, 2, 3})}}));

  // The sound picture from which each damaged IFF file is laid out anew. It is also written
  // unchanged as good.lbm, which several endings and the overlong script name.
  formats::IffPicture good;
  good.width = 16;
  good.height = 2;
  good.planes = 1;
  formats::IffImage anim = formats::layoutIff(good);
  anim.formType = formats::chunkId("ANIM");
  write("anim.lbm", formats::serializeIff(anim));
  formats::IffImage zkan = formats::layoutIff(good);
  // The chunk goes in front of the others so that the reader meets it before it has a complete
  // picture.
  zkan.chunks.insert(zkan.chunks.begin(),
                     formats::IffChunk{formats::chunkId("ZKAN"), {}, {}, true});
  write("zkan.lbm", formats::serializeIff(zkan));
  formats::IffImage shortHeader = formats::layoutIff(good);
  // A BMHD chunk has 20 bytes, so the last eight are gone.
  shortHeader.chunk("BMHD").data.resize(12);
  write("short.bbm", formats::serializeIff(shortHeader));
  write("text.pcc", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  write("good.lbm", formats::buildIff(good));

  formats::PcxPicture pcx;
  pcx.width = 16;
  pcx.height = 2;
  std::vector<std::uint8_t> header = formats::buildPcx(pcx);
  // A PCX header takes 128 bytes; 40 of them are too few to read one.
  header.resize(40);
  write("short.pcx", header);
  // At 200 bytes this is longer than a PCX header, so it is refused for its contents and not for
  // its length, which is the case of short.pcx.
  write("text.pcx", std::vector<std::uint8_t>(200, 'x'));
  formats::PcxPicture deep = pcx;
  deep.planes = 3;  // 24 bits
  write("deep.pcx", formats::buildPcx(deep));
  formats::PcxPicture noPalette = pcx;
  noPalette.version = 3;  // 8 bits without a 256-colour palette
  write("nopal.pcx", formats::buildPcx(noPalette));
  formats::PcxPicture planar = pcx;
  planar.bitsPerPixel = 1;
  planar.planes = 4;
  // 32 pixels are the whole 16 x 2 picture. Colour 9 is binary 1001, so it sets bits in the first
  // and last of the four planes.
  planar.pixels.assign(32, 9);
  formats::PcxImage ends = formats::layoutPcx(planar);
  ends.data.resize(ends.data.size() / 2);  // the image data ends early: zeros, no error
  write("ends.pcx", formats::serializePcx(ends));

  // Both scripts end a line with an option that lacks its number. In the second the faulty line
  // comes after a good one, which shows that the report counts lines and quotes the right one.
  writeFile("show/bad.txt", "a.anm r\n");
  writeFile("show/second.txt", "a.anm\nb.anm t\n");
  // Holds a raw escape and a bell character. The report must show them as ^[ and ^G, two columns
  // each, so the 18 characters of the line take 20 columns and the caret stands in column 21, just
  // past the end.
  writeFile("show/escape.txt", "x.anm \x1b]0;owned\x07 r\n");
}

// Every way showplay ends: the exact standard output and error, and the exit status (0 for the
// show and the usage screen, 1 for every failure, 2 for the host's own refusal).
TEST_F(ShowplayProgram, EachEndingItsOutputAndStatus) {
  // Writing this file makes the folder pics exist. A missing picture in it is then reported as a
  // file not found, while a name in the folder nowhere, which does not exist, is an invalid path.
  writeFile("show/pics/keep.txt", "");
  writeDamagedFiles();
  std::string longScript;
  // The <= is deliberate: it writes maxPlayEntries + 1 lines, the smallest script that goes over
  // the limit.
  for (std::size_t i = 0; i <= showplay::maxPlayEntries; ++i) longScript += "good.lbm\n";
  writeFile("show/long.txt", longScript);
  // Built from the host's own table of names, so a new host option needs no change in this test.
  std::string hostList = "Host options:";
  for (std::string_view name : host::hostOptionNames) hostList += " " + std::string(name);
  // One run and everything it must produce. Both streams are compared whole, so an empty string
  // demands silence there. Failures over files, memory and the adapter are expected on standard
  // output; command-line and script errors, the usage screen and the banner on standard error.
  struct Case {
    const char* name;
    std::vector<std::string> hostOptions;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
  };
  // In file messages the path appears with its drive and folder in lower case. Control characters
  // are made visible: 0x1B prints as ^[ and 0x9B as \x9B. An invalid path is repeated as typed.
  // Frames are numbered from 1 in the BadB line, so the broken second record is frame:2.
  const std::vector<Case> cases = {
      {"usage", {}, {}, "", usageScreen(), 0},
      {"a picture shown", {}, {"-t", "1", "good.lbm"}, "", kBanner, 0},
      {"adapter",
       {"--adapter", "ega"},
       {"a.anm"},
       "Anim player requires VGA or MCGA color graphics\n",
       "",
       1},
      {"one page buffer", {"--dos-memory", "100"}, {"a.anm"}, "Out of Memory\n", "", 1},
      {"no memory at all", {"--dos-memory", "0"}, {"a.anm"}, "Out of Memory\n", "", 1},
      {"a play list one entry past its limit", {}, {"@long.txt"}, "Out of Memory\n", "", 1},
      {"missing animation",
       {},
       {"missing.anm"},
       "Can't find file \"c:\\show\\missing.anm\"\n",
       "",
       1},
      {"missing picture in a folder",
       {},
       {"pics\\one.pcx"},
       "Can't find file \"c:\\show\\pics\\one.pcx\"\n",
       "",
       1},
      {"a dollar is part of the name",
       {},
       {"a$b.lbm"},
       "Can't find file \"c:\\show\\a$b.lbm\"\n",
       "",
       1},
      {"control characters in a name",
       {},
       {"\x1b[2J\x9b.lbm"},
       "Can't find file \"c:\\show\\^[[2J\\x9B.lbm\"\n",
       "",
       1},
      {"a name of two dashes after --",
       {"--"},
       {"--s.anm"},
       "Can't find file \"c:\\show\\--s.anm\"\n",
       "",
       1},
      {"invalid path", {}, {"nowhere\\x.anm"}, "invalid path: nowhere\\x.anm\n", "", 1},
      {"invalid drive", {}, {"q:x.anm"}, "invalid path: q:x.anm\n", "", 1},
      {"animbrush", {}, {"brush.abm"}, "Player doesn't support Animbrush format.\n", "", 1},
      {"script missing", {}, {"@none\x07.txt"}, "Can't open script file: none^G.txt\n", "", 1},
      {"rate",
       {},
       {"r", "x.anm"},
       "",
       "*** Error: the rate option needs a number of frames per second\n",
       1},
      {"time", {}, {"a.anm", "t"}, "", "*** Error: the time option needs a number of seconds\n", 1},
      {"loop",
       {},
       {"a.anm", "l"},
       "",
       "*** Error: the loop option needs a file name after it\n",
       1},
      {"no file", {}, {"s", "2"}, "", "*** Error: no file name for the options\n", 1},
      {"script report on line 1",
       {},
       {"@bad.txt"},
       "",
       "*** bad.txt(1): Error: the rate option needs a number of frames per second\n"
       "a.anm r\n"
       "       ^\n",
       1},
      {"script report on line 2",
       {},
       {"@second.txt"},
       "",
       "*** second.txt(2): Error: the time option needs a number of seconds\n"
       "b.anm t\n"
       "       ^\n",
       1},
      {"escape sequences in a script line",
       {},
       {"@escape.txt"},
       "",
       "*** escape.txt(1): Error: the rate option needs a number of frames per second\n"
       "x.anm ^[]0;owned^G r\n"
       "                    ^\n",
       1},
      {"animation cut short", {}, {"cut.anm"}, "Invalid anim file \"c:\\show\\cut.anm\"\n", "", 1},
      {"more frames than records",
       {},
       {"counts.anm"},
       "Invalid anim file \"c:\\show\\counts.anm\"\n",
       "",
       1},
      {"a row past its records",
       {},
       {"range.anm"},
       "Invalid anim file \"c:\\show\\range.anm\"\n",
       "",
       1},
      {"a full frame cut short",
       {},
       {"short.anm"},
       "Invalid anim file \"c:\\show\\short.anm\"\n",
       "",
       1},
      {"unknown delta type",
       {},
       {"delta.anm"},
       "Unrecognized delta type in file \"c:\\show\\delta.anm\"\n",
       "",
       1},
      {"a record without its mark",
       {},
       {"badb.anm"},
       "BadB frame:2 id:58 exN:2 recN:7 bodyN:64002, addrs:fa10 e, rec data:58 1 80\n",
       "",
       1},
      {"IFF animation form", {}, {"anim.lbm"}, "Bad IFF Form \"c:\\show\\anim.lbm\"\n", "", 1},
      {"IFF animation chunk",
       {},
       {"zkan.lbm"},
       "can't read iff anim format \"c:\\show\\zkan.lbm\"\n",
       "",
       1},
      {"IFF header cut", {}, {"short.bbm"}, "Short IFF chunk \"c:\\show\\short.bbm\"\n", "", 1},
      {"not IFF", {}, {"text.pcc"}, "Not an IFF file \"c:\\show\\text.pcc\"\n", "", 1},
      // Two page buffers and nothing over: none is lent, and the reader finds no memory.
      {"IFF without memory",
       {"--dos-memory", "128"},
       {"good.lbm"},
       "Internal error while reading \"c:\\show\\good.lbm\"\n",
       "",
       1},
      {"PCX header cut", {}, {"short.pcx"}, "Short PCX file \"c:\\show\\short.pcx\"\n", "", 1},
      {"not PCX", {}, {"text.pcx"}, "Not a PCX file \"c:\\show\\text.pcx\"\n", "", 1},
      {"PCX of 24 bits",
       {},
       {"deep.pcx"},
       "Unsupported PCX format \"c:\\show\\deep.pcx\"\n",
       "",
       1},
      {"PCX without its palette",
       {},
       {"nopal.pcx"},
       "No PCX palette \"c:\\show\\nopal.pcx\"\n",
       "",
       1},
      {"PCX data ending early", {}, {"-t", "1", "ends.pcx"}, "", kBanner, 0},
      {"missing PCX", {}, {"none.pcx"}, "Can't find file \"c:\\show\\none.pcx\"\n", "", 1},
      {"a mistyped host option",
       {"--duraton", "3"},
       {"a.anm"},
       "",
       "showplay: unknown host option '--duraton'\n" + hostList +
           "\nA program argument that begins with -- goes after \"--\".\n"
           "Try 'showplay --help'.\n",
       2},
  };
  // The checks carry on after a failure, so one run of the test reports every wrong row by its
  // name.
  for (const Case& c : cases) {
    Result r = run(c.hostOptions, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.name;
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
  // Three normal ends: the list played through, Esc long before the 30 seconds are up, and a
  // forward key in a show of a single pass. The memory size matters in the first: 128 makes the
  // picture reader fail in the table of endings, and 140 leaves 12 more.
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

// Ctrl-C in the terminal ends the show as Esc does: through its own clean-up, with the banner;
// the run's status then tells that a signal ended it (128 + 2).
TEST_F(ShowplayProgram, InterruptSignalEndsTheShowLikeEsc) {
  writeFile("show/title.lbm", smallPicture());
  std::string out = (root_ / "out.txt").string();
  std::string err = (root_ / "err.txt").string();
  std::string drive = "C=" + root_.string();
  // The run helper returns a finished result, so it cannot be used to send a signal in the middle
  // of a run. The test starts the program itself and keeps the process number.
  pid_t child = ::fork();
  // A failed fork returns -1, and a signal sent to process -1 would go to every process the user
  // may signal, so the test must stop here.
  ASSERT_GE(child, 0);
  // The child may leave this block only by becoming showplay or through _exit. Otherwise it would
  // go on as a second copy of the test program. _exit also skips the buffers and exit handlers
  // inherited from the parent. The statuses 100 to 102 tell which step failed.
  if (child == 0) {
    if (::chdir((root_ / "show").c_str()) != 0) ::_exit(100);
    // The redirected streams stay in force across execl, so the program's output lands in the two
    // files that are read at the end.
    std::FILE* o = std::freopen(out.c_str(), "w", stdout);
    std::FILE* e = std::freopen(err.c_str(), "w", stderr);
    if (o == nullptr || e == nullptr) ::_exit(101);
    // A picture that stays until a key, and a run long enough to be interrupted.
    ::execl(binary_.c_str(), "showplay", "--headless", "--duration", "10000000", "--drive",
            drive.c_str(), "-l", "title.lbm", static_cast<char*>(nullptr));
    ::_exit(102);
  }
  ::usleep(300 * 1000);
  int raw = 0;
  // With WNOHANG, 0 means that the child exists and has not ended. A child that had already
  // stopped, for instance with one of the statuses above, fails the test here instead of being
  // signalled.
  ASSERT_EQ(::waitpid(child, &raw, WNOHANG), 0) << "still running when the signal comes";
  ::kill(child, SIGINT);
  pid_t done = 0;
  // Up to 500 looks with 10 ms between them give the 5 seconds named in the failure message, and
  // the loop ends as soon as the child is collected.
  for (int i = 0; i < 500 && done == 0; ++i) {
    done = ::waitpid(child, &raw, WNOHANG);
    if (done == 0) ::usleep(10 * 1000);
  }
  // The child is killed and collected before FAIL, which leaves the test at once; the program
  // would otherwise keep running, given its very long duration.
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &raw, 0);
    FAIL() << "showplay did not end within 5 s of the signal";
  }
  // The exit status has a meaning only for a process that exited by itself, so this must hold
  // before the next line reads it. SIGINT is 2, which makes the expected status 130.
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by the signal itself, not through its own clean-up";
  EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGINT);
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
    // The time is matched by %*s, which stores nothing and is not counted, so a complete line
    // gives 2. Lines of another form are passed over.
    if (std::sscanf(line.c_str(), "frame=%ld t=%*s pix=%x", &retrace, &pix) == 2)
      frames.emplace_back(retrace, pix);
  }
  return frames;
}

TEST_F(ShowplayProgram, AnAnimationPlaysItsFramesAtItsRate) {
  formats::AnimContent anim;
  anim.frames.resize(5);
  // Each frame is blank but for a band of 6400 pixels, 20 rows, at a place and in a colour of its
  // own. Frame 2, for example, has colour 3 from pixel 12800 on. The five checksums therefore
  // differ and identify the frames in the log.
  for (std::size_t i = 0; i < 5; ++i)
    std::fill_n(anim.frames[i].begin() + static_cast<long>(i) * 6400, 6400, 1 + i);
  // No rate option is given below, so the rate stored in the file is the one under test.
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
    // Only the frame due next counts, so repeated lines and other screens are ignored. After the
    // fifth match next is 5 and 5 % 5 asks for frame 0 again, the start of the second pass. A
    // skipped frame leaves the list short of ten.
    if (pix == host::crc32Of(anim.frames[next % 5])) {
      shownAt.push_back(retrace);
      ++next;
    }
  }
  // Checked before the gaps, as a shorter list would compare the wrong frames. The log is printed
  // on failure. The spacing of six agrees with the frame timer's table for rate 10, and it must
  // hold across the join between the passes too.
  ASSERT_EQ(shownAt.size(), 10u) << slurp(root_ / "frames.log");
  // At 10 frames a second the frames are six video frames apart, from the first on.
  for (std::size_t i = 1; i < shownAt.size(); ++i) EXPECT_EQ(shownAt[i] - shownAt[i - 1], 6) << i;
}

}  // namespace

namespace {

// Space pauses an animation (its frame timer stops, so nothing changes on screen) until Space
// again resumes it.
TEST_F(ShowplayProgram, SpacePausesAnAnimationAndSpaceResumesIt) {
  formats::AnimContent anim;
  anim.frames.resize(5);
  // Every frame differs from the one before it, so each step of the animation changes the screen.
  for (std::size_t i = 0; i < 5; ++i)
    std::fill_n(anim.frames[i].begin() + static_cast<long>(i) * 6400, 6400, 1 + i);
  anim.rate = 10;
  std::vector<std::uint8_t> bytes = formats::buildAnim(anim);
  writeFile("show/five.anm", std::string(bytes.begin(), bytes.end()));
  // Without a count, -l repeats the file until a key ends it, so the animation cannot run out
  // before Esc at 5 seconds. The key times are in seconds, those in the log in milliseconds.
  Result r =
      run({"--frame-log", (root_ / "frames.log").string(), "--keys", "1:Space,3:Space,5:Esc"},
          {"-l", "five.anm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner);
  std::vector<double> changes;
  std::istringstream lines(slurp(root_ / "frames.log"));
  for (std::string line; std::getline(lines, line);) {
    double ms = 0;
    // Only the time is stored, so a matching line gives 1.
    if (std::sscanf(line.c_str(), "frame=%*d t=%lf", &ms) == 1) changes.push_back(ms);
  }
  auto within = [&](double from, double to) {
    return std::count_if(changes.begin(), changes.end(),
                         [&](double t) { return t > from && t < to; });
  };
  // At six video frames a step, about 86 ms, the 700 ms here have room for about eight changes;
  // more than three is asked. The window opens at 300 to leave out the start.
  EXPECT_GT(within(300, 1000), 3) << "playing";
  // The 100 ms after each Space are left out, so a step already under way at the key does not
  // count. Between them not a single change is allowed.
  EXPECT_EQ(within(1100, 3000), 0) << "paused";
  // The 1900 ms have room for about 22 steps, so more than ten shows steady playing and not just
  // one late frame.
  EXPECT_GT(within(3100, 5000), 10) << "playing again";
}

}  // namespace
