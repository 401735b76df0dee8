#include "host/run.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "host/help.h"
#include "host/progress.h"
#include "host/realtime.h"
#include "host/recorders.h"
#include "host/stop_signals.h"
#include "pc/visible_text.h"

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

// Runs the program on the machine, catching the one unwinding way out. After it, nothing stops
// the machine any more: the recorders are finished in whole.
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

// The run's status once the recorders are finished.
int afterRecording(int programStatus, bool recorded) {
  return recorded ? programStatus : kRecorderFailed;
}

}  // namespace

std::string kitVersion() {
  return kKitVersion;
}

int runHeadless(const HostOptions& options, const Program& program, pc::StopRequest* stop) {
  pc::Machine machine(machineConfigFor(options));
  machine.setStopRequest(stop);
  Recorders recorders(options);
  if (std::string error = recorders.attach(machine); !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), error.c_str());
    return kBadHostOption;
  }
  // On a terminal, a recording tells how far it has come; the line is gone before the
  // recorders say anything.
  std::optional<Progress> progress;
  if (options.records() && ::isatty(STDERR_FILENO)) {
    if (!options.durationGiven) {
      std::fputs(defaultDurationNote(program.name, options.durationSeconds).c_str(), stderr);
    }
    progress.emplace(stderr, program.name, options.durationSeconds);
    machine.setHostLink(&*progress);
  }
  int status = runOn(machine, program, options.programArguments);
  machine.setHostLink(nullptr);
  progress.reset();
  return afterRecording(status, recorders.finish(machine, program.name));
}

int runRealtime(const HostOptions& options, const Program& program, RealtimeReport* report,
                pc::StopRequest* stop) {
  pc::MachineConfig config = machineConfigFor(options);
  config.escapeFrom = pc::kNever;  // a real-time run ends when its user ends it
  pc::Machine machine(std::move(config));
  pc::StopRequest ownStop;  // the window's close button asks through it when no one else does
  if (stop == nullptr) stop = &ownStop;
  machine.setStopRequest(stop);
  // The destinations first: one that cannot be written is told without a window coming up.
  Recorders recorders(options);
  if (std::string failed = recorders.attach(machine); !failed.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), failed.c_str());
    return kBadHostOption;
  }
  int status = kBadHostOption;
  {
    RealtimeHost host(stop);
    std::string error;
    if (!host.open(program.name, WindowOptions{options.scale, options.fullscreen},
                   options.videoMode, error, options.gainDb)) {
      std::fputs(noDisplayMessage(program.name, error).c_str(), stderr);
    } else {
      if (!host.audioNote().empty()) {
        std::fprintf(stderr, "%s: no sound: %s\n", program.name.c_str(), host.audioNote().c_str());
      }
      host.attach(machine);
      status = host.run([&] { return runOn(machine, program, options.programArguments); });
      status = afterRecording(status, recorders.finish(machine, program.name));
      const RealtimeReport done = host.report(machine);
      reportClipping(program.name, "the speaker's sound", done.clippedSamples, options.gainDb);
      if (report != nullptr) *report = done;
      if (options.hold) host.holdAtEnd(machine, program.name);
    }
  }
  SDL_Quit();
  return status;
}

int runProgram(int argc, char** argv, const Program& program) {
  ignoreBrokenPipes();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParsedOptions parsed = parseHostOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.name.c_str(),
                 pc::visibleLines(parsed.error).c_str(), program.name.c_str());
    return kBadHostOption;
  }
  const HostOptions& options = parsed.options;
  if (options.version) {
    printVersion(stdout, program.name);
    return 0;
  }
  if (options.help) {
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
    return status;
  }
  StopSignals signals;
  int status = options.headless ? runHeadless(options, program, &signals.request())
                                : runRealtime(options, program, nullptr, &signals.request());
  return signals.received() != 0 ? 128 + signals.received() : status;
}

}  // namespace host
