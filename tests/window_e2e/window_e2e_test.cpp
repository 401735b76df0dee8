// The real-time host as a user meets it, on a real X server: the test starts Xvfb, runs the
// built program in a window there, reads the window's pixels back and types through XTest.
// Without an X server to start, every case is reported as skipped.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formats/file_output.h"
#include "formats/pcx_writer.h"
#include "tests/support/headless_run.h"
#include "tests/support/png_read.h"

// Last: Xlib's macros (None, True, False, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kit_testing::builtProgram;
using kit_testing::slurp;

// Calls `done` until it is true or `seconds` have passed.
bool waitFor(double seconds, const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A window that is gone (the program ended) is the test's failure to report, not a reason for
// Xlib to end the test program.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Ends a process the test started, and waits for it.
void endProcess(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// An X server of the test's own, on a display it picks itself.
class XServer {
 public:
  ~XServer() { endProcess(pid_); }
  // The display's name (":N"), or "" with the reason.
  std::string start(std::string& why) {
    int fds[2];
    if (::pipe(fds) != 0) {
      why = "no pipe";
      return "";
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&readable, 1, 10000) > 0) {
      char chunk[16];
      const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      number.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      why = "Xvfb did not start (is it installed? make deps installs it)";
      return "";
    }
    return ":" + number.substr(0, number.find('\n'));
  }

 private:
  pid_t pid_ = -1;
};

const std::string kNoWindowManager =
    "no window manager: openbox is not installed (make deps installs it)";

// A window manager of the test's own on its display: openbox, which puts a window in fullscreen
// through _NET_WM_STATE_FULLSCREEN, as the desktops' managers do.
class WindowManager {
 public:
  ~WindowManager() { endProcess(pid_); }
  // "" once it manages the display, else why not (kNoWindowManager when it is not installed).
  // Its configuration is the system's, whatever the user's own says.
  std::string start(const std::string& name, Display* display, const fs::path& folder) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("DISPLAY", name.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    int status = -1;
    const bool ready = waitFor(10, [&] {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        pid_ = -1;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
      }
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      const bool set =
          XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                             AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
          count > 0;
      if (data != nullptr) XFree(data);
      return set;
    });
    if (status == 127) return kNoWindowManager;
    if (status >= 0) return "openbox ended at its start with status " + std::to_string(status);
    if (!ready) return "openbox did not take the display within 10 s";
    return "";
  }

 private:
  pid_t pid_ = -1;
};

// A built program started in a folder, on the test's display.
class ProgramRun {
 public:
  ProgramRun(const fs::path& folder, const std::string& display, const std::string& program,
             const std::vector<std::string>& arguments)
      : err_(folder / "err.txt") {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("SDL_AUDIODRIVER", "dummy", 1);
      // The X and D-Bus libraries SDL loads keep some allocations to the end; in the sanitized
      // build they would turn every exit status into the leak checker's.
      const char* asan = std::getenv("ASAN_OPTIONS");
      ::setenv("ASAN_OPTIONS",
               (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
      std::freopen("out.txt", "w", stdout);
      std::freopen("err.txt", "w", stderr);
      const std::string path = builtProgram(program).string();
      // Drive C: is the folder itself, so that no other folder's name can change its DOS name.
      const std::string drive = "C=" + folder.string();
      std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("--drive"),
                              const_cast<char*>(drive.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~ProgramRun() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() {
    if (status_ >= 0 || pid_ <= 0) return false;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
  }
  // The exit status once the program has ended within `seconds`, else -1.
  int endsWithin(double seconds) {
    waitFor(seconds, [&] { return !running(); });
    return status_;
  }
  // Both streams, for a failure's message.
  std::string err() const { return slurp(err_.parent_path() / "out.txt") + slurp(err_); }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  fs::path err_;
};

// RGB bytes, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Showplay showing picture A for a minute, then B.
const std::vector<std::string> kTwoPictures = {"-t", "60", "a.pcx", "b.pcx"};

class WindowOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("window_e2e_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::string why;
    displayName_ = server_.start(why);
    if (displayName_.empty()) GTEST_SKIP() << "no X server: " << why;
    XSetErrorHandler(ignoreXError);
    display_ = XOpenDisplay(displayName_.c_str());
    if (display_ == nullptr) GTEST_SKIP() << "no X server: cannot connect to " << displayName_;
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor)) << "no XTest";
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    fs::remove_all(folder_);
  }

  // Two pictures, A and B, 320 x 200 in 256 colours, with detail down to single pixels.
  void writePictures() {
    for (int which = 0; which < 2; ++which) {
      formats::PcxPicture picture;
      picture.width = 320;
      picture.height = 200;
      picture.pixels.resize(320 * 200);
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          const int value = which == 0 ? (x ^ y) : (x + 3 * y) / 4;
          picture.pixels[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(value);
        }
      }
      for (int i = 0; i < 256; ++i) {
        picture.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i * 4),
                                                        static_cast<std::uint8_t>(255 - i),
                                                        static_cast<std::uint8_t>((i * 40) & 0xFC)};
      }
      ASSERT_TRUE(formats::writeFileBytes(folder_ / (which == 0 ? "a.pcx" : "b.pcx"),
                                          formats::buildPcx(picture)));
    }
  }

  // What the headless host's snapshot shows at virtual time `at` for the same command line.
  Picture headless(const std::string& program, const std::vector<std::string>& hostOptions,
                   const std::vector<std::string>& arguments, const std::string& at) {
    std::vector<std::string> options = hostOptions;
    options.push_back("--snapshot");
    options.push_back(at + ":reference.png");
    kit_testing::runHeadless(builtProgram(program), folder_, options, arguments);
    Picture p;
    p.rgb = kit_testing::readPngRgb(folder_ / "reference.png", p.width, p.height);
    return p;
  }

  // The program's top-level window, once it is on screen (under a window manager, inside the
  // frame it put around it).
  Window findWindow(const std::string& title) {
    title_ = title;
    Window found = 0;
    waitFor(10, [&] {
      found = search(DefaultRootWindow(display_), title, 3);
      return found != 0;
    });
    return found;
  }

  // A viewable window named `title` among the children of `parent`, `depth` levels down.
  Window search(Window parent, const std::string& title, int depth) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, parent, &root, &up, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        if (title == name && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
          found = children[i];
        }
        XFree(name);
      }
      if (found == 0 && depth > 1) found = search(children[i], title, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // SDL may replace its first window by another (to draw with OpenGL in it): the window of the
  // same title that is on screen now.
  Window current(Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      return window;
    }
    return findWindow(title_);
  }

  void size(Window window, int& width, int& height) {
    window = current(window);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    width = attributes.width;
    height = attributes.height;
  }

  // The window's pixels sampled at the centres of the scaled pixels of a picture of the
  // expected's size, 4:3 and letterboxed as the window shows it; "" when they equal the expected
  // picture, else the first difference.
  std::string differenceFrom(Window window, const Picture& expected) {
    window = current(window);
    int width = 0, height = 0;
    size(window, width, height);
    int w = width, h = height;
    if (w * 3 > h * 4)
      w = h * 4 / 3;
    else
      h = w * 3 / 4;
    const int left = (width - w) / 2, top = (height - h) / 2;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return "cannot read the window";
    std::string difference;
    for (int y = 0; y < expected.height && difference.empty(); ++y) {
      for (int x = 0; x < expected.width && difference.empty(); ++x) {
        const int wx = left + (2 * x + 1) * w / (2 * expected.width);
        const int wy = top + (2 * y + 1) * h / (2 * expected.height);
        const unsigned long shown = XGetPixel(image, wx, wy) & 0xFFFFFF;
        const std::uint8_t* rgb =
            &expected.rgb[static_cast<std::size_t>(y * expected.width + x) * 3];
        const unsigned long wanted = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
        if (shown != wanted) {
          char text[160];
          std::snprintf(text, sizeof text,
                        "pixel (%d, %d) at (%d, %d) of %d x %d: %06lX, not %06lX", x, y, wx, wy,
                        width, height, shown, wanted);
          difference = text;
        }
      }
    }
    XDestroyImage(image);
    return difference;
  }

  // Waits until the window shows `expected`; "" then, else the last difference seen.
  std::string showsWithin(double seconds, Window window, const Picture& expected) {
    std::string difference;
    waitFor(seconds, [&] { return (difference = differenceFrom(window, expected)).empty(); });
    return difference;
  }

  // A key pressed and let go through XTest, with modifiers held around it, into the window.
  void type(Window window, KeySym key, std::vector<KeySym> modifiers = {}) {
    window = current(window);
    int width = 0, height = 0;
    size(window, width, height);
    XTestFakeMotionEvent(display_, -1, width / 2, height / 2, 0);
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    for (KeySym m : modifiers) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, 0);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, 0);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), False, 0);
    for (KeySym m : modifiers) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), False, 0);
    XSync(display_, False);
  }

  // What a window manager sends when the user closes the window.
  void close(Window window) {
    window = current(window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }

  // Whether the window manager has the window in its fullscreen state.
  bool managedFullscreen(Window window) {
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, current(window), state, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == fullscreen;
    }
    if (data != nullptr) XFree(data);
    return found;
  }

  // F11 and Alt+Enter, each twice, in showplay's window on a still picture: the window fills
  // the 1280 x 1024 screen and comes back to 960 x 720, through the window manager's fullscreen
  // state when one runs (`managed`); the keys never reach the show, which would go on.
  void switchesFullscreen(bool managed) {
    writePictures();
    const Picture a = headless("showplay/showplay", {}, kTwoPictures, "1");
    ProgramRun run(folder_, displayName_, "showplay/showplay",
                   {"--no-hold", "-t", "60", "a.pcx", "b.pcx"});
    const Window window = findWindow("showplay");
    ASSERT_NE(window, 0u) << run.err();
    ASSERT_EQ(showsWithin(10, window, a), "");
    struct Step {
      KeySym key;
      std::vector<KeySym> modifiers;
      bool fullscreen;
    };
    const Step steps[] = {{XK_F11, {}, true},
                          {XK_F11, {}, false},
                          {XK_Return, {XK_Alt_L}, true},
                          {XK_Return, {XK_Alt_L}, false}};
    for (const Step& step : steps) {
      const std::string key = std::string(step.modifiers.empty() ? "" : "Alt+") +
                              XKeysymToString(step.key) + (step.fullscreen ? " on" : " off");
      type(window, step.key, step.modifiers);
      const int wantedWidth = step.fullscreen ? 1280 : 960;
      const int wantedHeight = step.fullscreen ? 1024 : 720;
      int width = 0, height = 0;
      EXPECT_TRUE(waitFor(10,
                          [&] {
                            size(window, width, height);
                            return width == wantedWidth && height == wantedHeight;
                          }))
          << key << ": " << width << " x " << height;
      if (step.fullscreen) {
        int x = -1, y = -1;
        Window child = 0;
        XTranslateCoordinates(display_, current(window), DefaultRootWindow(display_), 0, 0, &x, &y,
                              &child);
        EXPECT_EQ(x, 0) << key;
        EXPECT_EQ(y, 0) << key;
      }
      if (managed) {
        EXPECT_TRUE(waitFor(10, [&] { return managedFullscreen(window) == step.fullscreen; }))
            << key << ": the window manager's fullscreen state";
      }
      // Still picture A, letterboxed: the key did not reach the show.
      EXPECT_EQ(showsWithin(10, window, a), "") << key;
    }
    type(window, XK_Escape);
    EXPECT_EQ(run.endsWithin(10), 0) << run.err();
  }

  fs::path folder_;
  XServer server_;
  std::string displayName_;
  Display* display_ = nullptr;
  std::string title_;
};

TEST_F(WindowOnX, AStillPictureIsTheHeadlessSnapshotPixelForPixel) {
  writePictures();
  const Picture a = headless("showplay/showplay", {}, kTwoPictures, "1");
  ASSERT_EQ(a.width, 320);
  ProgramRun run(folder_, displayName_, "showplay/showplay",
                 {"--no-hold", "-t", "60", "a.pcx", "b.pcx"});
  const Window window = findWindow("showplay");
  ASSERT_NE(window, 0u) << "no window appeared; " << run.err();
  int width = 0, height = 0;
  size(window, width, height);
  EXPECT_EQ(width, 960);  // --scale 3
  EXPECT_EQ(height, 720);
  EXPECT_EQ(showsWithin(10, window, a), "");
  type(window, XK_Escape);
  EXPECT_EQ(run.endsWithin(10), 0) << run.err();
}

TEST_F(WindowOnX, RightAndCtrlLetterGoForwardSpaceHoldsAPicture) {
  writePictures();
  const Picture a = headless("showplay/showplay", {}, kTwoPictures, "1");
  const Picture b = headless("showplay/showplay", {}, kTwoPictures, "61");
  // A for five seconds only: held by Space, it stays well past them.
  ProgramRun run(folder_, displayName_, "showplay/showplay",
                 {"--no-hold", "-s", "-t", "5", "a.pcx", "-t", "60", "b.pcx"});
  const Window window = findWindow("showplay");
  ASSERT_NE(window, 0u) << run.err();
  ASSERT_EQ(showsWithin(10, window, a), "");
  type(window, XK_space);
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  EXPECT_EQ(differenceFrom(window, a), "") << "Space holds the picture";
  type(window, XK_Right);
  EXPECT_EQ(showsWithin(10, window, b), "") << "Right goes forward";
  // Ctrl+C reaches the show as the character 3, a key that goes forward, round to A.
  type(window, XK_c, {XK_Control_L});
  EXPECT_EQ(showsWithin(10, window, a), "") << "Ctrl+C goes forward";
  EXPECT_TRUE(run.running()) << "Ctrl+C in the window is a key, not the end";
  type(window, XK_Escape);
  EXPECT_EQ(run.endsWithin(10), 0) << run.err();
}

TEST_F(WindowOnX, F11AndAltEnterSwitchFullscreenAndNeverReachTheProgram) {
  switchesFullscreen(false);
}

TEST_F(WindowOnX, UnderAWindowManagerF11AndAltEnterSwitchFullscreenThroughIt) {
  WindowManager manager;
  const std::string why = manager.start(displayName_, display_, folder_);
  if (why == kNoWindowManager) GTEST_SKIP() << why;
  ASSERT_EQ(why, "");
  switchesFullscreen(true);
}

TEST_F(WindowOnX, ClosingTheWindowEndsTheRunWithStatusZero) {
  writePictures();
  const Picture a = headless("showplay/showplay", {}, kTwoPictures, "1");
  ProgramRun run(folder_, displayName_, "showplay/showplay", {"--no-hold", "-t", "60", "a.pcx"});
  const Window window = findWindow("showplay");
  ASSERT_NE(window, 0u) << run.err();
  ASSERT_EQ(showsWithin(10, window, a), "");
  close(window);
  EXPECT_EQ(run.endsWithin(10), 0) << run.err();
}

TEST_F(WindowOnX, ALostDisplayEndsTheRunAsAHangupWithItsRecordingsWhole) {
  writePictures();
  const Picture a = headless("showplay/showplay", {}, kTwoPictures, "1");
  ProgramRun run(folder_, displayName_, "showplay/showplay",
                 {"--no-hold", "--frame-log", "show.log", "-t", "60", "a.pcx"});
  const Window window = findWindow("showplay");
  ASSERT_NE(window, 0u) << run.err();
  ASSERT_EQ(showsWithin(10, window, a), "");
  // As xdotool's windowkill does: the server closes the program's connection.
  XKillClient(display_, current(window));
  XSync(display_, False);
  EXPECT_EQ(run.endsWithin(10), 129) << run.err();
  EXPECT_NE(run.err().find("showplay: the display is gone"), std::string::npos) << run.err();
  const std::string log = slurp(folder_ / "show.log");
  EXPECT_NE(log.find("\nframe="), std::string::npos) << "the frame log is whole:\n" << log;
  EXPECT_TRUE(!log.empty() && log.back() == '\n') << "it ends on a whole line";
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
}

TEST_F(WindowOnX, APageStaysUpAfterThePageLoaderEndsUntilAKey) {
  // A page of four planes of stripes, and a palette of 16 colours and a border.
  std::vector<std::uint8_t> data(4 * 28000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 / 3);
  ASSERT_TRUE(formats::writeFileBytes(folder_ / "PUT13.DAT", data));
  std::vector<std::uint8_t> palette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63, 0};
  ASSERT_TRUE(formats::writeFileBytes(folder_ / "PUT3.COL", palette));
  const Picture page = headless("pageload/pageload13", {"--video-mode", "10"}, {}, "end");
  ASSERT_EQ(page.width, 640);
  ProgramRun run(folder_, displayName_, "pageload/pageload13", {"--video-mode", "10"});
  const Window window = findWindow("pageload13");
  ASSERT_NE(window, 0u) << run.err();
  EXPECT_EQ(showsWithin(10, window, page), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(run.running()) << "the page stays up";
  EXPECT_EQ(run.err(),
            "pageload13: ended; its last picture stays until a key or the window's close\n");
  type(window, XK_space);
  EXPECT_EQ(run.endsWithin(10), 15) << run.err();
}

// Without its data file the page loader writes ten stars through the BIOS: the window shows
// them as the headless snapshot does.
TEST_F(WindowOnX, TheStarsOfAMissingDataFileAreInTheWindow) {
  std::vector<std::uint8_t> palette = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63, 0};
  ASSERT_TRUE(formats::writeFileBytes(folder_ / "PUT3.COL", palette));
  const Picture page = headless("pageload/pageload13", {"--video-mode", "10"}, {}, "end");
  ASSERT_EQ(page.width, 640);
  // Row 7 of '*' is all eight dots: colour 7 (grey) in each of the ten cells, black after them.
  for (int x = 0; x < 88; ++x) {
    const std::uint8_t* rgb = &page.rgb[static_cast<std::size_t>(7 * 640 + x) * 3];
    EXPECT_EQ(rgb[0], x < 80 ? 0xAA : 0) << "dot " << x;
  }
  ProgramRun run(folder_, displayName_, "pageload/pageload13", {"--video-mode", "10"});
  const Window window = findWindow("pageload13");
  ASSERT_NE(window, 0u) << run.err();
  EXPECT_EQ(showsWithin(10, window, page), "");
  type(window, XK_space);
  EXPECT_EQ(run.endsWithin(10), 15) << run.err();
}

}  // namespace
