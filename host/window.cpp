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
  if (renderedInSoftware()) useSurface();
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  redraw();
  return true;
}

// A renderer that draws with the CPU anyway (SDL's own, or OpenGL on a software rasteriser such
// as llvmpipe, as on an X server without a GPU) costs several times what scaling the picture
// into the window's own surface does: a 960 x 720 window at 70 frames a second took 40% of a
// core through llvmpipe.
bool Window::renderedInSoftware() const {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_.get(), &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  const std::string name = info.name != nullptr ? info.name : "";
  if (name.rfind("opengl", 0) != 0 || SDL_GL_GetCurrentContext() == nullptr) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* renderer = getString != nullptr ? getString(kGlRenderer) : nullptr;
  if (renderer == nullptr) return false;
  const std::string text(reinterpret_cast<const char*>(renderer));
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (text.find(software) != std::string::npos) return true;
  }
  return false;
}

// The window's surface instead of the renderer, when it holds 32-bit XRGB pixels as the
// picture's own; SDL presents it without a copy (shared memory on X11).
void Window::useSurface() {
  texture_.reset();
  renderer_.reset();
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
  const bool plain = surface != nullptr && (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                                            surface->format->format == SDL_PIXELFORMAT_ARGB8888);
  if (plain) {
    onSurface_ = true;
    textureWidth_ = textureHeight_ = 0;
    return;
  }
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
}

std::string Window::title() const {
  return window_ ? SDL_GetWindowTitle(window_.get()) : "";
}

bool Window::useTexture(int width, int height) {
  if (textureWidth_ == width && textureHeight_ == height && (onSurface_ || texture_)) return true;
  if (!onSurface_) {
    texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!texture_) return false;
  }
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
  if (!renderer_ && !onSurface_) return false;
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
  if (!blank_ && texture_)
    SDL_UpdateTexture(texture_.get(), nullptr, argb_.data(), textureWidth_ * 4);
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
  if (onSurface_) {
    drawSurface();
  } else if (renderer_) {
    render();
    SDL_RenderPresent(renderer_.get());
  }
}

SDL_Surface* Window::drawSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
  if (surface == nullptr) return nullptr;
  const Rect r = letterbox(surface->w, surface->h);
  const Rect bars[] = {{0, 0, surface->w, r.y},
                       {0, r.y + r.h, surface->w, surface->h - r.y - r.h},
                       {0, r.y, r.x, r.h},
                       {r.x + r.w, r.y, surface->w - r.x - r.w, r.h}};
  for (const Rect& bar : bars) {
    if (bar.w <= 0 || bar.h <= 0) continue;
    const SDL_Rect area{bar.x, bar.y, bar.w, bar.h};
    SDL_FillRect(surface, &area, 0);
  }
  if (blank_ || argb_.empty()) {
    const SDL_Rect area{r.x, r.y, r.w, r.h};
    SDL_FillRect(surface, &area, 0);
  } else {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    scaleNearest(argb_, textureWidth_, textureHeight_,
                 std::span(static_cast<std::uint32_t*>(surface->pixels),
                           static_cast<std::size_t>(surface->pitch / 4) * surface->h),
                 surface->pitch / 4, r);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurface(window_.get());
  return surface;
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
  if (onSurface_) {
    SDL_Surface* surface = drawSurface();
    if (surface == nullptr) return {};
    width = surface->w;
    height = surface->h;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * surface->pitch);
      for (int x = 0; x < width; ++x)
        pixels[static_cast<std::size_t>(y * width + x)] = row[x] | 0xFF000000u;
    }
    return pixels;
  }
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
