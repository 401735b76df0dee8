#pragma once
// The one entry of every program of the kit: host options, the virtual PC, the recorders, the
// program's run, and its exit status.
#include <functional>
#include <string>
#include <vector>

#include "host/options.h"

namespace host {

struct Program {
  std::string name;
  // The program's logic, on the bound machine; its return value is the exit status (ending
  // through pc::Machine::terminate gives the status passed there).
  std::function<int(const std::vector<std::string>& arguments)> main;
  // The program's own usage text, printed after the host options by --help (on the bound
  // machine, so it may use the virtual PC's services; what it writes to standard error goes to
  // standard output there, so that the help is whole on one stream).
  std::function<void()> usage;
  // The heading of --help: the program's arguments after the host options, and one line on what
  // it does.
  std::string synopsis = {};
  std::string summary = {};
  // The help's "Messages:" and "Exit status:" lines of the program's own (each "  ...\n"); the
  // host's follow them.
  std::string messages = {};
  std::string exitStatus = {};
  // What a real-time run says on standard error when it plays in the terminal (its keys read
  // from there), e.g. which key ends it; empty: nothing.
  std::string terminalNote = {};
};

inline constexpr int kBadHostOption = 2;
inline constexpr int kRecorderFailed = 3;
std::string kitVersion();

// A whole run from the process's command line: what a program's main() returns. SIGINT, SIGTERM
// and SIGHUP end the run as stop_signals.h says, and then its status is 128 + the signal's
// number; SIGPIPE is ignored.
int runProgram(int argc, char** argv, const Program& program);

struct RealtimeReport;

// One run with parsed options; tests call them in-process. The headless host runs virtual time
// as fast as it goes; the real-time host paces it to the wall clock, with a window and sound
// (exit status kBadHostOption, before the program starts, when no window can be opened), and
// fills `report` when one is given. The machine heeds `stop` (the signals' request, from
// runProgram). The status is the program's own, or kRecorderFailed (3) when a recording failed,
// or kBadHostOption (2) when a destination cannot be written (before the program starts).
int runHeadless(const HostOptions& options, const Program& program,
                pc::StopRequest* stop = nullptr);
int runRealtime(const HostOptions& options, const Program& program,
                RealtimeReport* report = nullptr, pc::StopRequest* stop = nullptr);

}  // namespace host
