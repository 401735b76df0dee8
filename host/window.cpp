#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/realtime_screen.h"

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
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error_ = SDL_GetError();
    return false;
  }
  videoStarted_ = true;
  // When no display answers, SDL falls back to a driver that shows nothing; that is no display,
  // unless that very driver was asked for (SDL_VIDEODRIVER=dummy in tests).
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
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
  if (mode != 0x13 && mode != 0x03) {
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
