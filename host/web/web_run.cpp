// The browser's runProgram: the same entry as the other hosts', for the page to call as the
// program's main (site/kit.js passes the command line). Drives are the files the page was given,
// in the module's own memory file system, with C: the folder the program starts in.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "host/help.h"
#include "host/program_run.h"
#include "host/run.h"
#include "host/text_records.h"
#include "host/web/web_host.h"
#include "host/web_keys.h"

EM_JS(void, kitPageEnded, (int status), { Module.kitPage.ended(status); });

namespace host {

namespace {

// The run in progress, for the page's input between the program's turns. One module instance
// runs one program once.
WebHost* running = nullptr;
pc::StopRequest* runningStop = nullptr;

// The recordings of the other hosts that a page cannot keep: each needs a file the visitor would
// have to fetch from the module's memory.
std::string refusedInPage(const HostOptions& o) {
  const std::pair<bool, const char*> refused[] = {
      {!o.snapshots.empty(), "--snapshot"},
      {!o.wav.empty(), "--wav"},
      {!o.gif.empty(), "--gif"},
      {!o.webp.empty(), "--webp"},
      {!o.pngDir.empty(), "--png-dir"},
      {!o.oplLog.empty(), "--opl-log"},
      {!o.vgm.empty(), "--vgm"},
      {!o.dos.drives.empty(), "--drive"},
  };
  for (const auto& [given, name] : refused) {
    if (given) {
      return std::string(name) +
             " is not offered in a web page: the page keeps the frame log and a PNG of the "
             "screen, and its drive C: is the files it was given";
    }
  }
  return "";
}

int runInPage(const HostOptions& options, const Program& program) {
  pc::MachineConfig config = machineConfigFor(options);
  if (!options.headless) config.escapeFrom = pc::kNever;  // the visitor ends a paced run
  pc::Machine machine(std::move(config));
  pc::StopRequest stop;
  machine.setStopRequest(&stop);
  std::string error;
  std::optional<FrameLog> frameLog;
  std::optional<VideoState> videoState;
  if (!options.frameLog.empty()) frameLog.emplace(options.frameLog, error);
  if (error.empty() && !options.videoState.empty()) videoState.emplace(options.videoState, error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), error.c_str());
    return kBadHostOption;
  }
  if (frameLog) frameLog->attach(machine);
  WebHost host(&stop, !options.headless);
  host.attach(machine);
  running = &host;
  runningStop = &stop;
  int status = runOn(machine, program, options.programArguments);
  running = nullptr;
  runningStop = nullptr;
  host.flush(machine);
  std::vector<std::string> errors;
  if (frameLog) errors.push_back(frameLog->finish());
  if (videoState) errors.push_back(videoState->finish(machine));
  for (const std::string& e : errors) {
    if (e.empty()) continue;
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(), e.c_str());
    status = kRecorderFailed;
  }
  return status;
}

int run(int argc, char** argv, const Program& program) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  ParsedOptions parsed = parseHostOptions(arguments);
  if (parsed.error.empty()) parsed.error = refusedInPage(parsed.options);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.name.c_str(), parsed.error.c_str(),
                 program.name.c_str());
    return kBadHostOption;
  }
  if (parsed.options.version) {
    printVersion(stdout, program.name);
    return 0;
  }
  if (parsed.options.help) return printHelp(parsed.options, program);
  return runInPage(parsed.options, program);
}

}  // namespace

int runProgram(int argc, char** argv, const Program& program) {
  const int status = run(argc, argv, program);
  std::fflush(stdout);
  std::fflush(stderr);
  kitPageEnded(status);
  return status;
}

}  // namespace host

// The page's input, between the program's turns. Each answers whether the run took it.
extern "C" {

EMSCRIPTEN_KEEPALIVE int kitKey(const char* key, int ctrl, int alt) {
  if (host::running == nullptr) return 0;
  const auto code = host::biosKeyForDomKey(key, ctrl != 0, alt != 0);
  if (!code) return 0;
  host::running->push({pc::InputEvent::Kind::Key, *code});
  return 1;
}

EMSCRIPTEN_KEEPALIVE int kitClick(int right) {
  if (host::running == nullptr) return 0;
  host::running->push(
      {right != 0 ? pc::InputEvent::Kind::RightClick : pc::InputEvent::Kind::LeftClick, 0});
  return 1;
}

// The Stop button: as the window's close, the program is asked to end through its own quit
// path; asked again, it is stopped where it is.
EMSCRIPTEN_KEEPALIVE int kitStop() {
  if (host::runningStop == nullptr) return 0;
  if (host::runningStop->quit.load()) {
    host::runningStop->status.store(130);
    host::runningStop->now.store(true);
  } else {
    host::runningStop->quit.store(true);
  }
  return 1;
}
}
