#include "host/gif_recorder.h"

#include <gif_lib.h>

#include <algorithm>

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

int writeToFile(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<OutputFile*>(gif->UserData);
  return out->write(std::span(bytes, static_cast<std::size_t>(count))) ? count : 0;
}

}  // namespace

GifRecorder::GifRecorder(const std::string& path, std::string& error) {
  if (!out_.open(path)) {
    error = out_.error();
    return;
  }
  int code = 0;
  gif_ = EGifOpen(&out_, writeToFile, &code);
  if (gif_ == nullptr) {
    out_.fail(gifError(code));
    error = out_.error();
    return;
  }
  EGifSetGifVersion(gif_, true);
  if (EGifPutScreenDesc(gif_, kWidth, kHeight, 8, 0, nullptr) == GIF_ERROR) {
    failWith(gif_->Error);
    error = out_.error();
    return;
  }
  // Played over and over, as a show is.
  static const unsigned char netscape[] = "NETSCAPE2.0";
  static const unsigned char loopForever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 11, netscape) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 3, loopForever) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    failWith(gif_->Error);
    error = out_.error();
  }
}

GifRecorder::~GifRecorder() {
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

void GifRecorder::attach(pc::Machine& machine) {
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void GifRecorder::retrace(const pc::DisplayedImage& image) {
  if (image.mode != 0x13 || out_.failed()) return;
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
    out_.fail("out of memory");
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
    failWith(gif_->Error);
    return;
  }
  ++framesWritten_;
}

void GifRecorder::failWith(int code) {
  // A failed write is the file's own fault, already told; the encoder only echoes it.
  if (code != E_GIF_ERR_WRITE_FAILED || !out_.failed()) out_.fail(gifError(code));
}

std::string GifRecorder::finish(pc::Machine& machine) {
  if (gif_ == nullptr) return out_.error();
  if (!out_.failed() && hasPending_) {
    writePending(std::max<std::int64_t>(centiseconds(machine.now()) - pendingCs_, 1));
    hasPending_ = false;
  }
  if (framesWritten_ == 0) out_.fail("the screen showed no image in 320 x 200 x 256 colours");
  int code = 0;
  if (EGifCloseFile(gif_, &code) == GIF_ERROR) failWith(code);
  gif_ = nullptr;
  out_.commit();
  return out_.error();
}

}  // namespace host
