#include "host/run.h"

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "host/gif_recorder.h"
#include "host/help.h"
#include "host/realtime.h"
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

// Said once at the end, when a gain drove samples past 16 bits.
void reportClipping(const std::string& name, const char* where, std::int64_t clipped, double gainDb) {
  if (clipped == 0) return;
  std::fprintf(stderr, "%s: %lld samples of %s clipped at %+.1f dB\n", name.c_str(),
               static_cast<long long>(clipped), where, gainDb);
}

// The recorders the options ask for, the same in both hosts.
class Recorders {
 public:
  explicit Recorders(const HostOptions& options) : options_(options), snapshots_(options.snapshots) {}

  // Opens the files and attaches to the machine: an error message, or "".
  std::string attach(pc::Machine& machine) {
    std::string error;
    if (!options_.frameLog.empty()) {
      frameLog_ = std::make_unique<FrameLog>(options_.frameLog, error);
      if (!error.empty()) return error;
      frameLog_->attach(machine);
    }
    snapshots_.attach(machine);
    if (!options_.oplLog.empty()) {
      oplLog_ = std::make_unique<OplLog>(options_.oplLog, error);
      oplLog_->attach(machine);
    }
    if (error.empty() && !options_.wav.empty()) {
      wav_ = std::make_unique<WavRecorder>(options_.wav, options_.audioRateHz, options_.gainDb, error);
      wav_->attach(machine);
    }
    if (error.empty() && !options_.gif.empty()) {
      gif_ = std::make_unique<GifRecorder>(options_.gif, error);
      gif_->attach(machine);
    }
    return error;
  }

  // Closes the files after the run, telling on standard error of what went wrong or was missed.
  void finish(pc::Machine& machine, const std::string& name) {
    snapshots_.finish(machine);
    if (!options_.videoState.empty()) {
      std::string failed = writeVideoState(options_.videoState, machine);
      if (!failed.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), failed.c_str());
    }
    std::string error;
    if (wav_) {
      error = wav_->finish(machine);
      reportClipping(name, "the sound file", wav_->clippedSamples(), options_.gainDb);
    }
    if (error.empty() && gif_) error = gif_->finish(machine);
    if (error.empty() && oplLog_) error = oplLog_->finish();
    if (!error.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    if (!snapshots_.error().empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), snapshots_.error().c_str());
    for (const Snapshot& missed : snapshots_.pending()) {
      std::fprintf(stderr, "%s: no snapshot for %s: the run ended at %s ms\n", name.c_str(), missed.file.c_str(),
                   formatMilliseconds(machine.now()).c_str());
    }
  }

 private:
  const HostOptions& options_;
  std::unique_ptr<FrameLog> frameLog_;
  Snapshots snapshots_;
  std::unique_ptr<OplLog> oplLog_;
  std::unique_ptr<WavRecorder> wav_;
  std::unique_ptr<GifRecorder> gif_;
};

}  // namespace

std::string kitVersion() {
  return kKitVersion;
}

int runHeadless(const HostOptions& options, const Program& program) {
  pc::Machine machine(machineConfigFor(options));
  machine.setStopRequest(&interruptSignal);
  Recorders recorders(options);
  if (std::string error = recorders.attach(machine); !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), error.c_str());
    return kBadHostOption;
  }
  int status = runOn(machine, program, options.programArguments);
  recorders.finish(machine, program.name);
  return status;
}

int runRealtime(const HostOptions& options, const Program& program, RealtimeReport* report) {
  pc::MachineConfig config = machineConfigFor(options);
  config.escapeFrom = pc::kNever;  // a real-time run ends when its user ends it
  pc::Machine machine(std::move(config));
  int status = kBadHostOption;
  {
    RealtimeHost host(&interruptSignal);
    std::string error;
    if (!host.open(program.name, WindowOptions{options.scale, options.fullscreen},
                   options.videoMode, error, options.gainDb)) {
      std::fputs(noDisplayMessage(program.name, error).c_str(), stderr);
    } else {
      if (!host.audioNote().empty()) {
        std::fprintf(stderr, "%s: no sound: %s\n", program.name.c_str(), host.audioNote().c_str());
      }
      Recorders recorders(options);
      if (std::string failed = recorders.attach(machine); !failed.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.name.c_str(), failed.c_str());
      } else {
        host.attach(machine);
        status = runOn(machine, program, options.programArguments);
        recorders.finish(machine, program.name);
        const RealtimeReport done = host.report(machine);
        reportClipping(program.name, "the speaker's sound", done.clippedSamples, options.gainDb);
        if (report != nullptr) *report = done;
        if (options.hold) host.holdAtEnd(machine, program.name);
      }
    }
  }
  SDL_Quit();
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
  interruptSignal.store(false);
  std::signal(SIGINT, onInterruptSignal);
  int status = options.headless ? runHeadless(options, program) : runRealtime(options, program);
  std::signal(SIGINT, SIG_DFL);
  return status;
}

}  // namespace host
