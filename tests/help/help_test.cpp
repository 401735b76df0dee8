// Every program and tool answers --help and --version the same way: whole on standard output,
// status 0, "Usage: NAME ..." and a one-line summary first, one newline at the end.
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
    EXPECT_NE(r.out.find("  --help "), std::string::npos) << program;
    EXPECT_NE(r.out.find("  --version "), std::string::npos) << program;
    ASSERT_GE(r.out.size(), 2u) << program;
    EXPECT_EQ(r.out.back(), '\n') << program;
    EXPECT_NE(r.out.substr(r.out.size() - 2), "\n\n") << program << ": ends with an empty line";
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
