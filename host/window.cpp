#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/realtime_keys.h"
#include "host/realtime_screen.h"
#include "pc/ega.h"

// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include <SDL_syswm.h>

namespace host {

void Window::Destroy::operator()(SDL_Window* w) const {
  SDL_DestroyWindow(w);
}
void Window::Destroy::operator()(SDL_Renderer* r) const {
  SDL_DestroyRenderer(r);
}
void Window::Destroy::operator()(SDL_Texture* t) const {
  SDL_DestroyTexture(t);
}

Window::~Window() {
  texture_.reset();
  renderer_.reset();
  window_.reset();
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::open(const std::string& title, const WindowOptions& options) {
  title_ = title;
  // Without a Wayland display SDL would still try Wayland, whose library then complains on
  // standard error; X11 alone is asked for, unless the user chose a driver.
  if (std::getenv("WAYLAND_DISPLAY") == nullptr && SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const bool named =
        std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    error_ =
        named ? SDL_GetError() : "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  videoStarted_ = true;
  // When no display answers, SDL falls back to a driver that shows nothing; that is no display,
  // unless that very driver was asked for (SDL_VIDEODRIVER=dummy in tests).
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
    error_ = "no display found";
    return false;
  }
  int scale = std::max(options.scale, 1);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 scale * 320, scale * 240, flags));
  if (!window_) {
    error_ = SDL_GetError();
    return false;
  }
  // No vertical sync: the host paces itself, and a present must never block it.
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
  if (!renderer_) {
    error_ = SDL_GetError();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  redraw();
  return true;
}

std::string Window::title() const {
  return window_ ? SDL_GetWindowTitle(window_.get()) : "";
}

bool Window::useTexture(int width, int height) {
  if (texture_ && textureWidth_ == width && textureHeight_ == height) return true;
  texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                   SDL_TEXTUREACCESS_STREAMING, width, height));
  if (!texture_) return false;
  textureWidth_ = width;
  textureHeight_ = height;
  argb_.assign(static_cast<std::size_t>(width) * height, 0);
  return true;
}

void Window::setMode(std::uint8_t mode) {
  if (shownMode_ == mode) return;
  shownMode_ = mode;
  std::string title = title_;
  if (mode != 0x13 && mode != 0x10 && mode != 0x03) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (mode %02Xh)", mode);
    title += suffix;
  }
  SDL_SetWindowTitle(window_.get(), title.c_str());
  shownPixels_.clear();  // whatever comes next is new
}

bool Window::show(
    const pc::DisplayedImage& image,
    const std::array<std::uint16_t, pc::Bios::kTextColumns * pc::Bios::kTextRows>& text) {
  if (!renderer_) return false;
  bool modeChanged = shownMode_ != image.mode;
  setMode(image.mode);
  if (image.mode == 0x13 && image.pixels.size() >= pc::Vga::kScreenBytes) {
    auto pixels = image.pixels.first(pc::Vga::kScreenBytes);
    bool same = !modeChanged && shownPixels_.size() == pixels.size() &&
                std::equal(pixels.begin(), pixels.end(), shownPixels_.begin()) &&
                std::equal(image.dac.begin(), image.dac.end(), shownDac_.begin());
    if (same) return false;
    shownPixels_.assign(pixels.begin(), pixels.end());
    std::copy(image.dac.begin(), image.dac.end(), shownDac_.begin());
    if (!useTexture(kGraphicsWidth, kGraphicsHeight)) return false;
    indexedToArgb(pixels, paletteFromDac(image.dac), argb_);
    blank_ = false;
  } else if (image.mode == 0x10 && image.pixels.size() >= pc::Ega::kPixels) {
    auto colours = image.pixels.first(pc::Ega::kPixels);
    bool same = !modeChanged && shownPixels_.size() == colours.size() &&
                std::equal(colours.begin(), colours.end(), shownPixels_.begin());
    if (same) return false;
    shownPixels_.assign(colours.begin(), colours.end());
    if (!useTexture(pc::Ega::kWidth, pc::Ega::kHeight)) return false;
    egaColoursToArgb(colours, argb_);
    blank_ = false;
  } else if (image.mode == 0x03) {
    if (!modeChanged && text == shownText_) return false;
    shownText_ = text;
    if (!useTexture(kTextWidth, kTextHeight)) return false;
    drawTextPage(text, argb_);
    blank_ = false;
  } else {
    if (!modeChanged) return false;
    blank_ = true;
  }
  if (!blank_) SDL_UpdateTexture(texture_.get(), nullptr, argb_.data(), textureWidth_ * 4);
  redraw();
  return true;
}

void Window::render() {
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  if (blank_ || !texture_) return;
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  Rect r = letterbox(width, height);
  SDL_Rect target{r.x, r.y, r.w, r.h};
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &target);
}

void Window::redraw() {
  if (!renderer_) return;
  render();
  SDL_RenderPresent(renderer_.get());
}

bool Window::fullscreen() const {
  if (!window_) return false;
  return placedFullscreen_ ||
         (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

// On X11 a window goes fullscreen through the window manager; without one (a bare X server, a
// kiosk) the window is placed over the whole screen itself.
bool Window::windowManagerPresent() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_.get(), &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        AnyPropertyType, &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && items > 0;
}

void Window::toggleFullscreen() {
  SDL_Window* window = window_.get();
  if (placedFullscreen_) {
    SDL_SetWindowSize(window, windowedArea_.w, windowedArea_.h);
    SDL_SetWindowPosition(window, windowedArea_.x, windowedArea_.y);
    SDL_SetWindowBordered(window, SDL_TRUE);
    placedFullscreen_ = false;
  } else if (fullscreen() || windowManagerPresent()) {
    SDL_SetWindowFullscreen(window, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) != 0) return;
    SDL_GetWindowPosition(window, &windowedArea_.x, &windowedArea_.y);
    SDL_GetWindowSize(window, &windowedArea_.w, &windowedArea_.h);
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, screen.x, screen.y);
    SDL_SetWindowSize(window, screen.w, screen.h);
    placedFullscreen_ = true;
  }
  redraw();
}

bool Window::takeKey(const SDL_KeyboardEvent& key) {
  if (!isFullscreenToggle(key.keysym.sym, key.keysym.mod)) return false;
  if (window_ && key.repeat == 0) toggleFullscreen();
  return true;
}

void Window::holdUntilDismissed(const std::atomic<bool>* interrupt) {
  if (!window_) return;
  redraw();
  for (;;) {
    if (interrupt != nullptr && interrupt->load()) return;
    SDL_Event event;
    // The interrupt flag is set by a signal handler, which SDL does not wake up for.
    if (SDL_WaitEventTimeout(&event, 100) == 0) continue;
    switch (event.type) {
      case SDL_QUIT:
        return;
      case SDL_KEYDOWN:
        if (takeKey(event.key) || event.key.repeat != 0) break;
        // A modifier alone (the Alt of Alt+Enter) does not count as the key.
        if (biosKeyFor(event.key.keysym.sym, event.key.keysym.mod) || event.key.keysym.mod == 0) {
          return;
        }
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          redraw();
        }
        break;
      default:
        break;
    }
  }
}

std::vector<std::uint32_t> Window::capture(int& width, int& height) {
  width = height = 0;
  if (!renderer_) return {};
  render();
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                           width * 4) != 0) {
    width = height = 0;
    return {};
  }
  SDL_RenderPresent(renderer_.get());
  return pixels;
}

}  // namespace host
