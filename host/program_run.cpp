#include "host/program_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "host/help.h"

namespace host {

namespace {

bool sameTerminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

// A program may end in the middle of a line (fmtune's messages begin with a line feed and end
// without one, as on DOS, where the prompt starts with its own). On a terminal the host ends
// that line, so that the shell's prompt and the host's own notes start a line of their own; a
// file or a pipe keeps the program's bytes as they were.
void endConsoleLine(const pc::Dos& dos) {
  const bool outTerminal = ::isatty(STDOUT_FILENO) != 0;
  const bool errTerminal = ::isatty(STDERR_FILENO) != 0;
  if (outTerminal && errTerminal && sameTerminal(STDOUT_FILENO, STDERR_FILENO)) {
    std::FILE* last = dos.lastConsoleStream();
    if (last != nullptr && dos.consoleMidLine(last)) std::fputc('\n', last);
    return;
  }
  if (outTerminal && dos.consoleMidLine(stdout)) std::fputc('\n', stdout);
  if (errTerminal && dos.consoleMidLine(stderr)) std::fputc('\n', stderr);
}

}  // namespace

std::string kitVersion() {
  return kKitVersion;
}

int runOn(pc::Machine& machine, const Program& program, const std::vector<std::string>& arguments) {
  pc::MachineScope scope(machine);
  int status;
  try {
    status = program.main(arguments);
  } catch (const pc::ProgramExit& exit) {
    status = exit.code;
  }
  machine.setStopRequest(nullptr);
  endConsoleLine(machine.dos());
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

int printHelp(const HostOptions& options, const Program& program) {
  const std::string synopsis =
      "[HOST OPTIONS] [--]" + (program.synopsis.empty() ? "" : " " + program.synopsis);
  printUsageHeading(stdout, program.name, synopsis, program.summary);
  printHostOptions(stdout);
  std::fflush(stdout);
  // The program's usage goes to its standard error on DOS; here it belongs to the help.
  const int savedError = ::dup(STDERR_FILENO);
  ::dup2(STDOUT_FILENO, STDERR_FILENO);
  pc::Machine machine(machineConfigFor(options));
  const int status = runOn(machine,
                           Program{program.name,
                                   [&](const std::vector<std::string>&) {
                                     if (program.usage) program.usage();
                                     return 0;
                                   },
                                   nullptr},
                           {});
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedError, STDERR_FILENO);
  ::close(savedError);
  std::printf("\nMessages:\n%s", program.messages.c_str());
  printHostMessages(stdout, program.name);
  std::printf("\nExit status:\n%s", program.exitStatus.c_str());
  printHostExitStatuses(stdout);
  return status;
}

}  // namespace host
