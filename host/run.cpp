#include "host/run.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "host/help.h"
#include "host/program_run.h"
#include "host/progress.h"
#include "host/realtime.h"
#include "host/recorders.h"
#include "host/stop_signals.h"
#include "pc/visible_text.h"

namespace host {

namespace {

// The run's status once the recorders are finished.
int afterRecording(int programStatus, bool recorded) {
  return recorded ? programStatus : kRecorderFailed;
}

}  // namespace

int runHeadless(const HostOptions& options, const Program& program, pc::StopRequest* stop) {
  pc::Machine machine(machineConfigFor(options));
  machine.setStopRequest(stop);
  Recorders recorders(options);
  if (std::string error = recorders.attach(machine); !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), error.c_str());
    return kBadHostOption;
  }
  // On a terminal, a recording tells how far it has come; the line is gone before the
  // recorders say anything. A run that the default end stopped (not its program) says so, since
  // a recording cut there may surprise.
  std::optional<Progress> progress;
  if (options.records() && ::isatty(STDERR_FILENO)) {
    progress.emplace(stderr, program.name, options.durationSeconds);
    machine.setHostLink(&*progress);
  }
  int status = runOn(machine, program, options.programArguments);
  machine.setHostLink(nullptr);
  const bool noteDefaultEnd = progress.has_value() && !options.durationGiven &&
                              machine.now() >= pc::secondsToClocks(options.durationSeconds);
  progress.reset();
  if (noteDefaultEnd)
    std::fputs(defaultDurationNote(program.name, options.durationSeconds).c_str(), stderr);
  return afterRecording(status, recorders.finish(machine, program.name));
}

int runRealtime(const HostOptions& options, const Program& program, RealtimeReport* report,
                pc::StopRequest* stop) {
  pc::MachineConfig config = machineConfigFor(options);
  // A real-time run ends when its user ends it, or at the --duration asked for.
  config.escapeFrom =
      options.durationGiven ? pc::secondsToClocks(options.durationSeconds) : pc::kNever;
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
  bool displayLost = false;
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
      if (host.terminalTaken() && !program.terminalNote.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.name.c_str(), program.terminalNote.c_str());
      }
      host.attach(machine);
      status = host.run([&] { return runOn(machine, program, options.programArguments); });
      status = afterRecording(status, recorders.finish(machine, program.name));
      const RealtimeReport done = host.report(machine);
      reportClipping(program.name, "the speaker's sound", done.clippedSamples, options.gainDb);
      if (report != nullptr) *report = done;
      if (options.hold) host.holdAtEnd(machine, program.name);
    }
    displayLost = host.displayLost();
  }
  if (!displayLost) SDL_Quit();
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
  if (options.help) return printHelp(options, program);
  StopSignals signals;
  int status = options.headless ? runHeadless(options, program, &signals.request())
                                : runRealtime(options, program, nullptr, &signals.request());
  return signals.received() != 0 ? 128 + signals.received() : status;
}

}  // namespace host
