#include "host/realtime.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "host/realtime_keys.h"

namespace host {

namespace {

// The longest the host sleeps before letting virtual time follow the wall clock again: what the
// sound device gets at a time, and how late a retrace can reach the window.
constexpr std::chrono::milliseconds kSlice{5};
// Retraces that come faster than this (a run catching up) are not all drawn.
constexpr std::chrono::milliseconds kMinDrawInterval{8};

}  // namespace

bool isGraphicsMode(std::uint8_t mode) {
  return mode > 0x03 && mode != 0x07;
}

std::string noDisplayMessage(const std::string& program, const std::string& error) {
  return program + ": cannot open a window: " + error + ". Use --headless to run without one.\n";
}

bool RealtimeHost::open(const std::string& title, const WindowOptions& options,
                        std::uint8_t startMode, std::string& error, double gainDb) {
  // The host's own signal handlers ask the program to end; SDL must not take the signals over.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  title_ = title;
  windowOptions_ = options;
  if (isGraphicsMode(startMode) && !openWindow(error)) return false;
  if (!audio_.open(gainDb))
    audioNote_ = audio_.error().empty() ? "no audio device" : audio_.error();
  if (!windowOpen_) console_.take();
  return true;
}

bool RealtimeHost::openWindow(std::string& error) {
  if (windowOpen_) return true;
  if (!window_.open(title_, windowOptions_)) {
    error = window_.error();
    return false;
  }
  windowOpen_ = true;
  console_.release();  // the window is the console now
  return true;
}

bool RealtimeHost::askForWindow(std::string& error) {
  std::unique_lock lock(mutex_);
  windowWanted_ = true;
  mainWake_.notify_all();
  machineWake_.wait(lock, [this] { return windowAnswered_; });
  windowAnswered_ = false;
  error = windowError_;
  return windowOpen_;
}

void RealtimeHost::modeSet(std::uint8_t mode, pc::Machine& machine) {
  if (windowOpen_ || !isGraphicsMode(mode)) return;
  std::string error;
  if (askForWindow(error)) return;
  console_.release();
  std::fputs(noDisplayMessage(title_, error).c_str(), stderr);
  machine.terminate(kNoDisplayStatus);
}

void RealtimeHost::attach(pc::Machine& machine) {
  machine.setHostLink(this);
  machine.addModeObserver(
      [this, &machine](std::uint8_t mode, pc::Clocks) { modeSet(mode, machine); });
  machine.addRetraceObserver(
      [this, &machine](const pc::DisplayedImage& image) { retrace(image, machine); });
  if (audio_.isOpen()) {
    machine.addAudioSink([this](std::span<const std::int16_t> samples) { audio_.play(samples); });
  }
  start_ = WallClock::now();
  virtualStart_ = machine.now();
  pacer_.emplace(start_, virtualStart_);
}

int RealtimeHost::run(const std::function<int()>& program) {
  int status = 0;
  std::thread machine([&] {
    status = program();
    {
      std::lock_guard lock(mutex_);
      programEnded_ = true;
    }
    mainWake_.notify_all();
    window_.wake();
  });
  serve();
  machine.join();
  return status;
}

// The main thread while the program runs: without a window it waits to be asked for one; with
// it, for the window's events, the painted pictures among them.
void RealtimeHost::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (windowWanted_) {
      windowWanted_ = false;
      lock.unlock();
      std::string error;
      openWindow(error);
      lock.lock();
      windowError_ = error;
      windowAnswered_ = true;
      machineWake_.notify_all();
      continue;
    }
    if (programEnded_) return;
    if (windowOpen_ && !displayLost_ && window_.displayLost()) loseDisplay();
    if (!windowOpen_ || displayLost_) {
      mainWake_.wait(lock);
      continue;
    }
    lock.unlock();
    SDL_Event event;
    // The machine's thread wakes this wait when it has something for it; the timeout is a
    // safety net only.
    if (SDL_WaitEventTimeout(&event, 250) != 0) {
      // What came together reaches the program together, as it did when one poll took it all.
      std::vector<Input> input;
      handle(event, input);
      while (SDL_PollEvent(&event) != 0) handle(event, input);
      lock.lock();
      if (!input.empty()) {
        input_.insert(input_.end(), input.begin(), input.end());
        machineWake_.notify_all();
      }
      continue;
    }
    lock.lock();
  }
}

// Called with the lock held. Nothing more is asked of the window; the program is stopped where
// it is, as by a signal's hard stop, and the host finishes the recordings.
void RealtimeHost::loseDisplay() {
  displayLost_ = true;
  std::fprintf(stderr,
               "%s: the display is gone (its X connection broke); the run ends as for "
               "SIGHUP\n",
               title_.c_str());
  int none = 0;
  stop_->status.compare_exchange_strong(none, kDisplayLostStatus);
  stop_->quit.store(true);
  stop_->now.store(true);
  machineWake_.notify_all();
}

void RealtimeHost::handle(const SDL_Event& event, std::vector<Input>& input) {
  switch (event.type) {
    case SDL_QUIT:
      stop_->quit.store(true);
      {
        std::lock_guard lock(mutex_);  // so that a wait about to begin sees it
      }
      machineWake_.notify_all();
      return;
    case SDL_KEYDOWN: {
      if (window_.takeKey(event.key)) return;
      auto code = biosKeyFor(event.key.keysym.sym, event.key.keysym.mod);
      if (code) input.push_back(Input{pc::InputEvent::Kind::Key, *code});
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT) {
        input.push_back(Input{pc::InputEvent::Kind::LeftClick, 0});
      } else if (event.button.button == SDL_BUTTON_RIGHT) {
        input.push_back(Input{pc::InputEvent::Kind::RightClick, 0});
      }
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        window_.redraw();
      }
      return;
    default:
      if (window_.isWake(event)) window_.present();
      return;
  }
}

void RealtimeHost::sync(pc::Machine& machine, pc::Clocks until) {
  const WallClock::time_point deadline = pacer_->deadlineFor(until);
  bool input = deliverInput(machine);
  for (;;) {
    followWallClock(machine, until);
    if (input || stop_->quit.load() || WallClock::now() >= deadline) break;
    // The sound device is fed a slice at a time. Without one nothing is due before the deadline
    // (the screen cannot change before the next event), so the host sleeps right up to it.
    const WallClock::time_point wake =
        audio_.isOpen() ? std::min(deadline, WallClock::now() + kSlice) : deadline;
    input = waitUntil(wake, machine);
  }
}

// Nothing happens before `until`, so virtual time may run on to just short of it: retraces are
// then drawn and samples played when they are due, not all at the end of a long wait.
void RealtimeHost::followWallClock(pc::Machine& machine, pc::Clocks until) {
  pc::Clocks reached = std::min(pacer_->virtualTimeAt(WallClock::now()), until - 1);
  if (reached > machine.now()) machine.advanceTo(reached);
  machine.renderAudio();
}

bool RealtimeHost::waitUntil(WallClock::time_point deadline, pc::Machine& machine) {
  if (!windowOpen_) return waitForTerminal(deadline, machine);
  {
    std::unique_lock lock(mutex_);
    machineWake_.wait_until(lock, deadline,
                            [this] { return !input_.empty() || stop_->quit.load(); });
  }
  return deliverInput(machine);
}

// Without a window, only the terminal (when there is one) wakes the host early.
bool RealtimeHost::waitForTerminal(WallClock::time_point deadline, pc::Machine& machine) {
  if (!console_.taken()) {
    std::this_thread::sleep_until(deadline);
    return false;
  }
  while (WallClock::now() < deadline) {
    if (console_.wait(deadline - WallClock::now()) && deliverTerminalKeys(machine)) return true;
  }
  return deliverTerminalKeys(machine);
}

bool RealtimeHost::deliverTerminalKeys(pc::Machine& machine) {
  bool input = false;
  for (std::uint16_t code : console_.readKeys()) {
    machine.deliverInput(pc::InputEvent{machine.now(), pc::InputEvent::Kind::Key, code});
    input = true;
  }
  return input;
}

bool RealtimeHost::deliverInput(pc::Machine& machine) {
  if (!windowOpen_) return deliverTerminalKeys(machine);
  std::deque<Input> input;
  {
    std::lock_guard lock(mutex_);
    input.swap(input_);
  }
  for (const Input& in : input)
    machine.deliverInput(pc::InputEvent{machine.now(), in.kind, in.code});
  return !input.empty();
}

void RealtimeHost::retrace(const pc::DisplayedImage& image, pc::Machine& machine) {
  ++retraces_;
  if (!windowOpen_) return;  // the terminal shows what a text mode prints
  WallClock::time_point now = WallClock::now();
  if (framesDrawn_ > 0 && now - lastDraw_ < kMinDrawInterval) return;
  if (window_.show(image, textScreenOf(machine.bios()))) {
    ++framesDrawn_;
    lastDraw_ = now;
  }
}

bool RealtimeHost::holdAtEnd(pc::Machine& machine, const std::string& program) {
  const bool stopped = stop_->quit.load() || stop_->now.load();
  if (stopped || !windowOpen_ || !isGraphicsMode(machine.videoMode())) return false;
  std::fprintf(stderr, "%s: ended; its last picture stays until a key or the window's close\n",
               program.c_str());
  // The last retraces may have come too fast to be drawn.
  window_.show(machine.displayedImage(), textScreenOf(machine.bios()));
  window_.holdUntilDismissed(&stop_->quit);
  return true;
}

RealtimeReport RealtimeHost::report(const pc::Machine& machine) const {
  RealtimeReport r;
  r.retraces = retraces_;
  r.framesDrawn = framesDrawn_;
  r.virtualTime = machine.now() - virtualStart_;
  r.wallTime = std::chrono::duration_cast<std::chrono::nanoseconds>(WallClock::now() - start_);
  r.window = windowOpen_;
  r.audio = audio_.isOpen();
  r.audioRateHz = audio_.rateHz();
  r.audioLimits = audio_.limits();
  r.samplesPlayed = audio_.samplesPlayed();
  r.clippedSamples = audio_.clippedSamples();
  r.mostQueued = audio_.mostQueued();
  r.cushionRebuilds = audio_.cushionRebuilds();
  return r;
}

}  // namespace host
