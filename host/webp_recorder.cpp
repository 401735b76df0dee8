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

WebpRecorder::WebpRecorder(const std::string& path, const WebpSettings& settings,
                           std::string& error) {
  if (!out_.open(path)) {
    error = out_.error();
    return;
  }
  webp_ = std::make_unique<WebpAnimation>(out_, kWidth, kHeight, settings);
  if (out_.failed()) error = out_.error();
}

void WebpRecorder::attach(pc::Machine& machine) {
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void WebpRecorder::retrace(const pc::DisplayedImage& image) {
  if (image.mode != 0x13 || out_.failed()) return;
  // Most frames show what the one before did: the screen's own bytes tell, before any colour.
  const bool unchanged = webp_->images() > 0 &&
                         std::equal(image.pixels.begin(), image.pixels.end(), lastPixels_.begin(),
                                    lastPixels_.end()) &&
                         std::equal(image.dac.begin(), image.dac.end(), lastDac_.begin());
  if (unchanged) return;
  lastPixels_.assign(image.pixels.begin(), image.pixels.end());
  std::copy(image.dac.begin(), image.dac.end(), lastDac_.begin());
  const std::array<std::uint32_t, 256> colours = argbColours(image.dac);
  next_.resize(image.pixels.size());
  std::transform(image.pixels.begin(), image.pixels.end(), next_.begin(),
                 [&](std::uint8_t index) { return colours[index]; });
  // Compared as it looks: a change of colours no pixel uses is no new image.
  if (webp_->images() > 0 && next_ == last_) return;
  const std::int64_t ms = milliseconds(image.time);
  if (webp_->images() == 0) startMs_ = ms;
  last_ = next_;
  webp_->add(next_, ms - startMs_);
  lastMs_ = ms;
}

std::string WebpRecorder::finish(pc::Machine& machine) {
  if (webp_ != nullptr && !out_.failed()) {
    if (webp_->images() == 0) {
      out_.fail("the screen showed no image in 320 x 200 x 256 colours");
    } else {
      // The last image shows for a millisecond at least, should the run end within half of one.
      const std::int64_t endMs = std::max(milliseconds(machine.now()), lastMs_ + 1);
      webp_->finish(endMs - startMs_);
    }
  }
  webp_.reset();
  out_.commit();
  return out_.error();
}

}  // namespace host
