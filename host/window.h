#pragma once
// The real-time host's window: what the screen shows in each frame, scaled to 4:3 and
// letterboxed, through an SDL2 renderer, or without a GPU scaled into the window's own surface.
// Mode 13h shows the 320 x 200 picture through the DAC, mode 10h the 640 x 350 EGA picture in
// its 64 colours, a text mode the BIOS text page as the adapter shows it (text_screen.h), any
// other mode a black screen with the mode in the title. F11 and Alt+Enter switch between window and
// fullscreen.
//
// A frame is painted on the thread that hands it over and shown by the thread that opened the
// window, which alone calls SDL's video functions (SDL_PushEvent, which SDL makes safe from any
// thread, wakes it).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/frame_painter.h"
#include "pc/machine.h"

struct SDL_Window;
struct SDL_KeyboardEvent;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

struct WindowOptions {
  int scale = 3;  // the window is scale x 320 by scale x 240
  bool fullscreen = false;
};

class Window {
 public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Starts SDL's video and opens the window; false, with error(), when there is no display.
  bool open(const std::string& title, const WindowOptions& options);
  const std::string& error() const { return error_; }
  std::string title() const;

  // The image of a retrace; `text` is what the BIOS holds, shown in the text modes. Returns whether
  // the window changed (an image equal to the one on show is not drawn again). What changed is
  // converted and scaled here, on the caller's thread, which may be any; it reaches the screen
  // at the window thread's next present(), which the window's wake event asks for.
  bool show(const pc::DisplayedImage& image, const TextScreen& text);
  // Whether an event is the window's wake: present() is due, or wake() was called.
  bool isWake(const SDL_Event& event) const;
  // Wakes the thread waiting for the window's events, from any thread.
  void wake() const;

  // The rest is for the thread that opened the window only.
  // Puts on the screen what show() painted since the last present.
  void present();
  // Draws the current picture again (after the window was uncovered or resized).
  void redraw();

  // Whether a key press is the window's own (the fullscreen toggle), which the program never
  // sees; a press that is not a repeat switches between window and fullscreen.
  bool takeKey(const SDL_KeyboardEvent& key);
  bool fullscreen() const;

  // Whether the window's display is gone (its X connection broken: the server ended, or the
  // client was killed). From then on the window shows nothing, and no call to it waits.
  bool displayLost() const { return displayLost_.load(); }

  // Keeps the last picture up until a key is pressed (other than the window's own), the window
  // is closed or `interrupt` is set.
  void holdUntilDismissed(const std::atomic<bool>* interrupt);
  // What the window shows, as ARGB pixels of its output size (for tests and screenshots).
  std::vector<std::uint32_t> capture(int& width, int& height);

 private:
  // Takes note of a broken connection to the display, rather than let Xlib end the process.
  void watchDisplay();

  struct Destroy {
    void operator()(SDL_Window* w) const;
    void operator()(SDL_Renderer* r) const;
    void operator()(SDL_Texture* t) const;
  };
  // The picture (the painter and the surface's pixels) is used by one thread at a time: one
  // painting it, or the window's thread showing it. The other waits, never for more than a
  // frame's painting or showing, and no lock is held meanwhile.
  void takePicture();
  void givePicture();
  bool renderedInSoftware() const;
  void useSurface();
  void drawSurface();
  void upload();
  bool windowManagerPresent() const;
  void toggleFullscreen();
  void render();
  void setTitleFor(int mode);

  std::string title_;
  std::string error_;
  bool videoStarted_ = false;
  std::unique_ptr<SDL_Window, Destroy> window_;
  std::unique_ptr<SDL_Renderer, Destroy> renderer_;
  std::unique_ptr<SDL_Texture, Destroy> texture_;
  bool onSurface_ = false;  // the picture is scaled into the window's surface, not rendered
  std::uint32_t wakeEvent_ = 0;
  // Fullscreen placed by the window itself (no window manager), and where it stood before.
  bool placedFullscreen_ = false;
  struct {
    int x = 0, y = 0, w = 0, h = 0;
  } windowedArea_;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  int titleMode_ = -1;  // the mode the title was made for

  // Shared with the painting thread.
  std::mutex mutex_;
  std::condition_variable pictureFree_;
  bool pictureTaken_ = false;
  bool unshown_ = false;      // painted and not yet presented
  Rows unshownRows_;          // of them, the surface's rows
  bool wakePending_ = false;  // a wake for present() is queued
  // Used only by the thread that holds the picture.
  FramePainter painter_;
  Canvas surface_;  // the window surface's pixels, when the picture is scaled into it
  std::atomic<bool> displayLost_{false};
};

}  // namespace host
