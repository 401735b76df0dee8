// Script files: the tokenizer, the language, and each error report in full.
#include "showplay/control/script.h"

#include <string>
#include <vector>

#include "showplay/control/arguments.h"
#include "showplay/control/play_list.h"
#include "showplay/dos/services.h"
#include "tests/showplay_control/fixture.h"

namespace showplay {
namespace {

using testing_support::ShowTest;

// Runs scripts from the show's directory on a virtual machine. The machine outlives the captured
// run, so a test can inspect the play list and the script state afterwards, even when the script
// ended the program.
class ScriptTest : public ShowTest {
 protected:
  // Boots anew on each call, so the list and the error count start fresh and one test can run many
  // scripts. The status is kReturned when the script was read to its end without errors.
  Output runScript(const std::string& contents) {
    writeFile("show/show.txt", contents);
    boot();
    return capture([&] { readScript("show.txt"); });
  }
  // Each base name is followed by a blank, the last one included.
  static std::string names() {
    std::string text;
    for (PlayEntry* e = listHead(); e != &listEnd(); e = e->next)
      text += std::string(e->baseName) + " ";
    return text;
  }
};

TEST_F(ScriptTest, TokensAreRunsOfPrintableCharacters) {
  // A semicolon opens a comment only where a token would begin, so "x;y" stays one token while ";y
  // z" is dropped. The hex escapes end where they should because neither 'q' nor a blank is a hex
  // digit.
  writeFile("show/t.txt", "x;y x ;y z\r\n\t r  12 \x01q\n;all comment\n  last\x1a hidden\n");
  boot();
  int handle = dosOpen("t.txt", 0);
  ASSERT_GE(handle, 0);
  ScriptText file(handle);
  ScriptReader reader;
  // The flag atLineStart is passed to nextToken(): true lets it move on to the next line that has
  // a token, false keeps it on the current line and reports false at that line's end. The kinds
  // seen here are 0 for a word, 3 for "r" and 11 for a number.
  struct Token {
    bool atLineStart;
    bool found;
    const char* text;
    std::uint16_t kind;
    std::uint16_t line;
  };
  // Lines count from 1, as in an editor.
  const Token want[] = {
      {true, true, "x;y", 0, 1}, {false, true, "x", 0, 1},
      {false, false, "", 0, 1},  // ";y z" is a comment
      {true, true, "r", 3, 2},   {false, true, "12", 11, 2},
      {false, true, "q", 0, 2},  // 01h is a blank
      {false, false, "", 0, 2},  {true, true, "last", 0, 4},
      {false, false, "", 0, 4},  // Ctrl-Z ends the text
      {true, false, "", 0, 4},
  };
  for (const Token& t : want) {
    bool found = nextToken(file, reader, t.atLineStart);
    EXPECT_EQ(found, t.found) << t.text << " line " << t.line;
    // Text and kind are compared only for a token that was found; the line number is checked
    // either way.
    if (found) {
      EXPECT_STREQ(reader.token.data(), t.text);
      EXPECT_EQ(reader.tokenKind, t.kind) << t.text;
    }
    EXPECT_EQ(reader.lineNumber, t.line) << t.text;
  }
  // Two words were read after "12", so the value belongs to the last number and is not cleared by
  // other tokens.
  EXPECT_EQ(reader.tokenValue, 12);
  file.close();
}

TEST_F(ScriptTest, TheLanguageSetsEntriesAndGlobals) {
  writeFile("show/inner.txt", "t 7\tin.lbm\nl 4\n");  // "l 4" without a name: an error, not taken
  auto output = runScript(
      "; the show\n"
      "dt 0 dr 15\n"
      "a.anm l 3\n"
      "b.anm\n"
      "w s\n"
      "co c.lbm p d.anm\n");
  // Must stop the test on failure, because the checks below index four entries.
  ASSERT_EQ(output.status, testing_support::kReturned) << output.err;
  EXPECT_EQ(names(), "a b c d ");
  EXPECT_EQ(playList().defaultDisplayTime, 1) << "a script's dt 0 gives 1";
  EXPECT_EQ(playList().defaultRate, 15);
  EXPECT_EQ(playList().showRepeats, -1) << "s alone on a line";
  std::vector<const PlayEntry*> e;
  for (PlayEntry* p = listHead(); p != &listEnd(); p = p->next) e.push_back(p);
  // The "l 3" on a.anm's own line leaves a.anm at its default of one loop and goes to b.anm. The
  // "w" works the other way: it marks b.anm, the file already named.
  EXPECT_EQ(e[0]->loops, 1);
  EXPECT_EQ(e[1]->loops, 3) << "options after a file name apply to the next one, on a later line";
  EXPECT_EQ(e[1]->flags, 5 | 2) << "w on the line after b.anm";
  EXPECT_EQ(e[2]->flags, 0);
  EXPECT_EQ(e[3]->flags, 5 | 8);
  EXPECT_EQ(e[3]->rate, 15);
}

// The "l 3" stands before a script name instead of a file name. That is no error, and it does not
// wait for out.anm, which gets the default of one loop.
TEST_F(ScriptTest, ANestedScriptHasItsOwnPerFileSettings) {
  writeFile("show/inner.txt", "t 7 in.lbm\n");
  auto output = runScript("l 3 @inner.txt\nout.anm\n");
  ASSERT_EQ(output.status, testing_support::kReturned) << output.err;
  EXPECT_EQ(names(), "in out ");
  EXPECT_EQ(listHead()->displayTime, 7);
  EXPECT_EQ(listTail()->loops, 1) << "the settings before @ end with the script name";
}

// A report has three parts: the message with file and line, the line itself, and a caret. The
// caret stands just after an option that lacks something (column 7 for "a.anm t") and one column
// before an unexpected number or an overlong word (column 5 for "a.anm 7"), but not left of column
// 0.
TEST_F(ScriptTest, EachErrorReportInFull) {
  struct Case {
    const char* name;
    std::string script;
    std::string err;
  };
  // An error does not stop the reading: the script with two errors gets both reports before the
  // program ends with status 1. The overlong word has 81 characters, one past the limit.
  const std::vector<Case> cases = {
      {"per-file options without a file", "l 3\nx.anm\n",
       "*** show.txt(1): Error: no file name for the options\n"
       "l 3\n"
       "   ^\n"},
      {"tabs echo as blanks", "a.anm\n\tb.anm\tr\tx.anm\n",
       "*** show.txt(2): Error: the rate option needs a number of frames per second\n"
       " b.anm r x.anm\n"
       "        ^\n"},
      {"number at the start of a line", "a.anm\n  5 b.anm\n",
       "*** show.txt(2): Error: a number where an option or a file name belongs\n"
       "  5 b.anm\n"
       " ^\n"},
      {"number at the start of the file", "5\n",
       "*** show.txt(1): Error: a number where an option or a file name belongs\n"
       "5\n"
       "^\n"},
      {"time without a number", "a.anm t\r\nb.anm\r\n",
       "*** show.txt(1): Error: the time option needs a number of seconds\n"
       "a.anm t\n"
       "       ^\n"},
      {"loop as the last token", "a.anm l ; comment\n",
       "*** show.txt(1): Error: the loop option needs a file name after it\n"
       "a.anm l ; comment\n"
       "       ^\n"},
      {"a word too long", "a.anm " + std::string(81, 'x') + " b.anm\nc.anm\n",
       "*** show.txt(1): a word longer than 80 characters \n"
       "a.anm " +
           std::string(81, 'x') +
           " b.anm\n"
           "     ^\n"},
      {"two errors, both reported", "r\nc.anm\nt x\n",
       "*** show.txt(1): Error: the rate option needs a number of frames per second\n"
       "r\n"
       " ^\n"
       "*** show.txt(3): Error: the time option needs a number of seconds\n"
       "t x\n"
       " ^\n"},
      // Control characters are blanks between tokens, and echo in a visible form; the caret
      // still stands just after the "r".
      {"control characters echo visibly", "a.anm\n\x9b\x1b[2J\x07 r\x7f\nb.anm\n",
       "*** show.txt(2): Error: the rate option needs a number of frames per second\n"
       "\\x9B^[[2J^G r^?\n" +
           std::string(15, ' ') + "^\n"},
      {"the last line has no line end", "a.anm 7",
       "*** show.txt(1): Error: a number where an option or a file name belongs\n"
       "a.anm 7\n"
       "     ^\n"},
  };
  for (const Case& c : cases) {
    auto output = runScript(c.script);
    EXPECT_EQ(output.status, 1) << c.name;
    EXPECT_EQ(output.err, c.err) << c.name;
    // These reports go to the error stream, unlike the message for a script that cannot be opened,
    // which goes to standard output.
    EXPECT_EQ(output.out, "") << c.name;
  }
}

TEST_F(ScriptTest, TheSixthReportIsTheLast) {
  std::string script;
  for (int i = 0; i < 8; ++i) script += "9\n";
  auto output = runScript(script);
  EXPECT_EQ(output.status, 1);
  std::string one =
      "*** show.txt(%d): Error: a number where an option or a file name belongs\n9\n^\n";
  std::string want;
  for (int i = 0; i < 6; ++i) {
    std::string line = one;
    line.replace(line.find("%d"), 2, std::to_string(i + 1));
    want += line;
  }
  EXPECT_EQ(output.err, want);
  EXPECT_EQ(scriptState().scriptErrorCount, 6);
}

// Each level keeps its file open while it reads the next, so the nesting ends when DOS has no
// handle left. The failure then looks the same as a missing file.
TEST_F(ScriptTest, AScriptThatNamesItselfEndsWhenNoMoreFilesOpen) {
  auto output = runScript("a.anm @show.txt\n");
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.out, "Can't open script file: show.txt\n");
  EXPECT_EQ(output.err, "");
}

// The script is named among the program's arguments here, so there is no script line to quote and
// the message carries no file position.
TEST_F(ScriptTest, AMissingScriptEndsWithThePlainForm) {
  boot();
  std::vector<std::string> words{"a.anm", "@missing.txt"};
  auto output = capture([&] { readArguments(words); });
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.out, "Can't open script file: missing.txt\n");
  EXPECT_EQ(output.err, "");
}

// The error ends the program from inside the inner script, two levels below the arguments. The
// expected text holds that one report and nothing from outer.txt.
TEST_F(ScriptTest, AScriptThatNamesTheErroneousOneIsNotReadFurther) {
  writeFile("show/bad.txt", "7\n");
  writeFile("show/outer.txt", "@bad.txt\nnever.anm\n");
  boot();
  std::vector<std::string> words{"@outer.txt", "after.anm"};
  auto output = capture([&] { readArguments(words); });
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.err,
            "*** bad.txt(1): Error: a number where an option or a file name belongs\n7\n^\n");
}

}  // namespace
}  // namespace showplay
