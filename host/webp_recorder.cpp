#include "host/webp_recorder.h"

#include <algorithm>

#include "host/image.h"

namespace host {

namespace {
constexpr int kWidth = 320;
constexpr int kHeight = 200;
}  // namespace

std::int64_t WebpRecorder::milliseconds(pc::Clocks time) {
  __extension__ typedef __int128 Wide;
  return static_cast<std::int64_t>((static_cast<Wide>(time) * 2000 + pc::kClocksPerSecond) /
                                   (2 * pc::kClocksPerSecond));
}

WebpRecorder::WebpRecorder(const std::string& path, std::string& error) : webp_(kWidth, kHeight) {
  if (!out_.open(path)) {
    error = out_.error();
  } else if (!webp_.error().empty()) {
    out_.fail(webp_.error());
    error = out_.error();
  }
}

void WebpRecorder::attach(pc::Machine& machine) {
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void WebpRecorder::retrace(const pc::DisplayedImage& image) {
  if (image.mode != 0x13 || out_.failed()) return;
  std::vector<std::uint8_t> rgb = indexedToRgb(image.pixels, image.dac);
  // Compared as it looks: a change of colours no pixel uses is no new image.
  if (webp_.images() > 0 && rgb == lastRgb_) return;
  const std::int64_t ms = milliseconds(image.time);
  if (webp_.images() == 0) startMs_ = ms;
  if (!webp_.add(rgb, ms - startMs_)) {
    out_.fail(webp_.error());
    return;
  }
  lastMs_ = ms;
  lastRgb_ = std::move(rgb);
}

std::string WebpRecorder::finish(pc::Machine& machine) {
  if (!out_.failed()) {
    if (webp_.images() == 0) {
      out_.fail("the screen showed no image in 320 x 200 x 256 colours");
    } else {
      // The last image shows for a millisecond at least, should the run end within half of one.
      const std::int64_t endMs = std::max(milliseconds(machine.now()), lastMs_ + 1);
      std::vector<std::uint8_t> file = webp_.assemble(endMs - startMs_);
      if (file.empty()) out_.fail(webp_.error());
      out_.write(file);
    }
  }
  out_.commit();
  return out_.error();
}

}  // namespace host
