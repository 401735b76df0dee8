// Real-time runs in-process, on SDL's dummy video and audio drivers so that no display or sound
// card is needed: pacing to the wall clock, catching up, frames in the window, sound queued,
// input in, and the ways a run ends or cannot start. Time bounds are generous: they tell a
// paced run from an unpaced or drifting one, not one machine's speed from another's.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/realtime.h"
#include "host/run.h"
#include "host/window.h"
#include "pc/ega.h"
#include "pc/ports.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class RealtimeRun : public testing::Test {
 protected:
  ScopedEnv video_{"SDL_VIDEODRIVER", "dummy"};
  ScopedEnv audio_{"SDL_AUDIODRIVER", "dummy"};
};

// The options of a run that ends when its program does, as every automated run's.
HostOptions noHold() {
  HostOptions options;
  options.hold = false;
  return options;
}

void setColour(pc::Machine& m, std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  m.out(pc::port::kDacWriteIndex, index);
  m.out(pc::port::kDacData, r);
  m.out(pc::port::kDacData, g);
  m.out(pc::port::kDacData, b);
}

// Polls the keyboard until the BIOS tick count reaches `ticks`, drawing a pixel a tick.
void pollUntilTick(pc::Machine& m, std::uint32_t ticks) {
  while (m.bios().tickCount() < ticks) {
    std::uint32_t tick = m.bios().tickCount();
    m.vga().memory()[tick % pc::Vga::kScreenBytes] = 1;
    while (m.bios().tickCount() == tick) m.bios().keyStatus();
  }
}

// A second of virtual time (18 BIOS ticks plus a little) with a tone on the FM chip, and half a
// second of host work without a poll point a fifth of the way in.
int pacedProgram(const std::vector<std::string>&) {
  pc::Machine& m = pc::machine();
  m.bios().setVideoMode(0x13);
  setColour(m, 1, 63, 0, 0);
  const std::pair<std::uint8_t, std::uint8_t> tone[] = {
      {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x10}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
      {0x80, 0x77}, {0x83, 0x77}, {0xA0, 0x98}, {0xC0, 0x01}, {0xB0, 0x31}};
  for (auto [reg, value] : tone) {
    m.out(pc::port::kOplAddress, reg);
    m.out(pc::port::kOplData, value);
  }
  pollUntilTick(m, 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  pollUntilTick(m, 19);
  return 7;
}

TEST_F(RealtimeRun, PacedToTheWallClockAndCatchesUp) {
  fs::path log =
      fs::path(testing::TempDir()) / ("kit-rt-frames-" + std::to_string(::getpid()) + ".log");
  HostOptions options = noHold();
  options.frameLog = log.string();
  RealtimeReport report;
  auto start = std::chrono::steady_clock::now();
  int status = runRealtime(options, Program{"paced", pacedProgram, nullptr}, &report);
  double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(status, 7);

  // 19 ticks of 65536 clocks: 1.04 s of virtual time, and about as much wall time. Unpaced, the
  // run would take milliseconds; had the half second without a poll point not been caught up,
  // it would take 1.5 s.
  double virtualSeconds = static_cast<double>(report.virtualTime) / pc::kClocksPerSecond;
  EXPECT_NEAR(virtualSeconds, 19 * 65536.0 / pc::kClocksPerSecond, 0.06);
  EXPECT_GT(wallSeconds, virtualSeconds - 0.1);
  EXPECT_LT(wallSeconds, virtualSeconds + 0.4);
  EXPECT_NEAR(std::chrono::duration<double>(report.wallTime).count(), virtualSeconds, 0.4);

  // Every retrace reached the window; the picture changed once a tick, and most of those were
  // drawn (some fall in the catching up, where not every retrace is drawn).
  EXPECT_NEAR(static_cast<double>(report.retraces), virtualSeconds * 70.086, 2);
  EXPECT_GE(report.framesDrawn, 8);
  EXPECT_LE(report.framesDrawn, 25);

  // The chip's output went to the device, which never held more than its limit.
  EXPECT_TRUE(report.audio);
  EXPECT_GT(report.samplesPlayed, 49716 / 2);
  EXPECT_LE(report.mostQueued, report.audioLimits.maxSamples);
  EXPECT_GE(report.cushionRebuilds, 1);
  std::printf(
      "wall %.3f s, virtual %.3f s, %lld of %lld retraces drawn, %lld samples, queue at most %zu, "
      "%d cushion fills\n",
      wallSeconds, virtualSeconds, static_cast<long long>(report.framesDrawn),
      static_cast<long long>(report.retraces), static_cast<long long>(report.samplesPlayed),
      report.mostQueued, report.cushionRebuilds);

  // The recorders work as in the headless host.
  std::ifstream in(log);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  EXPECT_EQ(text.rfind("mode=13 t=0.000\nframe=1 t=14.268 pix=", 0), 0u) << text;
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 15);
  fs::remove(log);
}

// Clicks and types Shift+A into its own window (which its mode set opens), then closes it, and
// waits for Esc. The window's events are taken on the main thread, the program runs on another:
// the click goes first, so that it has arrived once the key has.
int typingProgram(const std::vector<std::string>&) {
  pc::Machine& m = pc::machine();
  m.bios().setVideoMode(0x13);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_RIGHT;
  SDL_PushEvent(&click);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_a;
  key.key.keysym.mod = KMOD_LSHIFT;
  SDL_PushEvent(&key);
  std::uint16_t typed = m.bios().readKey();
  std::uint16_t clicks = m.mouse().takePresses(pc::Mouse::kRight);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  // Closing the window makes every key read find Esc.
  while (m.bios().readKey() != pc::key::kEsc) {
  }
  return typed == 0x1E41 && clicks == 1 ? 0 : 1;
}

TEST_F(RealtimeRun, InputArrivesAndClosingTheWindowEndsTheProgram) {
  RealtimeReport report;
  EXPECT_EQ(runRealtime(noHold(), Program{"typing", typingProgram, nullptr}, &report), 0);
  // Input wakes the host at once: the run ends long before a timer tick would be waited out
  // many times over.
  EXPECT_LT(std::chrono::duration<double>(report.wallTime).count(), 1.0);
}

void pushKey(SDL_Keycode key, std::uint16_t modifiers, bool repeat = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.keysym.mod = modifiers;
  event.key.repeat = repeat ? 1 : 0;
  SDL_PushEvent(&event);
}

// Ends in mode 13h with 7.
int endsInGraphics(const std::vector<std::string>&) {
  pc::machine().bios().setVideoMode(0x13);
  return 7;
}

TEST_F(RealtimeRun, AProgramThatEndsInGraphicsLeavesItsPictureUpUntilAKey) {
  for (bool hold : {true, false}) {
    HostOptions options;
    options.hold = hold;
    // First what does not end a hold: the window's own key, a modifier alone and a repeated
    // key; then a key. Only while SDL runs: a run that does not hold has quit it long before.
    std::thread key([hold] {
      if (!hold) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      pushKey(SDLK_F11, KMOD_NONE);
      pushKey(SDLK_LALT, KMOD_LALT);
      pushKey(SDLK_SPACE, KMOD_NONE, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      pushKey(SDLK_SPACE, KMOD_NONE);
    });
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    int status = runRealtime(options, Program{"pic", endsInGraphics, nullptr});
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string err = testing::internal::GetCapturedStderr();
    key.join();
    EXPECT_EQ(status, 7) << hold;
    if (hold) {
      EXPECT_GE(seconds, 0.35);
      EXPECT_EQ(err, "pic: ended; its last picture stays until a key or the window's close\n");
    } else {
      EXPECT_LT(seconds, 0.35);
      EXPECT_EQ(err, "");
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
}

TEST_F(RealtimeRun, AProgramThatEndsInTextModeDoesNotHold) {
  Program program{"text", [](const std::vector<std::string>&) { return 3; }, nullptr};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runRealtime(HostOptions{}, program), 3);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.35);
}

// A --duration given ends a real-time run as it ends a headless one: every key read after it
// finds Esc. Without one, the run goes on until its user ends it.
TEST_F(RealtimeRun, AGivenDurationEndsTheRunAtThatVirtualTime) {
  Program waitsForEsc{"waits",
                      [](const std::vector<std::string>&) {
                        pc::Machine& m = pc::machine();
                        while (m.now() < 2 * pc::kClocksPerSecond) {
                          if (m.bios().keyStatus() && m.bios().readKey() == pc::key::kEsc)
                            return static_cast<int>(m.now() * 10 / pc::kClocksPerSecond);
                        }
                        return -1;  // no Esc came
                      },
                      nullptr};
  HostOptions options = noHold();
  options.durationSeconds = 0.5;
  options.durationGiven = true;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runRealtime(options, waitsForEsc), 5) << "Esc in the tenth of a second after 0.5 s";
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(wallSeconds, 0.4) << "paced, not run through";
  EXPECT_LT(wallSeconds, 3.0);
}

TEST(RealtimeStart, NoDisplayIsAClearErrorAndTheProgramDoesNotStartInAGraphicsMode) {
  // No driver at all; and SDL falling back to its off-screen driver when the display it was
  // sent to is not there, as it does when DISPLAY is unset.
  for (const char* drivers : {"no-such-display", "no-such-display,offscreen"}) {
    ScopedEnv video("SDL_VIDEODRIVER", drivers);
    ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    bool started = false;
    Program program{"prog",
                    [&](const std::vector<std::string>&) {
                      started = true;
                      return 0;
                    },
                    nullptr};
    HostOptions options;
    options.videoMode = 0x13;
    testing::internal::CaptureStderr();
    options.hold = false;
    EXPECT_EQ(runRealtime(options, program), kBadHostOption) << drivers;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("prog: cannot open a window: ", 0), 0u) << err;
    EXPECT_NE(err.find("Use --headless"), std::string::npos) << err;
    EXPECT_FALSE(started) << drivers;
  }
}

// A program in a text mode needs no display and opens no window; one that sets a graphics mode
// ends there when no display can be opened, with its recorders finished.
TEST(RealtimeStart, TextModeNeedsNoWindowAndAGraphicsModeWithoutADisplayEndsTheRun) {
  ScopedEnv video("SDL_VIDEODRIVER", "no-such-display");
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  bool afterModeSet = false;
  Program program{"prog",
                  [&](const std::vector<std::string>& arguments) {
                    pc::machine().advance(pc::kClocksPerSecond / 20);
                    if (arguments.empty()) return 5;
                    pc::machine().bios().setVideoMode(0x13);
                    afterModeSet = true;
                    return 0;
                  },
                  nullptr};
  RealtimeReport report;
  testing::internal::CaptureStderr();
  EXPECT_EQ(runRealtime(HostOptions{}, program, &report), 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(report.window);
  EXPECT_GT(report.retraces, 0) << "the display ran on without a window";

  fs::path log =
      fs::path(testing::TempDir()) / ("kit-rt-nodisplay-" + std::to_string(::getpid()) + ".log");
  HostOptions options;
  options.frameLog = log.string();
  options.programArguments = {"graphics"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(runRealtime(options, program), kBadHostOption);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("prog: cannot open a window: ", 0), 0u) << err;
  EXPECT_NE(err.find("Use --headless"), std::string::npos) << err;
  EXPECT_FALSE(afterModeSet);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "mode=13 t=49.999\n") << "the frame log is written and closed";
  fs::remove(log);
}

TEST(RealtimeStart, NoSoundDeviceRunsSilent) {
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv audio("SDL_AUDIODRIVER", "no-such-sound");
  Program program{"prog",
                  [](const std::vector<std::string>&) {
                    pc::machine().advance(pc::kClocksPerSecond / 10);
                    return 4;
                  },
                  nullptr};
  RealtimeReport report;
  testing::internal::CaptureStderr();
  EXPECT_EQ(runRealtime(noHold(), program, &report), 4);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("prog: no sound: ", 0), 0u) << err;
  EXPECT_FALSE(report.audio);
}

// The window's own pixels, read back from the renderer.
class WindowPixels : public RealtimeRun {
 protected:
  std::uint32_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }
  void capture(Window& window) { pixels_ = window.capture(width_, height_); }
  std::vector<std::uint32_t> pixels_;
  int width_ = 0, height_ = 0;
};

TEST_F(WindowPixels, GraphicsThroughTheDacAndTextInTheFont) {
  Window window;
  ASSERT_TRUE(window.open("pixels", WindowOptions{2, false})) << window.error();
  std::vector<std::uint8_t> screen(pc::Vga::kScreenBytes, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 160; ++x) screen[static_cast<std::size_t>(y * 320 + x)] = 1;  // left half
  }
  std::array<std::uint8_t, pc::Vga::kDacBytes> dac{};
  dac[3] = 63;  // 1: red
  dac[5] = 32;  //    with some blue: 32 -> 130
  TextScreen text;
  text.cursorRow = 24;  // the cursor under the last cell, away from the one checked
  text.cursorColumn = 79;
  pc::DisplayedImage image{0, 0, 0x13, screen, dac};
  EXPECT_TRUE(window.show(image, text));
  EXPECT_FALSE(window.show(image, text)) << "the same image again is not drawn";
  capture(window);
  ASSERT_EQ(width_, 640);
  ASSERT_EQ(height_, 480);
  // 320 x 200 fills the 4:3 window: 2 x wide, 2.4 x high.
  EXPECT_EQ(at(0, 0), 0xFFFF0082u);
  EXPECT_EQ(at(319, 479), 0xFFFF0082u);
  EXPECT_EQ(at(320, 0), 0xFF000000u);
  EXPECT_EQ(at(639, 479), 0xFF000000u);

  // Text mode: the BIOS page in the VGA's 9 x 16 cells (720 x 400 into 640 x 480), "A" light
  // grey on blue in the top-left cell.
  text.cells[0] = 0x1700 | 'A';
  EXPECT_TRUE(window.show(pc::DisplayedImage{1, 0, 0x03, {}, dac}, text));
  capture(window);
  EXPECT_EQ(at(0, 0), 0xFF0000AAu);  // 'A' row 0 is blank
  EXPECT_EQ(at(3, 2), 0xFFAAAAAAu);  // its row 2 "...#....", dot 3
  // Window row 8 shows its row 7, the bar "#######.": dots 1, 7 and the ninth column.
  EXPECT_EQ(at(1, 8), 0xFFAAAAAAu);
  EXPECT_EQ(at(6, 8), 0xFF0000AAu);
  EXPECT_EQ(at(7, 8), 0xFF0000AAu);
  EXPECT_EQ(at(100, 100), 0xFF000000u);

  // Mode 10h: the EGA's 640 x 350 in its 64 colours, white on the left, red on the right.
  std::vector<std::uint8_t> ega(pc::Ega::kPixels, 0x04);
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 320; ++x) ega[static_cast<std::size_t>(y * 640 + x)] = 0x3F;
  }
  EXPECT_TRUE(window.show(pc::DisplayedImage{2, 0, 0x10, ega, dac, 640, 350}, text));
  capture(window);
  EXPECT_EQ(at(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(at(319, 479), 0xFFFFFFFFu);
  EXPECT_EQ(at(320, 0), 0xFFAA0000u);
  EXPECT_EQ(at(639, 479), 0xFFAA0000u);
  EXPECT_EQ(window.title(), "pixels");

  // Another mode: black, and the mode in the title.
  EXPECT_TRUE(window.show(pc::DisplayedImage{3, 0, 0x12, {}, dac}, text));
  capture(window);
  EXPECT_EQ(at(3, 0), 0xFF000000u);
  EXPECT_EQ(window.title(), "pixels (mode 12h)");
}

}  // namespace
}  // namespace host
