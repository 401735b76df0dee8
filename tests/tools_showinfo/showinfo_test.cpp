// showinfo, run as a program on files the writers make: the text of a few, the JSON of the rest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats/anim_writer.h"
#include "formats/bank_writer.h"
#include "formats/file_output.h"
#include "formats/iff_writer.h"
#include "formats/music_writer.h"
#include "formats/pcx_writer.h"
#include "tests/support/headless_run.h"

namespace {

namespace fs = std::filesystem;
using kit_testing::quoted;
using kit_testing::RunResult;
using nlohmann::json;

class Showinfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time apart, also for the
    // output files that run() names after this folder.
    dir_ = fs::temp_directory_path() /
           ("showinfo_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // A failed ASSERT in a helper leaves only the helper: the test is marked as failed but goes
    // on.
    ASSERT_TRUE(formats::writeFileBytes(dir_ / name, bytes)) << name;
  }
  void writeText(const std::string& name, const std::string& text) {
    write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }

  // showinfo in the test's folder, which is drive C:.
  RunResult run(const std::vector<std::string>& arguments) {
    std::string command = "cd " + quoted(dir_.string()) + " && " +
                          quoted(kit_testing::builtProgram("tools/showinfo/showinfo").string()) +
                          " --drive " + quoted("C=" + dir_.string());
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    // The output files lie beside the folder, not in it, since the folder is drive C: for the
    // program. TearDown does not reach them there, so they are removed below, once their text has
    // been read.
    const fs::path out = dir_.parent_path() / (dir_.filename().string() + ".out");
    const fs::path err = dir_.parent_path() / (dir_.filename().string() + ".err");
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    int raw = std::system(command.c_str());
    RunResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, kit_testing::slurp(out),
                     kit_testing::slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  // The JSON report of one file.
  json report(const std::string& name, int expectedStatus = 0) {
    // Runs showinfo on one name and takes the single entry of "files". The status is checked on
    // the way, so a test of a damaged file passes 1.
    RunResult r = run({"--json", name});
    EXPECT_EQ(r.status, expectedStatus) << r.out << r.err;
    // With exceptions off, text that is not JSON comes back as a discarded value, which the check
    // below reports together with the text itself.
    json document = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << r.out;
    // An empty object lets the caller's lookups by key yield null, so its comparisons fail as
    // ordinary expectations.
    if (document.is_discarded() || document["files"].size() != 1) return json::object();
    return document["files"][0];
  }

  fs::path dir_;
};

// Frame i has row i filled with i + 1, so each frame differs from the one before it.
std::vector<formats::Frame> frames(int count) {
  std::vector<formats::Frame> list(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::fill_n(list[static_cast<std::size_t>(i)].begin() + i * 320, 320,
                static_cast<std::uint8_t>(i + 1));
  }
  return list;
}

// The animation most tests share: five frames and a wrap delta, hence six records, at 20 frames a
// second, with one reversed colour range in slot 3. Tests that need a damaged file start from it
// and change one thing.
formats::AnimContent fiveFrames() {
  formats::AnimContent anim;
  anim.frames = frames(5);
  anim.rate = 20;
  anim.wrap = true;
  anim.cycles[3] = {0, 16384, 2, 16, 31};
  return anim;
}

// A picture of one colour that fits its own header: 4 planes allow 16 colours, the map has 16, and
// the pixel value 3 is among them. The pixel count must stay width times height.
formats::IffPicture ilbm(formats::IffForm form) {
  formats::IffPicture picture;
  picture.form = form;
  picture.width = 32;
  picture.height = 16;
  picture.planes = 4;
  picture.pixels.assign(32 * 16, 3);
  picture.colours.assign(16, formats::Rgb{0x40, 0x80, 0xC0});
  // The last two numbers are the first and last colour. The second range has rate 0, so the
  // reports are expected to leave it out.
  picture.ranges = {{0, 16384, 0, 1, 7}, {0, 0, 0, 8, 9}};
  return picture;
}

// The pixel value 1 fits even the smallest depth used here, one bit in one plane, so the same
// pixels serve every combination.
formats::PcxPicture pcx(std::uint8_t bitsPerPixel, std::uint8_t planes) {
  formats::PcxPicture picture;
  picture.width = 64;
  picture.height = 10;
  picture.bitsPerPixel = bitsPerPixel;
  picture.planes = planes;
  picture.pixels.assign(64 * 10, 1);
  return picture;
}

// A short song with one event of each kind that the counts tell apart. Its delays are 96 ticks
// before the tempo change and 192 after it; the others are 0.
formats::MusicFile song() {
  formats::EventWriter e;
  e.delay(0).program(0, 1).delay(0).noteOn(0, 60, 100).delay(96).noteOff(0, 60).delay(0);
  // The note on with velocity 0 is counted as a note off, which makes two of those and a single
  // note on. The raw bytes are a control change, which the report counts as ignored.
  e.tempo(2, 0).delay(0).noteOn(1, 64, 0).delay(192).raw({0xB0, 7, 100}).delay(0).end();
  formats::MusicFile music;
  // 48 ticks a beat at 120 beats a minute are 96 ticks a second.
  music.ticksPerBeat = 48;
  music.baseTempo = 120;
  music.events = e.bytes();
  return music;
}

// Two timbres that are given nothing but their names, which is all the listing is checked for.
formats::BankFile bank() {
  formats::BankFile file;
  formats::Timbre piano;
  piano.name = "piano";
  formats::Timbre bass;
  bass.name = "bass";
  file.timbres = {piano, bass};
  return file;
}

TEST_F(Showinfo, DescribesAnAnimationInAnmdumpsWordsAndPlaysAPass) {
  write("five.anm", formats::buildAnim(fiveFrames()));
  RunResult r = run({"five.anm"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The text breaks off in the middle of the page's line, so the rest of that line is not tested.
  // With no record limit set, all six records share one large page.
  const std::string expected =
      "kind: animation\n"
      "size: 320 x 200\n"
      "rate: 20 frames per second\n"
      "frames: 6 in all, 5 a pass; wrap delta: valid\n"
      "records: 6\n"
      "large pages: 1\n"
      "  page 0: 6 records from 0, ";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  // Only the five frames of the pass are drawn; the sixth record is the wrap delta.
  EXPECT_NE(r.out.find("colour cycling:\n"
                       "  range 3: colours 16-31, rate 16384 (18.21 steps a second), reverse\n"
                       "frames drawn: 5, a whole pass\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Showinfo, DescribesPicturesInText) {
  write("planes.lbm", formats::buildIff(ilbm(formats::IffForm::Ilbm)));
  write("chunky.lbm", formats::buildIff(ilbm(formats::IffForm::Pbm)));
  write("deep.pcx", formats::buildPcx(pcx(8, 1)));
  write("sixteen.pcx", formats::buildPcx(pcx(1, 4)));
  // All four files go through one run, and each piece is looked for anywhere in the output, so the
  // order of the files is not tested here.
  RunResult r = run({"planes.lbm", "chunky.lbm", "deep.pcx", "sixteen.pcx"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The first piece ends in a blank line right after range 0, which shows that the range with rate
  // 0 is not listed. The PBM picture is reported with 8 planes although ilbm() sets 4. A PCX line
  // of 64 pixels takes 64 bytes at 8 bits a pixel, and 8 bytes in each plane at 1 bit.
  const std::vector<std::string> pieces = {
      "kind: ILBM picture\n"
      "size: 32 x 16, 4 planes, ByteRun1, no mask\n"
      "palette: 16 colours from the colour map\n"
      "colour cycling:\n"
      "  range 0: colours 1-7, rate 16384 (18.21 steps a second)\n\n",
      "kind: PBM picture\nsize: 32 x 16, 8 planes, ByteRun1, no mask\n",
      "kind: PCX picture\n"
      "header: version 5, encoding 1, 8 bits per pixel, 1 plane (depth 8), 64 bytes a line\n"
      "window: x 0-63, y 0-9\n"
      "size: 64 x 10\n"
      "palette: 256 colours from the end of the file\n",
      "header: version 5, encoding 1, 1 bit per pixel, 4 planes (depth 4), 8 bytes a line\n",
      "palette: 16 colours from the header, the rest black\n",
  };
  for (const std::string& piece : pieces)
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n--\n" << r.out;
}

TEST_F(Showinfo, GivesPicturesFactsAsJson) {
  formats::IffPicture masked = ilbm(formats::IffForm::Ilbm);
  // These three settings turn over what the text test sees: a mask plane, no compression and a
  // thumbnail.
  masked.maskPlane = true;
  masked.compression = 0;
  masked.tiny = true;
  write("masked.bbm", formats::buildIff(masked));
  json picture = report("masked.bbm")["picture"];
  EXPECT_EQ(picture["form"], "ILBM");
  EXPECT_EQ(picture["masking"], 1);
  EXPECT_EQ(picture["compression"], 0);
  EXPECT_EQ(picture["planes"], 4);
  EXPECT_EQ(picture["thumbnail"], true);
  // CMAP components keep their high six bits, with the low two set.
  ASSERT_EQ(picture["palette"]["colours"].size(), 16u);
  // 0x40, 0x80 and 0xC0 were written; with the low two bits set they read 0x43, 0x83 and 0xC3.
  EXPECT_EQ(picture["palette"]["colours"][0], "#4383c3");
  // The size is asserted first because the lines below index into the list.
  ASSERT_EQ(picture["colourRanges"].size(), 1u) << "a range of rate 0 does not cycle";
  EXPECT_EQ(picture["colourRanges"][0]["low"], 1);
  EXPECT_EQ(picture["colourRanges"][0]["high"], 7);

  // One bit in one plane gives two colours, and the report names black and white as their source,
  // not the header or the end of the file.
  write("mono.pcx", formats::buildPcx(pcx(1, 1)));
  json mono = report("mono.pcx")["picture"];
  EXPECT_EQ(mono["pcx"]["depth"], 1);
  EXPECT_EQ(mono["palette"]["source"], "black and white");
  EXPECT_EQ(mono["palette"]["colours"], json({"#000000", "#ffffff"}));
}

TEST_F(Showinfo, GivesMusicItsLengthAndEventCounts) {
  write("song.mus", formats::serializeMusic(song()));
  RunResult r = run({"song.mus"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("kind: music\n"
                       "tempo: 120 beats per minute, 48 ticks per beat\n"
                       "mode: melodic, 9 voices\n"
                       "pitch-bend range: 2 semitones\n"),
            std::string::npos)
      << r.out;
  // The whole line is matched, so a count that moves from one kind of event to another fails here.
  EXPECT_NE(
      r.out.find("counts: 1 note on, 2 notes off, 1 program change, 1 control change (ignored), "
                 "1 tempo change\n"
                 "end: its end-of-song event\n"),
      std::string::npos)
      << r.out;

  json music = report("song.mus")["music"];
  // The first delay of 0 is one tick; 96 ticks at 120 x 48 / 60 = 96 a second, 192 at twice that.
  EXPECT_EQ(music["ticks"], 1 + 96 + 192);
  // The song must have been played to its end for the length below to mean anything.
  EXPECT_EQ(music["played"], true);
  // The sum is about 2.0104 seconds. The tolerance of 0.01 is just below the 1/96 second of the
  // first tick, so a length of exactly 2 seconds, without that tick, fails.
  EXPECT_NEAR(music["seconds"].get<double>(), 1.0 / 96 + 1.0 + 1.0, 0.01);
  EXPECT_EQ(music["events"]["notesOn"], 1);
  EXPECT_EQ(music["baseTempo"], 120);
}

TEST_F(Showinfo, ListsTheTimbresOfABank) {
  write("kit.bnk", formats::serializeBank(bank()));
  RunResult r = run({"kit.bnk"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(
      r.out.find("kind: timbre bank\ntimbres: 2, records at offset 24\n  0: piano\n  1: bass\n"),
      std::string::npos)
      << r.out;
  // The same bank is read a second time as JSON, where the position in the list stands for the
  // number that the text prints before each name.
  json timbres = report("kit.bnk")["bank"]["timbres"];
  ASSERT_EQ(timbres.size(), 2u);
  EXPECT_EQ(timbres[1]["name"], "bass");
}

TEST_F(Showinfo, DamagedFilesGetTheProgramsOwnMessagesAndAStatusOfOne) {
  // The layout is a structure that can be changed before it is turned into bytes, so one wrong
  // check byte makes the file invalid and the rest stays as it was.
  formats::AnimImage invalid = formats::layoutAnim(fiveFrames()).image;
  invalid.header.checkByte31 = 0;
  write("invalid.anm", formats::serializeAnim(invalid));
  std::vector<std::uint8_t> whole = formats::buildAnim(fiveFrames());
  // The first 2000 bytes of a good file: its start is right, so the failure comes from reading
  // past its end.
  write("short.anm", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 2000));
  formats::MusicFile empty = song();
  // Without events the header is written with no event data to announce.
  empty.events.clear();
  write("empty.mus", formats::serializeMusic(empty));
  std::vector<std::uint8_t> bankBytes = formats::serializeBank(bank());
  // The records start at offset 24, so 16 bytes are left of them, too few for the two timbres the
  // header counts.
  bankBytes.resize(40);
  write("cut.bnk", bankBytes);

  struct Case {
    std::string file;
    std::string problem;
  };
  // The messages are compared in full. The animation messages name the file by its DOS path on
  // drive C:, the others by the name as it was given.
  const Case cases[] = {
      {"invalid.anm", "Invalid anim file \"c:\\invalid.anm\""},
      {"short.anm", "Disk error while reading file \"c:\\short.anm\""},
      {"empty.mus", "'empty.mus' is not a music file: its header announces no event data."},
      {"cut.bnk",
       "Timbre bank file 'cut.bnk' is cut short: it holds fewer timbres than its header counts."},
      {"none.anm", "cannot open none.anm (a DOS name on the virtual PC's drives)"},
  };
  for (const Case& c : cases) {
    json file = report(c.file, 1);
    // Comparing with a list of one also shows that no second problem is reported.
    EXPECT_EQ(file["problems"], json::array({c.problem})) << c.file;
  }
  // One bad file among good ones: each is described, and the status says one failed.
  write("five.anm", whole);
  RunResult r = run({"invalid.anm", "five.anm"});
  EXPECT_EQ(r.status, 1);
  // The match runs from the end of the first report into the start of the second, so the bad file
  // comes first and does not stop the good one.
  EXPECT_NE(r.out.find("problem: Invalid anim file \"c:\\invalid.anm\"\n\nfile: five.anm ("),
            std::string::npos)
      << r.out;
}

TEST_F(Showinfo, ChecksEveryEntryOfAShowAndListsEveryProblem) {
  write("five.anm", formats::buildAnim(fiveFrames()));
  write("planes.lbm", formats::buildIff(ilbm(formats::IffForm::Ilbm)));
  formats::AnimImage invalid = formats::layoutAnim(fiveFrames()).image;
  // Only the width is wrong, so the file is found and opened but does not pass as valid.
  invalid.header.width = 321;
  write("wide.anm", formats::serializeAnim(invalid));
  fs::create_directories(dir_ / "pics");
  write("pics/deep.pcx", formats::buildPcx(pcx(8, 1)));
  // Six entries on five lines, after a first line that sets two passes and a display time of 4
  // seconds. The fourth of these lines holds two entries, one in a folder that does not exist. The
  // name "five" has no extension, and backslashes separate folders as in DOS.
  writeText("show.txt",
            "s 2 dt 4\n"
            "l 3 five w\n"
            "t 7 pics\\deep.pcx\n"
            "nodir\\x.lbm planes.lbm\n"
            "co missing.anm\n"
            "wide.anm\n");
  // The @ marks the name as that of a script whose entries are to be checked.
  RunResult r = run({"@show.txt"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(
                "kind: script\n"
                "reading: to its end\n"
                "show: 2 passes over the list, default display time 4 seconds, default rate each "
                "file's own\n"
                "entry 1: five\n"
                "  as played: c:\\five.ANM, animation, 3 passes at the file's rate, no time limit, "
                "colour cycling, black palette first, waits for a key after\n"
                "  file: animation, 5 frames a pass at 20 a second: valid, 5 frames drawn\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("problem: entry 6 (wide.anm): Invalid anim file \"c:\\wide.anm\"\n"),
            std::string::npos)
      << r.out;

  // The same script once more as JSON, for the facts of each entry that the text check above does
  // not cover.
  RunResult j = run({"--json", "@show.txt"});
  EXPECT_EQ(j.status, 1);
  json file = json::parse(j.out)["files"][0];
  EXPECT_EQ(file["kind"], "script");
  EXPECT_EQ(file["script"]["show"]["repeats"], 2);
  json entries = file["script"]["entries"];
  // The loop below uses the entry's index in the table of expectations, so a different count must
  // stop the test here.
  ASSERT_EQ(entries.size(), 6u) << entries.dump(1);
  struct Expected {
    std::string name;
    bool resolved;
    bool found;
    bool valid;
  };
  // The three answers build on each other: a path that does not resolve cannot be found, and a
  // file that is not found cannot be valid. The table has an entry that fails at each of the three
  // steps.
  const Expected expected[] = {
      {"five", true, true, true},
      {"pics\\deep.pcx", true, true, true},
      {"nodir\\x.lbm", false, false, false},
      {"planes.lbm", true, true, true},
      {"missing.anm", true, false, false},
      {"wide.anm", true, true, false},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& e = entries[i];
    EXPECT_EQ(e["name"], expected[i].name);
    EXPECT_EQ(e["resolved"], expected[i].resolved) << expected[i].name;
    EXPECT_EQ(e["found"], expected[i].found) << expected[i].name;
    EXPECT_EQ(e["valid"], expected[i].valid) << expected[i].name;
  }
  // The directory is given as a DOS path in lower case, with its closing backslash.
  EXPECT_EQ(entries[1]["directory"], "c:\\pics\\");
  EXPECT_EQ(entries[1]["displayTime"], 7);
  EXPECT_EQ(entries[1]["picture"]["reader"], "pcx");
  EXPECT_EQ(entries[1]["type"], "PCX");
  EXPECT_EQ(entries[3]["displayTime"], 4) << "the default display time in force when it was read";
  // The "co" before this entry in the script turns colour cycling off for it.
  EXPECT_EQ(entries[4]["flags"]["cycleColours"], false);
  // One problem each for entries 3, 5 and 6: the bad path, the missing file and the wrong width.
  EXPECT_EQ(file["problems"].size(), 3u) << file["problems"].dump(1);
  EXPECT_EQ(file["problems"][0], "entry 3 (nodir\\x.lbm): invalid path: nodir\\x.lbm");
}

TEST_F(Showinfo, ReportsTheScriptErrorsTheShowReports) {
  // Each of the three lines has one error, and three reports are expected, so reading goes on
  // after the first. The script still counts as not read to its end.
  writeText("bad.txt", "r x\n7\nt\n");
  json file = report("@bad.txt", 1);
  EXPECT_EQ(file["script"]["readToEnd"], false);
  json problems = file["problems"];
  ASSERT_EQ(problems.size(), 3u) << problems.dump(1);
  for (const json& problem : problems) {
    // Each report must start with the script's name and an opening bracket; what follows is left
    // open.
    EXPECT_EQ(problem.get<std::string>().rfind("*** bad.txt(", 0), 0u) << problem;
  }
  // Each report keeps its echoed line and caret.
  EXPECT_NE(problems[1].get<std::string>().find("\n7\n^"), std::string::npos) << problems[1];
}

TEST_F(Showinfo, RefusesABadCommandLine) {
  EXPECT_EQ(run({}).status, 2);
  // The file a.anm is never written. A missing file alone would give status 1, so the 2 shows that
  // the command line itself was refused.
  EXPECT_EQ(run({"--gif", "x.gif", "a.anm"}).status, 2);
  RunResult unknown = run({"--frobnicate", "a.anm"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("--frobnicate"), std::string::npos) << unknown.err;
}

}  // namespace
