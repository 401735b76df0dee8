#pragma once
// The real-time host: the machine's virtual time paced to the wall clock, its screen in a
// window, its FM chip on the sound device, and real keys and mouse buttons fed in.
//
// At a poll point the host lets virtual time follow the wall clock, a few milliseconds at a
// time, up to the moment the machine is about to run on to, so that retraces reach the window
// and samples reach the sound device when they are due; real input ends the wait early and is
// delivered at once. A program that works for long without a poll point falls behind and then
// catches up: every deadline is reckoned from the run's start instant.
//
// The program and its machine run on a thread of their own, which also converts and scales
// each new picture; the main thread keeps the window: it waits for the window's events, hands
// input over, opens the window when a graphics mode is first set, and puts the painted
// pictures on the screen.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_out.h"
#include "host/pacer.h"
#include "host/terminal_console.h"
#include "host/window.h"
#include "pc/machine.h"

union SDL_Event;

namespace host {

// How a real-time run went, for tests and diagnostics.
struct RealtimeReport {
  std::int64_t retraces = 0;     // retraces the window was told of
  std::int64_t framesDrawn = 0;  // of them, those that changed what the window shows
  pc::Clocks virtualTime = 0;    // virtual time passed
  std::chrono::nanoseconds wallTime{0};
  bool window = false;  // a window was opened
  bool audio = false;   // a sound device was open
  int audioRateHz = 0;  // the device's rate; the counts below are in its samples
  QueueLimits audioLimits;
  std::int64_t samplesPlayed = 0;
  std::int64_t clippedSamples = 0;  // cut to 16 bits after the gain
  std::size_t mostQueued = 0;       // the largest the device's queue was
  int cushionRebuilds = 0;          // times the queue was found empty (the first fill included)
};

// Text modes (00h-03h, 07h) need no window; every other mode does.
bool isGraphicsMode(std::uint8_t mode);
// What a program is told when it needs a window and no display can be opened.
std::string noDisplayMessage(const std::string& program, const std::string& error);
inline constexpr int kNoDisplayStatus = 2;
// A display lost during the run (the X server ended, or the connection was killed) ends it as a
// hangup does, SIGHUP's 128 + 1: the program stopped, its recordings finished.
inline constexpr int kDisplayLostStatus = 129;

class RealtimeHost final : public pc::HostLink {
 public:
  // Closing the window asks the program to end through `stop`, which the machine heeds; a stop
  // asked for by anyone ends the wait at a poll point at once.
  explicit RealtimeHost(pc::StopRequest* stop) : stop_(stop) {}

  // Opens the sound device (without one the run goes on silent; audioNote() says why), and the
  // window when the screen starts in a graphics mode (false, with the reason, when there is no
  // display); else takes the terminal as the console when standard input is one.
  bool open(const std::string& title, const WindowOptions& options, std::uint8_t startMode,
            std::string& error, double gainDb = 0);
  const std::string& audioNote() const { return audioNote_; }
  bool windowOpen() const { return windowOpen_; }
  // Whether the window's display was lost during the run: then SDL's video is never shut down
  // (it would wait for a server that is gone).
  bool displayLost() const { return displayLost_; }
  bool terminalTaken() const { return console_.taken(); }

  // Becomes the machine's host link, display watcher and audio sink; the run's clock starts.
  // The machine heeds the same stop request as the host.
  void attach(pc::Machine& machine);
  // Runs `program` (the program on the attached machine) on a thread of its own and serves the
  // window until it has ended; returns its status.
  int run(const std::function<int()>& program);
  void sync(pc::Machine& machine, pc::Clocks until) override;

  // After the program has ended in a graphics mode: its last picture stays up until a key or
  // the window's close (not when the run was ended by the window's close or an interrupt).
  // Returns whether it held.
  bool holdAtEnd(pc::Machine& machine, const std::string& program);

  RealtimeReport report(const pc::Machine& machine) const;

 private:
  // Input from the window, for the machine's thread to deliver.
  struct Input {
    pc::InputEvent::Kind kind = pc::InputEvent::Kind::Key;
    std::uint16_t code = 0;
  };

  // The main thread's side.
  void serve();
  void loseDisplay();
  // Input that the event brings is added to `input`.
  void handle(const SDL_Event& event, std::vector<Input>& input);
  bool openWindow(std::string& error);

  // The machine's side. Each returns whether input was delivered.
  bool deliverInput(pc::Machine& machine);
  bool waitUntil(WallClock::time_point deadline, pc::Machine& machine);
  bool waitForTerminal(WallClock::time_point deadline, pc::Machine& machine);
  bool deliverTerminalKeys(pc::Machine& machine);
  // Asks the main thread for the window and waits for it.
  bool askForWindow(std::string& error);
  // A mode set: a graphics mode needs the window; without a display the run ends here.
  void modeSet(std::uint8_t mode, pc::Machine& machine);
  void followWallClock(pc::Machine& machine, pc::Clocks until);
  void retrace(const pc::DisplayedImage& image, pc::Machine& machine);

  pc::StopRequest* stop_;
  Window window_;
  // Set by the main thread only, before the machine's thread starts or while it waits in
  // askForWindow.
  bool windowOpen_ = false;
  bool displayLost_ = false;  // main thread only
  std::string title_;
  WindowOptions windowOptions_;
  TerminalConsole console_;
  AudioOut audio_;
  std::string audioNote_;
  std::optional<Pacer> pacer_;
  WallClock::time_point start_{};
  pc::Clocks virtualStart_ = 0;
  WallClock::time_point lastDraw_{};
  std::int64_t retraces_ = 0;
  std::int64_t framesDrawn_ = 0;

  // Between the two threads.
  std::mutex mutex_;
  std::condition_variable machineWake_;  // input came, or the window asked for was answered
  std::condition_variable mainWake_;     // the window is asked for, or the program ended
  std::deque<Input> input_;
  bool windowWanted_ = false;
  bool windowAnswered_ = false;
  std::string windowError_;
  bool programEnded_ = false;
};

}  // namespace host
