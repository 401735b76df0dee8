// Every block of commands the README shows as ```sh is run here, as a reader would type it, in a
// folder that holds the sample show, with the installed names of the programs on PATH: the
// programs through a stand-in that runs them headless (a window or the terminal would wait for
// a person), the tools as they are. A command's status is 0 unless its comment says "status N";
// a ```text block right after a block is what its last command prints, line by line ("..."
// stands for any text), among whatever else it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/headless_run.h"

namespace {

namespace fs = std::filesystem;
using kit_testing::builtProgram;
using kit_testing::quoted;
using kit_testing::slurp;

struct Command {
  int line = 0;
  std::string text;
  int status = 0;
};

struct Block {
  int line = 0;  // of its opening fence
  std::vector<Command> commands;
  std::vector<std::string> lastOutput;  // the lines its last command prints
};

std::vector<Block> readmeBlocks() {
  std::ifstream in(README_PATH);
  std::vector<Block> blocks;
  std::string line;
  int number = 0;
  enum class In { Text, Commands, Output, Other } state = In::Text;
  bool outputMayFollow = false;
  const std::regex statusComment(R"(#.*\bstatus ([0-9]+))");
  while (std::getline(in, line)) {
    ++number;
    if (state == In::Text) {
      if (line == "```sh") {
        blocks.push_back({number, {}, {}});
        state = In::Commands;
      } else if (line == "```text" && outputMayFollow) {
        state = In::Output;
      } else if (line.rfind("```", 0) == 0) {
        state = In::Other;
      }
      if (!line.empty()) outputMayFollow = false;
      continue;
    }
    if (line == "```") {
      outputMayFollow = state == In::Commands;
      state = In::Text;
      continue;
    }
    if (state == In::Commands && !line.empty() && line[0] != '#') {
      Command command{number, line, 0};
      std::smatch match;
      if (std::regex_search(line, match, statusComment)) command.status = std::stoi(match[1]);
      blocks.back().commands.push_back(command);
    } else if (state == In::Output) {
      blocks.back().lastOutput.push_back(line);
    }
  }
  return blocks;
}

// Whether one line of `output` holds the parts of `expected` between its "..."s, in order.
bool printed(const std::string& output, const std::string& expected) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    std::size_t dots = expected.find("...", start);
    parts.push_back(expected.substr(start, dots - start));
    if (dots == std::string::npos) break;
    start = dots + 3;
  }
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = 0;
    bool all = true;
    for (const std::string& part : parts) {
      at = line.find(part, at);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      at += part.size();
    }
    if (all) return true;
  }
  return false;
}

// A folder of stand-ins named as the programs are installed: the programs run headless, the
// tools as they are.
fs::path programsFolder(const fs::path& root) {
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  const std::pair<const char*, const char*> programs[] = {
      {"showplay", "showplay/showplay"},     {"fmtune", "fmtune/fmtune"},
      {"pageload13", "pageload/pageload13"}, {"pageload14", "pageload/pageload14"},
      {"pageload23", "pageload/pageload23"}, {"pageload24", "pageload/pageload24"}};
  for (const auto& [name, path] : programs) {
    std::ofstream script(bin / name);
    script << "#!/bin/sh\nexec " << quoted(fs::absolute(builtProgram(path)).string())
           << " --headless --duration 60 \"$@\"\n";
    script.close();
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  for (const char* tool : {"anmdump", "showinfo", "oplrender", "dosdir", "makeshow"}) {
    fs::create_symlink(fs::absolute(builtProgram(std::string("tools/") + tool + "/" + tool)),
                       bin / tool);
  }
  return bin;
}

void PrintTo(const Block& block, std::ostream* out) {
  *out << "the block at README line " << block.line;
}

class Readme : public testing::TestWithParam<Block> {};

TEST_P(Readme, CommandsRun) {
  const Block& block = GetParam();
  ASSERT_FALSE(block.commands.empty()) << "README line " << block.line << ": an empty block";
  std::string pattern = (fs::temp_directory_path() / "readme_test.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path bin = programsFolder(root);
  fs::path folder = root / "show";
  ASSERT_EQ(std::system(
                (quoted(bin / "makeshow") + " " + quoted(folder.string()) + " >/dev/null").c_str()),
            0);
  for (const Command& command : block.commands) {
    const std::string where = "README line " + std::to_string(command.line) + ": " + command.text;
    if (command.text.rfind("cd ", 0) == 0) {
      folder /= command.text.substr(3, command.text.find_first_of(" #", 3) - 3);
      ASSERT_TRUE(fs::is_directory(folder)) << where;
      continue;
    }
    const fs::path output = root / "output.txt";
    const std::string shell = "cd " + quoted(folder.string()) + " && PATH=" + quoted(bin.string()) +
                              ":$PATH; " + command.text + "\n";
    const std::string run =
        "sh -c " + quoted(shell) + " </dev/null >" + quoted(output.string()) + " 2>&1";
    const int raw = std::system(run.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::string printedText = slurp(output);
    EXPECT_EQ(status, command.status) << where << "\nprinted:\n" << printedText;
    if (&command == &block.commands.back()) {
      for (const std::string& expected : block.lastOutput) {
        EXPECT_TRUE(printed(printedText, expected))
            << where << "\ndoes not print: " << expected << "\nprinted:\n"
            << printedText;
      }
    }
  }
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Readme, testing::ValuesIn(readmeBlocks()),
                         [](const testing::TestParamInfo<Block>& info) {
                           return "line" + std::to_string(info.param.line);
                         });

}  // namespace
