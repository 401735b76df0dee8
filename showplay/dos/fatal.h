#pragma once
// The show's ways out with a message, below every reader that may end the program: what a
// failure prints and the status it ends with. The restore step that every ending runs first
// belongs to the show above; it hands it down with setRestoreStep.
#include <string>
#include <string_view>

namespace showplay {

// The program's exit statuses: a normal end (the show, or the usage screen) and every failure.
inline constexpr int exitNormal = 0;
inline constexpr int exitFailure = 1;

// What every ending runs before its message (nothing until the show sets it).
void setRestoreStep(void (*restore)());
void runRestoreStep();
struct DosPath;
// What every with-path message prints after its line (nothing until the show sets it): a line
// of its own, or nothing. The show knows its options and its files' kinds; the readers do not.
using PathHint = std::string (*)(std::string_view message, const DosPath& path);
void setPathHint(PathHint hint);

struct MessageState {
  std::string programBugCode;
  void (*restore)() = nullptr;
  PathHint hint = nullptr;
};

// Each of these runs the restore step, writes its message and ends the program with status 1.
// Names in the messages are printed whole, each control character in a visible form.
[[noreturn]] void fatalMessage(std::string_view message, std::string_view detail);
[[noreturn]] void fatalPlain(std::string_view message);
// A file as the show names it to DOS: its directory (empty, or ending in a backslash), its base
// name and its extension (without the dot; empty when it has none).
struct DosPath {
  std::string directory;
  std::string baseName;
  std::string extension;
};
// The message, a blank and the file's DOS path in double quotes.
[[noreturn]] void fatalWithPath(std::string_view message, const DosPath& path);
// For checks no file can fail: what a file causes is reported as the file's fault.
[[noreturn]] void programBug(std::string_view code);
// The code of the last programBug of this run, empty when there was none; the animation fuzz
// target asserts that no file brings one about.
std::string_view lastProgramBug();

// Standard output through DOS's write to handle 1, which writes every byte: the "$"-terminated
// print would end a name at its first "$" and show another file's name.
void printOut(std::string_view text);

// Ends the program with a status after the last output.
[[noreturn]] void endProgram(int status);

}  // namespace showplay
