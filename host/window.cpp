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
  if (displayLost_) {
    // SDL would wait for the server to confirm the window's end, and no server is there.
    (void)texture_.release();
    (void)renderer_.release();
    (void)window_.release();
    return;
  }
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
  watchDisplay();
  if (renderedInSoftware()) useSurface();
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  wakeEvent_ = SDL_RegisterEvents(1);
  if (wakeEvent_ == static_cast<std::uint32_t>(-1)) wakeEvent_ = SDL_USEREVENT;
  redraw();
  return true;
}

namespace {
int quietIoError(Display*) {
  return 0;  // the host says what happened, in its own words
}
}  // namespace

// Xlib's answer to a broken connection is to end the process, and every recording with it; the
// window takes note instead, and the host ends the run as for a signal. Once the connection is
// broken, Xlib's calls on it return at once.
void Window::watchDisplay() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_.get(), &info) || info.subsystem != SDL_SYSWM_X11) return;
  XSetIOErrorHandler(quietIoError);
  XSetIOErrorExitHandler(
      info.info.x11.display,
      [](Display*, void* window) { static_cast<Window*>(window)->displayLost_.store(true); }, this);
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
    return;
  }
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
}

std::string Window::title() const {
  return window_ ? SDL_GetWindowTitle(window_.get()) : "";
}

void Window::setTitleFor(int mode) {
  if (titleMode_ == mode) return;
  titleMode_ = mode;
  std::string title = title_;
  if (mode >= 0 && mode != 0x13 && mode != 0x10 && mode != 0x03 && mode != 0x07) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (mode %02Xh)", mode);
    title += suffix;
  }
  SDL_SetWindowTitle(window_.get(), title.c_str());
}

void Window::takePicture() {
  std::unique_lock lock(mutex_);
  pictureFree_.wait(lock, [this] { return !pictureTaken_; });
  pictureTaken_ = true;
}

void Window::givePicture() {
  {
    std::lock_guard lock(mutex_);
    pictureTaken_ = false;
  }
  pictureFree_.notify_all();
}

bool Window::show(const pc::DisplayedImage& image, const TextScreen& text) {
  if (!renderer_ && !onSurface_) return false;
  takePicture();
  const bool changed = painter_.take(image, text);
  Rows rows;
  if (changed && onSurface_) rows = painter_.paint(surface_);
  bool wakeNow = false;
  {
    std::lock_guard lock(mutex_);
    pictureTaken_ = false;
    if (changed) {
      unshown_ = true;
      unshownRows_ = unshownRows_.joined(rows);
    }
    // Also what an earlier painting left: a present that came while this one held the picture
    // has passed it by.
    wakeNow = unshown_ && !wakePending_;
    wakePending_ = wakePending_ || wakeNow;
  }
  pictureFree_.notify_all();
  if (wakeNow) wake();
  return changed;
}

bool Window::isWake(const SDL_Event& event) const {
  return wakeEvent_ != 0 && event.type == wakeEvent_;
}

void Window::wake() const {
  if (wakeEvent_ == 0) return;
  SDL_Event event{};
  event.type = wakeEvent_;
  SDL_PushEvent(&event);
}

void Window::present() {
  Rows rows;
  {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    // A painting under way asks for another present when it is done.
    if (pictureTaken_ || !unshown_) return;
    pictureTaken_ = true;
    unshown_ = false;
    rows = unshownRows_;
    unshownRows_ = {};
  }
  setTitleFor(painter_.mode());
  if (onSurface_) {
    if (!rows.empty()) {
      const SDL_Rect area{0, rows.first, surface_.width, rows.end - rows.first};
      SDL_UpdateWindowSurfaceRects(window_.get(), &area, 1);
    }
  } else if (renderer_) {
    upload();
    render();
    SDL_RenderPresent(renderer_.get());
  }
  givePicture();
}

// The picture's changed rows into the texture, a new texture when its size changed.
void Window::upload() {
  if (painter_.blank() || painter_.picture().empty()) return;
  const int width = painter_.width(), height = painter_.height();
  Rows rows = painter_.takeChangedRows();
  if (!texture_ || textureWidth_ != width || textureHeight_ != height) {
    texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!texture_) return;
    textureWidth_ = width;
    textureHeight_ = height;
    rows = {0, height};
  }
  rows.end = std::min(rows.end, height);
  if (rows.empty()) return;
  const SDL_Rect area{0, rows.first, width, rows.end - rows.first};
  SDL_UpdateTexture(texture_.get(), &area,
                    painter_.picture().data() + static_cast<std::ptrdiff_t>(rows.first) * width,
                    width * 4);
}

void Window::render() {
  SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  SDL_RenderClear(renderer_.get());
  if (painter_.blank() || !texture_) return;
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  Rect r = letterbox(width, height);
  SDL_Rect target{r.x, r.y, r.w, r.h};
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &target);
}

void Window::redraw() {
  if (!onSurface_ && !renderer_) return;
  takePicture();
  {
    std::lock_guard lock(mutex_);
    unshown_ = false;
    unshownRows_ = {};
  }
  setTitleFor(painter_.mode());
  if (onSurface_) {
    drawSurface();
  } else {
    upload();
    render();
    SDL_RenderPresent(renderer_.get());
  }
  givePicture();
}

// The whole picture, bars included, into the window's surface, which SDL makes anew after a
// resize; the picture must be held.
void Window::drawSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
  if (surface == nullptr) {
    surface_ = {};
    return;
  }
  surface_ = Canvas{static_cast<std::uint32_t*>(surface->pixels), surface->w, surface->h,
                    surface->pitch / 4};
  painter_.paint(surface_, true);
  SDL_UpdateWindowSurface(window_.get());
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
        if (isWake(event)) present();
        break;
    }
  }
}

std::vector<std::uint32_t> Window::capture(int& width, int& height) {
  width = height = 0;
  if (onSurface_) {
    redraw();
    takePicture();
    std::vector<std::uint32_t> pixels;
    if (surface_.pixels != nullptr) {
      width = surface_.width;
      height = surface_.height;
      pixels.resize(static_cast<std::size_t>(width) * height);
      for (int y = 0; y < height; ++y) {
        const std::uint32_t* row =
            surface_.pixels + static_cast<std::ptrdiff_t>(y) * surface_.pitch;
        for (int x = 0; x < width; ++x)
          pixels[static_cast<std::size_t>(y * width + x)] = row[x] | 0xFF000000u;
      }
    }
    givePicture();
    return pixels;
  }
  if (!renderer_) return {};
  takePicture();
  upload();
  render();
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                           width * 4) != 0) {
    width = height = 0;
    pixels.clear();
  } else {
    SDL_RenderPresent(renderer_.get());
  }
  givePicture();
  return pixels;
}

}  // namespace host
