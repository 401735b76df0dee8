// showinfo's verdict on a file against the verdict of the program that reads it, both run as a
// user runs them on the same files: showinfo reports a problem (and exits with status 1)
// exactly when the program fails or complains.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/anim_writer.h"
#include "formats/bank_writer.h"
#include "formats/file_output.h"
#include "formats/iff_writer.h"
#include "formats/music_writer.h"
#include "formats/page_writer.h"
#include "tests/support/headless_run.h"

namespace {

namespace fs = std::filesystem;
using kit_testing::quoted;
using kit_testing::RunResult;

// The standard fixes the output of mt19937 for a given seed, so a seed and a count name the same
// bytes on every run. The cast keeps the low eight bits of each number drawn.
std::vector<std::uint8_t> randomBytes(unsigned seed, std::size_t count) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// The start of a program of this machine: this test's own.
std::vector<std::uint8_t> elfStart(std::size_t count) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::vector<std::uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // gcount() is what the last read delivered, so a file shorter than `count` gives a shorter
  // vector instead of one padded with zeros, and a file that did not open gives an empty one.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The IFF variant of a 3D package: "FOR4", a size, "CIMG", then chunks of its own.
std::vector<std::uint8_t> for4File() {
  std::vector<std::uint8_t> bytes = {'F', 'O', 'R', '4', 0, 0, 0, 0x40, 'C', 'I', 'M', 'G'};
  const std::vector<std::uint8_t> rest = randomBytes(4, 64);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

formats::AnimContent fiveFrames() {
  formats::AnimContent anim;
  anim.frames.resize(5);
  for (std::size_t i = 0; i < anim.frames.size(); ++i) {
    // Frame i has bytes i * 320 to i * 320 + 319 set to i + 1: frame 0 fills 0 to 319 with 1,
    // frame 4 fills 1280 to 1599 with 5. No two frames are alike, so each step of the animation
    // has a change to store.
    std::fill_n(anim.frames[i].begin() + static_cast<std::ptrdiff_t>(i * 320), 320,
                static_cast<std::uint8_t>(i + 1));
  }
  anim.rate = 35;
  return anim;
}

// Five frames whose fourth record is said to run far past the data its page holds.
std::vector<std::uint8_t> damagedAnimation() {
  formats::AnimImage image = formats::layoutAnim(fiveFrames()).image;
  // Index 3 is the fourth record. Only its stated size changes, between layout and serializing;
  // the page's data stays as it was laid out.
  image.pages[0].recordSizes[3] = 60000;
  return formats::serializeAnim(image);
}

// Five frames and a wrap delta that is said to run far past its page's data: only a show of
// two passes or more draws it.
std::vector<std::uint8_t> damagedWrapDelta() {
  formats::AnimContent anim = fiveFrames();
  // This must be set before layoutAnim: the wrap delta has to be laid out as the last record, or
  // back() below would damage the delta of an ordinary frame.
  anim.wrap = true;
  formats::AnimImage image = formats::layoutAnim(anim).image;
  image.pages[0].recordSizes.back() = 60000;
  return formats::serializeAnim(image);
}

// Four planes give 16 colours, so index 3 is within the palette, and the 32 * 16 = 512 pixels
// match the stated size. Two rows use these same bytes with opposite verdicts, so the file's
// extension alone makes the difference.
std::vector<std::uint8_t> ilbmPicture() {
  formats::IffPicture picture;
  picture.width = 32;
  picture.height = 16;
  picture.planes = 4;
  picture.pixels.assign(32 * 16, 3);
  picture.colours.assign(16, formats::Rgb{0x40, 0x80, 0xC0});
  return formats::buildIff(picture);
}

// Wraps events as a music file with its other fields at their defaults. The caller has to finish
// the events with end() first; nothing is added here.
std::vector<std::uint8_t> songOf(const formats::EventWriter& events) {
  formats::MusicFile music;
  music.events = events.bytes();
  return formats::serializeMusic(music);
}

// The bank has timbres 0 and 1 only, which the songs rely on: a program change to 1 finds its
// timbre, one to 7 does not.
std::vector<std::uint8_t> twoTimbres() {
  formats::BankFile bank;
  bank.timbres.resize(2);
  bank.timbres[0].name = "piano";
  bank.timbres[1].name = "bass";
  return formats::serializeBank(bank);
}

// Gives the test a folder of its own, named by process id so that test processes running at once
// do not share files. SetUp clears what an earlier process with the same id may have left.
class Verdicts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("showinfo_verdicts_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // ASSERT_TRUE returns from this function only: a failed write is recorded as a failure, but the
  // calling test goes on.
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    ASSERT_TRUE(formats::writeFileBytes(dir_ / name, bytes)) << name;
  }

  // Runs a built program through the shell from inside dir_, so arguments can be bare file names.
  // The && keeps the program from starting in another folder if cd fails; that failure then shows
  // as a nonzero status.
  RunResult run(const std::string& program, const std::vector<std::string>& arguments) const {
    std::string command = "cd " + quoted(dir_.string()) + " && " +
                          quoted(kit_testing::builtProgram(program).string());
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    // The captured streams go beside the folder, not into it, so the program never finds them
    // among its own files.
    const fs::path out = dir_.parent_path() / (dir_.filename().string() + ".out");
    const fs::path err = dir_.parent_path() / (dir_.filename().string() + ".err");
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int raw = std::system(command.c_str());
    // Both streams are read here, before the files are removed. A status of -1 means the command
    // did not end by exiting; it equals neither 0 nor 15, so the verdict below counts it as a
    // failure.
    RunResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, kit_testing::slurp(out),
                     kit_testing::slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  fs::path dir_;
};

// Selects the pair of command lines a row is run with, and also which rule decides that the
// program complained.
enum class Reader { Show, Song, Bank, Page, Script };

std::vector<std::uint8_t> text(std::string_view lines) {
  return {lines.begin(), lines.end()};
}

TEST_F(Verdicts, ShowinfoReportsAProblemExactlyWhenTheProgramFailsOrComplains) {
  write("kit.bnk", twoTimbres());
  formats::EventWriter plain;
  plain.delay(0).noteOn(0, 60, 100).delay(24).noteOff(0, 60).delay(0).end();
  write("plain.mus", songOf(plain));
  // The 0xF4 byte sits between a note on and its note off, in a song that is otherwise complete,
  // so it is the only thing to object to.
  formats::EventWriter badStatus;
  badStatus.delay(0).noteOn(0, 60, 100).delay(4).raw({0xF4, 1}).delay(4).noteOff(0, 60);
  badStatus.delay(0).end();
  formats::EventWriter lostTimbre;
  lostTimbre.delay(0).program(0, 7).delay(0).noteOn(0, 60, 100).delay(8).noteOff(0, 60);
  lostTimbre.delay(0).end();
  // Differs from lostTimbre only in the program number, 1 instead of 7.
  formats::EventWriter knownTimbre;
  knownTimbre.delay(0).program(0, 1).delay(0).noteOn(0, 60, 100).delay(8).noteOff(0, 60);
  knownTimbre.delay(0).end();
  // The files the scripts name, which stay for every row.
  write("wrapped.anm", damagedWrapDelta());
  // These names must differ from every row's name, since a row's file is removed after its turn
  // while later scripts still need these.
  write("cut.anm", damagedAnimation());
  // The show's banner: all it writes when all is well.
  const std::string banner = run("showplay/showplay", {"--headless", "s", "0", "wrapped.anm"}).err;

  // `problem` is the verdict expected of both programs. `name` matters as much as `bytes`: its
  // extension can decide the verdict, and pageload is never told it.
  struct Row {
    const char* what;
    std::string name;
    std::vector<std::uint8_t> bytes;
    Reader reader;
    bool problem;
  };
  const Row kRows[] = {
      {"random bytes, seed 1, as a song", "seed1.mus", randomBytes(1, 5000), Reader::Song, true},
      {"random bytes, seed 2, as a song", "seed2.mus", randomBytes(2, 5000), Reader::Song, true},
      {"random bytes, seed 3, as an animation", "seed3.anm", randomBytes(3, 5000), Reader::Show,
       true},
      {"random bytes, seed 5, as a bank", "seed5.bnk", randomBytes(5, 5000), Reader::Bank, true},
      {"an ELF program's start as a song", "elf.mus", elfStart(3072), Reader::Song, true},
      {"a FOR4 file named .iff", "cimg.iff", for4File(), Reader::Show, true},
      {"an ILBM picture named .iff", "title.iff", ilbmPicture(), Reader::Show, true},
      {"an ILBM picture named .lbm", "title.lbm", ilbmPicture(), Reader::Show, false},
      {"a record beyond its page's data", "damaged.anm", damagedAnimation(), Reader::Show, true},
      {"a wrap delta beyond its page's data", "wrap.anm", damagedWrapDelta(), Reader::Show, true},
      {"a whole animation", "five.anm", formats::buildAnim(fiveFrames()), Reader::Show, false},
      {"a bad status byte in a song", "status.mus", songOf(badStatus), Reader::Song, true},
      {"a timbre the bank lacks", "lost.mus", songOf(lostTimbre), Reader::Song, true},
      {"a timbre the bank has", "known.mus", songOf(knownTimbre), Reader::Song, false},
      {"pageload's data file cut short", "PUT13.DAT", randomBytes(6, 5000), Reader::Page, false},
      {"pageload's data file", "PUT13.DAT", formats::buildPageData(formats::Page{}), Reader::Page,
       false},
      {"pageload's palette file", "PUT3.COL", formats::buildPagePalette({}, 0), Reader::Page,
       false},
      {"a script of no pass, naming a missing file", "nopass.txt", text("s 0\r\nnone.pcx\r\n"),
       Reader::Script, false},
      {"a script playing a damaged wrap delta once", "once.txt", text("l 1 wrapped.anm\r\n"),
       Reader::Script, false},
      {"a script playing a damaged wrap delta twice", "twice.txt", text("l 2 wrapped.anm\r\n"),
       Reader::Script, true},
      {"a script whose display time ends a damaged animation before its damage", "timed.txt",
       text("t 1 r 1 cut.anm\r\n"), Reader::Script, false},
      {"a script giving a damaged animation time to reach its damage", "slow.txt",
       text("t 9 r 1 cut.anm\r\n"), Reader::Script, true},
  };
  for (const Row& row : kRows) {
    write(row.name, row.bytes);
    RunResult program;
    RunResult info;
    switch (row.reader) {
      case Reader::Show:
        // Two passes are needed for the damaged wrap delta to be drawn; with one, the program
        // would end well and that row would fail.
        program = run("showplay/showplay", {"--headless", "--duration", "60", "-l", "2", row.name});
        info = run("tools/showinfo/showinfo", {row.name});
        break;
      case Reader::Song:
        program = run("fmtune/fmtune", {"--headless", row.name, "kit.bnk"});
        info = run("tools/showinfo/showinfo", {row.name, "kit.bnk"});
        break;
      case Reader::Bank:
        // plain.mus has no program change and plays cleanly with a good bank, so trouble here
        // comes from the row's bank. showinfo is given the bank alone.
        program = run("fmtune/fmtune", {"--headless", "plain.mus", row.name});
        info = run("tools/showinfo/showinfo", {row.name});
        break;
      case Reader::Page:
        // No file name is passed, so a page row must carry a name pageload looks for itself. Row
        // order counts too: the palette row runs with the PUT13.DAT of the row before it still in
        // place.
        program = run("pageload/pageload13", {"--headless", "--video-mode", "10"});
        info = run("tools/showinfo/showinfo", {row.name});
        break;
      case Reader::Script:
        program = run("showplay/showplay", {"--headless", "--duration", "60", "@" + row.name});
        info = run("tools/showinfo/showinfo", {"@" + row.name});
        break;
    }
    // A program fails by its status; fmtune also complains while it plays, pageload (whose
    // status is always 15) only by writing, and the show of a script by writing more than its
    // banner (a script's errors end it with status 0).
    const int normal = row.reader == Reader::Page ? 15 : 0;
    bool complained = !(program.out + program.err).empty();
    // Whatever showplay writes for a single file is ignored, so only its status decides.
    if (row.reader == Reader::Show) complained = false;
    // The comparison is exact: one character beyond the banner taken before the loop counts as a
    // complaint.
    if (row.reader == Reader::Script) complained = !program.out.empty() || program.err != banner;
    const bool programVerdict = program.status != normal || complained;
    // The leading newline makes the match start a line, so the word inside other text does not
    // count, nor does a problem on the very first line.
    const bool infoVerdict = info.out.find("\nproblem: ") != std::string::npos;
    // Each verdict is checked against the row and not against the other, so two programs wrong in
    // the same way still fail. EXPECT lets the remaining rows run.
    EXPECT_EQ(programVerdict, row.problem) << row.what << ": " << program.out << program.err;
    EXPECT_EQ(infoVerdict, row.problem) << row.what << ": " << info.out;
    EXPECT_EQ(info.status, row.problem ? 1 : 0) << row.what << ": " << info.out;
    // pageload reads its two files together; the others are read alone.
    if (row.reader != Reader::Page) fs::remove(dir_ / row.name);
  }
}

}  // namespace
