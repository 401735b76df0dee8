#pragma once
// Running a built program of the kit headless from a shell, as a user would: the end-to-end
// tests' one way to start a program and collect its exit status and both output streams.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kit_testing {

namespace fs = std::filesystem;

// A word for the shell, quoted so that no character in it means anything there.
inline std::string quoted(const std::string& word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program of the build, by its path below the build folder ("showplay/showplay"); the test
// runner names the build folder in KIT_BINARY_DIR.
inline fs::path builtProgram(const std::string& relative) {
  const char* dir = std::getenv("KIT_BINARY_DIR");
  return fs::path(dir != nullptr ? dir : ".") / relative;
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` headless in `folder`, after the host options given and then the program's own
// arguments. Drive C: is `driveC` when one is given, else what it is by default: the folder
// itself. Its standard output and error go through files beside the drive.
inline RunResult runHeadless(const fs::path& program, const fs::path& folder,
                             const std::vector<std::string>& hostOptions,
                             const std::vector<std::string>& arguments, fs::path driveC = {}) {
  std::string command = "cd " + quoted(folder.string()) + " && " + quoted(program.string()) +
                        " --headless --duration 60";
  if (!driveC.empty()) command += " --drive " + quoted("C=" + driveC.string());
  if (driveC.empty()) driveC = folder;
  for (const std::string& option : hostOptions) command += " " + quoted(option);
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  const fs::path out = driveC / "out.txt";
  const fs::path err = driveC / "err.txt";
  command += " >" + quoted(out.string()) + " 2>" + quoted(err.string());
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

}  // namespace kit_testing
