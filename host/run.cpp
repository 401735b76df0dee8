#include "host/run.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "host/recorders.h"

namespace host {

namespace {

std::atomic<bool> interruptSignal{false};

extern "C" void onInterruptSignal(int) { interruptSignal.store(true); }

// Runs the program on the machine, catching the one unwinding way out.
int runOn(pc::Machine& machine, const Program& program, const std::vector<std::string>& arguments) {
  pc::MachineScope scope(machine);
  int status;
  try {
    status = program.main(arguments);
  } catch (const pc::ProgramExit& exit) {
    status = exit.code;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace

std::string kitVersion() { return "0.1.0"; }

int runHeadless(const HostOptions& options, const Program& program) {
  pc::Machine machine(machineConfigFor(options));
  machine.setStopRequest(&interruptSignal);

  std::unique_ptr<FrameLog> frameLog;
  if (!options.frameLog.empty()) {
    std::string error;
    frameLog = std::make_unique<FrameLog>(options.frameLog, error);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", program.name.c_str(), error.c_str());
      return kBadHostOption;
    }
    frameLog->attach(machine);
  }
  Snapshots snapshots(options.snapshots);
  snapshots.attach(machine);
  std::unique_ptr<OplLog> oplLog;
  std::unique_ptr<WavRecorder> wav;
  std::string error;
  if (!options.oplLog.empty()) {
    oplLog = std::make_unique<OplLog>(options.oplLog, error);
    oplLog->attach(machine);
  }
  if (error.empty() && !options.wav.empty()) {
    wav = std::make_unique<WavRecorder>(options.wav, error);
    wav->attach(machine);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), error.c_str());
    return kBadHostOption;
  }

  int status = runOn(machine, program, options.programArguments);

  snapshots.finish(machine);
  if (!options.videoState.empty()) {
    std::string failed = writeVideoState(options.videoState, machine);
    if (!failed.empty()) std::fprintf(stderr, "%s: %s\n", program.name.c_str(), failed.c_str());
  }

  if (wav) error = wav->finish(machine);
  if (error.empty() && oplLog) error = oplLog->finish();
  if (!error.empty()) std::fprintf(stderr, "%s: %s\n", program.name.c_str(), error.c_str());

  if (!snapshots.error().empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), snapshots.error().c_str());
  }
  for (const Snapshot& missed : snapshots.pending()) {
    std::fprintf(stderr, "%s: no snapshot for %s: the run ended at %s ms\n", program.name.c_str(),
                 missed.file.c_str(), formatMilliseconds(machine.now()).c_str());
  }
  return status;
}

int runProgram(int argc, char** argv, const Program& program) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParsedOptions parsed = parseHostOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.name.c_str(), parsed.error.c_str(),
                 program.name.c_str());
    return kBadHostOption;
  }
  const HostOptions& options = parsed.options;
  if (options.version) {
    std::printf("%s %s (presentation kit)\n", program.name.c_str(), kitVersion().c_str());
    return 0;
  }
  if (options.help) {
    printHostOptions(stdout, program.name);
    std::fflush(stdout);
    pc::Machine machine(machineConfigFor(options));
    return runOn(machine, Program{program.name, [&](const std::vector<std::string>&) {
                                    if (program.usage) program.usage();
                                    return 0;
                                  }, nullptr},
                 {});
  }
  std::signal(SIGINT, onInterruptSignal);
  // The real-time host (window and audio) is its own piece; until it is in, every run is
  // headless.
  int status = runHeadless(options, program);
  std::signal(SIGINT, SIG_DFL);
  return status;
}

}  // namespace host
