#include "host/gif_recorder.h"

#include <gif_lib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/image.h"

namespace host {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

std::int64_t centiseconds(pc::Clocks time) { return time * 100 / pc::kClocksPerSecond; }

std::string gifError(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "unknown error";
}

}  // namespace

GifRecorder::GifRecorder(const std::string& path, std::string& error) {
  // Opened here rather than by the library, which would make the file readable by its owner
  // alone.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    error = "cannot write GIF " + path + ": " + std::strerror(errno);
    return;
  }
  int code = 0;
  gif_ = EGifOpenFileHandle(fd, &code);  // closes fd with the file
  if (gif_ == nullptr) {
    ::close(fd);
    error = "cannot write GIF " + path + ": " + gifError(code);
    return;
  }
  EGifSetGifVersion(gif_, true);
  if (EGifPutScreenDesc(gif_, kWidth, kHeight, 8, 0, nullptr) == GIF_ERROR) {
    error = "cannot write GIF " + path + ": " + gifError(gif_->Error);
    return;
  }
  // Played over and over, as a show is.
  static const unsigned char netscape[] = "NETSCAPE2.0";
  static const unsigned char loopForever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 11, netscape) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 3, loopForever) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    error = "cannot write GIF " + path + ": " + gifError(gif_->Error);
  }
}

GifRecorder::~GifRecorder() {
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

void GifRecorder::attach(pc::Machine& machine) {
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void GifRecorder::retrace(const pc::DisplayedImage& image) {
  if (image.mode != 0x13 || !error_.empty()) return;
  bool same = hasPending_ && std::equal(image.pixels.begin(), image.pixels.end(), pendingPixels_.begin()) &&
              std::equal(image.dac.begin(), image.dac.end(), pendingDac_.begin());
  if (same) return;
  std::int64_t now = centiseconds(image.time);
  if (hasPending_ && now - pendingCs_ >= kShortestDelayCs) {
    writePending(now - pendingCs_);
    hasPending_ = false;
  }
  if (!hasPending_) pendingCs_ = now;
  pendingPixels_.assign(image.pixels.begin(), image.pixels.end());
  std::copy(image.dac.begin(), image.dac.end(), pendingDac_.begin());
  hasPending_ = true;
}

void GifRecorder::writePending(std::int64_t delayCs) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = static_cast<int>(std::min<std::int64_t>(delayCs, 65535));
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  std::size_t length = EGifGCBToExtension(&control, extension);

  ColorMapObject* colours = GifMakeMapObject(256, nullptr);
  if (colours == nullptr) {
    error_ = "out of memory writing the GIF";
    return;
  }
  for (int i = 0; i < 256; ++i) {
    colours->Colors[i].Red = dacTo8Bit(pendingDac_[static_cast<std::size_t>(i) * 3]);
    colours->Colors[i].Green = dacTo8Bit(pendingDac_[static_cast<std::size_t>(i) * 3 + 1]);
    colours->Colors[i].Blue = dacTo8Bit(pendingDac_[static_cast<std::size_t>(i) * 3 + 2]);
  }
  bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR &&
            EGifPutImageDesc(gif_, 0, 0, kWidth, kHeight, false, colours) != GIF_ERROR;
  for (int y = 0; ok && y < kHeight; ++y) {
    ok = EGifPutLine(gif_, pendingPixels_.data() + static_cast<std::size_t>(y) * kWidth, kWidth) != GIF_ERROR;
  }
  GifFreeMapObject(colours);
  if (!ok) {
    error_ = "cannot write the GIF: " + gifError(gif_->Error);
    return;
  }
  ++framesWritten_;
}

std::string GifRecorder::finish(pc::Machine& machine) {
  if (gif_ == nullptr) return error_;
  if (error_.empty() && hasPending_) {
    writePending(std::max<std::int64_t>(centiseconds(machine.now()) - pendingCs_, 1));
    hasPending_ = false;
  }
  if (error_.empty() && framesWritten_ == 0) error_ = "no image in 320 x 200 x 256 colours to put in the GIF";
  int code = 0;
  if (EGifCloseFile(gif_, &code) == GIF_ERROR && error_.empty()) error_ = "cannot write the GIF: " + gifError(code);
  gif_ = nullptr;
  return error_;
}

}  // namespace host
