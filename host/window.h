#pragma once
// The real-time host's window: what the screen shows in each frame, scaled to 4:3 and
// letterboxed, through an SDL2 renderer. Mode 13h shows the 320 x 200 picture through the DAC,
// mode 10h the 640 x 350 EGA picture in its 64 colours, mode 03h the BIOS text page in the
// host's font, any other mode a black screen with the mode in the title. F11 and Alt+Enter
// switch between window and fullscreen.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"

struct SDL_Window;
struct SDL_KeyboardEvent;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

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

  // The image of a retrace; `text` is the BIOS text page, shown in mode 03h. Returns whether the
  // window changed (an image equal to the one on show is not drawn again).
  bool show(const pc::DisplayedImage& image,
            const std::array<std::uint16_t, pc::Bios::kTextColumns * pc::Bios::kTextRows>& text);
  // Draws the current picture again (after the window was uncovered or resized).
  void redraw();

  // Whether a key press is the window's own (the fullscreen toggle), which the program never
  // sees; a press that is not a repeat switches between window and fullscreen.
  bool takeKey(const SDL_KeyboardEvent& key);
  bool fullscreen() const;

  // Keeps the last picture up until a key is pressed (other than the window's own), the window
  // is closed or `interrupt` is set.
  void holdUntilDismissed(const std::atomic<bool>* interrupt);
  // What the window shows, as ARGB pixels of its output size (for tests and screenshots).
  std::vector<std::uint32_t> capture(int& width, int& height);

 private:
  struct Destroy {
    void operator()(SDL_Window* w) const;
    void operator()(SDL_Renderer* r) const;
    void operator()(SDL_Texture* t) const;
  };
  bool useTexture(int width, int height);
  bool renderedInSoftware() const;
  void useSurface();
  SDL_Surface* drawSurface();
  bool windowManagerPresent() const;
  void toggleFullscreen();
  void render();
  void setMode(std::uint8_t mode);

  std::string title_;
  std::string error_;
  bool videoStarted_ = false;
  std::unique_ptr<SDL_Window, Destroy> window_;
  std::unique_ptr<SDL_Renderer, Destroy> renderer_;
  std::unique_ptr<SDL_Texture, Destroy> texture_;
  bool onSurface_ = false;  // the picture is scaled into the window's surface, not rendered
  // Fullscreen placed by the window itself (no window manager), and where it stood before.
  bool placedFullscreen_ = false;
  struct {
    int x = 0, y = 0, w = 0, h = 0;
  } windowedArea_;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  bool blank_ = true;  // a mode the window does not draw, or nothing shown yet
  int shownMode_ = -1;
  // The last image drawn, to skip retraces that show nothing new.
  std::vector<std::uint8_t> shownPixels_;
  std::array<std::uint8_t, pc::Vga::kDacBytes> shownDac_{};
  std::array<std::uint16_t, pc::Bios::kTextColumns * pc::Bios::kTextRows> shownText_{};
  std::vector<std::uint32_t> argb_;
};

}  // namespace host
