// Every program and tool answers --help (or -h) and --version the same way: whole on standard
// output, status 0, "Usage: NAME ..." and a one-line summary first, where its messages go and its
// exit statuses last, one newline at the end.
#include "host/help.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/headless_run.h"

namespace {

using kit_testing::builtProgram;
using kit_testing::quoted;
using kit_testing::RunResult;
using kit_testing::slurp;

namespace fs = std::filesystem;

// Runs a built program from the shell with one argument, its output through files.
RunResult ask(const std::string& program, const std::string& argument) {
  const fs::path out = fs::temp_directory_path() / ("help_out_" + std::to_string(::getpid()));
  const fs::path err = fs::temp_directory_path() / ("help_err_" + std::to_string(::getpid()));
  const std::string command = quoted(builtProgram(program).string()) + " " + argument + " >" +
                              quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null";
  const int raw = std::system(command.c_str());
  RunResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  fs::remove(out);
  fs::remove(err);
  return result;
}

// Below the build folder, and the name it answers to.
const char* const kPrograms[] = {
    "showplay/showplay",       "fmtune/fmtune",
    "pageload/pageload13",     "pageload/pageload14",
    "pageload/pageload23",     "pageload/pageload24",
    "tools/anmdump/anmdump",   "tools/oplrender/oplrender",
    "tools/makeshow/makeshow", "tools/showinfo/showinfo",
    "tools/dosdir/dosdir",
};

TEST(Help, EveryProgramGivesItWholeOnStandardOutput) {
  for (const std::string program : kPrograms) {
    const std::string name = fs::path(program).filename().string();
    const RunResult r = ask(program, "--help");
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_EQ(r.err, "") << program;
    EXPECT_EQ(r.out.rfind("Usage: " + name + " ", 0), 0u) << program << ":\n" << r.out;
    const std::size_t firstLineEnd = r.out.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos) << program;
    // The summary, then an empty line.
    const std::size_t summaryEnd = r.out.find('\n', firstLineEnd + 1);
    ASSERT_NE(summaryEnd, std::string::npos) << program;
    EXPECT_GT(summaryEnd, firstLineEnd + 1) << program << ": no summary line";
    EXPECT_NE(r.out.find("\n\n", firstLineEnd), std::string::npos) << program;
    EXPECT_NE(r.out.find("  -h, --help "), std::string::npos) << program;
    EXPECT_NE(r.out.find("  --version "), std::string::npos) << program;
    ASSERT_GE(r.out.size(), 2u) << program;
    EXPECT_EQ(r.out.back(), '\n') << program;
    EXPECT_NE(r.out.substr(r.out.size() - 2), "\n\n") << program << ": ends with an empty line";
  }
}

TEST(Help, AloneHIsHelpAndItsMessagesAndStatusesAreSaid) {
  for (const std::string program : kPrograms) {
    const RunResult help = ask(program, "--help");
    const RunResult h = ask(program, "-h");
    EXPECT_EQ(h.status, 0) << program;
    EXPECT_EQ(h.err, "") << program;
    EXPECT_EQ(h.out, help.out) << program;
    const std::size_t messages = help.out.find("\nMessages:\n  ");
    const std::size_t statuses = help.out.find("\nExit status:\n  ");
    EXPECT_NE(messages, std::string::npos) << program << ":\n" << help.out;
    EXPECT_NE(statuses, std::string::npos) << program << ":\n" << help.out;
    EXPECT_LT(messages, statuses) << program;
    EXPECT_NE(help.out.find("standard", messages), std::string::npos) << program;
  }
}

// What a few command lines give: the host's words before the program's, and the program's own
// after "--".
TEST(Help, CommandLinesAnswerAsTheHelpSays) {
  struct Case {
    const char* program;
    const char* arguments;
    int status;
    const char* out;  // a part of standard output ("" for none at all)
    const char* err;  // a part of standard error ("" for none at all)
  };
  const Case cases[] = {
      // The program's own -h, after the host's "--".
      {"showplay/showplay", "--headless -- -h", 1, "Can't find file \"c:\\-h.ANM\"", ""},
      {"fmtune/fmtune", "--headless -- -h", 1, "", "Usage: fmtune MUSICFILE BANKFILE"},
      {"pageload/pageload13", "--headless -- -h", 15, "", ""},
      {"tools/showinfo/showinfo", "-- -h", 1, "-h", ""},
      {"tools/anmdump/anmdump", "-- -h", 1, "", "-h"},
      // Each program tells what --no-hold does, where its messages go and its own statuses.
      {"showplay/showplay", "--help", 0, "  --no-hold ", ""},
      {"showplay/showplay", "--help", 0, "goes to standard output", ""},
      {"fmtune/fmtune", "--help", 0, "go to standard\n  error", ""},
      {"fmtune/fmtune", "--help", 0, "  0      the song ended, or Esc stopped it\n", ""},
      {"pageload/pageload24", "--help", 0, "  15     always\n", ""},
      // showinfo's mistyped options are answered with its own options, not the players'.
      {"tools/showinfo/showinfo", "--jsn a.anm", 2, "",
       "unknown option '--jsn'\nOptions: --json --drive --dos-memory --disk-rate --help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    const RunResult r = ask(c.program, c.arguments);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (*c.out == 0) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (*c.err == 0) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--headless --fullscreen"), std::string::npos) << r.err;
  }
}

TEST(Help, EveryProgramTellsItsVersion) {
  for (const std::string program : kPrograms) {
    const std::string name = fs::path(program).filename().string();
    const RunResult r = ask(program, "--version");
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_EQ(r.err, "") << program;
    EXPECT_EQ(r.out, name + " (presentation kit) " + host::kKitVersion + "\n") << program;
  }
}

}  // namespace
