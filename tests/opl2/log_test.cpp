// The register log format: "SAMPLE RR VV CLOCK [LEAD]" lines (CLOCK and LEAD may be left out),
// '#' comments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pc/opl2_log.h"

namespace {

// Writer and reader are checked against each other and against fixed text, so a matching mistake
// in both still shows up.
TEST(OplLog, WriteThenReadGivesTheSameEntries) {
  // Entries with four values leave the lead at its default, and the writer then prints no fifth
  // field; an explicit 0 is printed, so 0 and the default are different. Two entries may share a
  // sample, and the clock may fall within it (17 at 20, then 17 at 9). The last index needs more
  // than 32 bits.
  const std::vector<pc::OplLogEntry> entries = {{0, 0x01, 0x20, 0},
                                                {0, 0xBD, 0xFF, 71},
                                                {17, 0xA0, 0x00, 20},
                                                {17, 0xB0, 0x3A, 9},
                                                {18, 0x40, 0x3F, 33, 0},
                                                {19, 0x43, 0x00, 2, 99999},
                                                {999999999999, 0xF5, 0x9C, 45}};
  std::ostringstream text;
  pc::OplLogWriter writer(text);
  // The line break inside the comment must start a new "# " line, or the second half would be read
  // back as an entry.
  writer.comment("made by a test\nsecond line");
  for (const auto& entry : entries) writer.write(entry);
  EXPECT_EQ(text.str(),
            "# made by a test\n# second line\n0 01 20 0\n0 BD FF 71\n17 A0 00 20\n17 B0 3A 9\n"
            "18 40 3F 33 0\n19 43 00 2 99999\n999999999999 F5 9C 45\n");
  const pc::OplLogReadResult read = pc::parseOplLog(text.str());
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.entries, entries);
}

// Three fields, four or five: a line without its clock lands at clock 20, one without its lead
// has its address rested (kOplLogRestedLead).
TEST(OplLog, ReaderAcceptsBlankLinesCrLfTabsLowerCaseAndLinesWithoutClock) {
  // Among the oddities are an indented comment, a tab and a double space between fields, and a
  // blank before the CR of the sample 7 line.
  const pc::OplLogReadResult read = pc::parseOplLog(
      "\n  # note\r\n5\tb0  3a\r\n\n   6 bd ff\n6 a0 11 0\n7 a0 12\t71 \r\n8 a0 13 5 12\n");
  ASSERT_TRUE(read.ok()) << read.error;
  // A written clock of 0 stays 0 and does not turn into 20. It also follows clock 20 of the same
  // sample, so the order is checked by sample alone.
  const std::vector<pc::OplLogEntry> expected = {{5, 0xB0, 0x3A, 20, pc::kOplLogRestedLead},
                                                 {6, 0xBD, 0xFF, 20},
                                                 {6, 0xA0, 0x11, 0},
                                                 {7, 0xA0, 0x12, 71},
                                                 {8, 0xA0, 0x13, 5, 12}};
  EXPECT_EQ(read.entries, expected);
}

TEST(OplLog, ReaderNamesTheBadLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Numbers are tried just past their limits (clock 72, lead 100000), and a sign or a trailing
  // letter spoils the whole field. An index of 10^15 would fit 64 bits but is refused as well.
  // Comment lines count in the line number.
  const Case kCases[] = {
      {"12 B0", "line 1: expected \"SAMPLE RR VV [CLOCK [LEAD]]\""},
      {"1 B0 00 00 00 00", "line 1: expected \"SAMPLE RR VV [CLOCK [LEAD]]\""},
      {"1 B0 00 0 100000", "line 1: lead must be a decimal number from 0 to 99999"},
      {"1 B0 00 0 -1", "line 1: lead must be a decimal number from 0 to 99999"},
      {"1 B0 00 0 2x", "line 1: lead must be a decimal number from 0 to 99999"},
      {"1 B0 00 72", "line 1: clock must be a decimal number from 0 to 71"},
      {"1 B0 00 -1", "line 1: clock must be a decimal number from 0 to 71"},
      {"1 B0 00 1x", "line 1: clock must be a decimal number from 0 to 71"},
      {"1 B0 00 +1", "line 1: clock must be a decimal number from 0 to 71"},
      {"x1 B0 00", "line 1: sample index must be a decimal number"},
      {"-1 B0 00", "line 1: sample index must be a decimal number"},
      {"+1 B0 00", "line 1: sample index must be a decimal number"},
      {"1x B0 00", "line 1: sample index must be a decimal number"},
      {"99999999999999999999 B0 00", "line 1: sample index too large"},
      {"1000000000000000 B0 00", "line 1: sample index too large"},
      {"# c\n1 B 00", "line 2: register must be two hex digits"},
      {"1 0G 00", "line 1: register must be two hex digits"},
      {"1 B0 100", "line 1: value must be two hex digits"},
      {"1 B0 0x", "line 1: value must be two hex digits"},
      {"10 B0 00\n9 B0 00", "line 2: sample index goes back (9 after 10)"},
      {std::string_view("1 B0 0\0", 7).data(), "line 1: value must be two hex digits"},
  };
  for (const Case& c : kCases) {
    const pc::OplLogReadResult read = pc::parseOplLog(c.text);
    EXPECT_EQ(read.error, c.error) << c.text;
    // An error leaves no entries at all: in "10 B0 00\n9 B0 00" the good first line is dropped
    // too.
    EXPECT_TRUE(read.entries.empty()) << c.text;
  }
}

// A file is read in pieces: lines that straddle the pieces read as in one text, and a line is
// held only up to the cap, whatever follows it.
TEST(OplLog, FileReadInPiecesGivesWhatTheTextGives) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("log_test_" + std::to_string(::getpid()));
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // after the file's name
  };
  // Two bytes of "# " and the cap less two of 'c' make a line of exactly the cap, which must still
  // pass.
  std::string many = "# " + std::string(pc::kOplLogMaxLineBytes - 2, 'c') + "\n";
  for (int i = 0; i < 20000; ++i) {
    // Values alternate and every third line has no clock, so line lengths vary and a lost or
    // repeated line changes the entries.
    many += std::to_string(i) + " A0 " + (i % 2 ? "11" : "22") + (i % 3 ? " 5\n" : "\n");
  }
  // With its '#' the overlong comment is 4097 bytes. The 200000 spaces show that the cap counts
  // raw bytes, even where a line holds nothing.
  const Case kCases[] = {
      {"lines across the pieces", many, ""},
      {"no line end at the end", "0 20 01\n5 B0 31", ""},
      {"a line one past the cap", "0 20 01\n#" + std::string(pc::kOplLogMaxLineBytes, 'x'),
       ": line 2: longer than 4096 bytes"},
      {"a long line ended", std::string(200000, ' ') + "\n", ": line 1: longer than 4096 bytes"},
  };
  for (const Case& c : kCases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // read; opening it again empties the file of the case before.
    std::ofstream(path, std::ios::binary) << c.text;
    const pc::OplLogReadResult fromFile = pc::readOplLogFile(path);
    if (c.error.empty()) {
      const pc::OplLogReadResult fromText = pc::parseOplLog(c.text);
      ASSERT_TRUE(fromText.ok()) << c.what << ": " << fromText.error;
      EXPECT_TRUE(fromFile.ok()) << c.what << ": " << fromFile.error;
      EXPECT_EQ(fromFile.entries, fromText.entries) << c.what;
    } else {
      EXPECT_EQ(fromFile.error, path.string() + c.error) << c.what;
    }
  }
  std::filesystem::remove(path);
}

// A failed open comes back in the error field, with the path and the system's reason.
TEST(OplLog, MissingFileIsReported) {
  const pc::OplLogReadResult read = pc::readOplLogFile("no/such/file.log");
  EXPECT_EQ(read.error, "cannot open no/such/file.log: No such file or directory");
}

}  // namespace
