#pragma once
// What the screen showed during a run in mode 13h, as a lossless animated WebP
// (webp_animation.h): each change of the image as it looked, for exactly as long as it was
// shown, to the millisecond. Each image's timestamp is its own virtual time rounded, so no
// rounding builds up however long the run.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "host/webp_animation.h"
#include "pc/machine.h"

namespace host {

class WebpRecorder {
 public:
  // Opens the file; the error is set when it cannot be written.
  WebpRecorder(const std::string& path, const WebpSettings& settings, std::string& error);
  void attach(pc::Machine& machine);
  // The last image lasts until the end of the run; the file is finished and committed: an error
  // message, or "" (a run that never showed an image in mode 13h has no WebP).
  std::string finish(pc::Machine& machine);

  // Virtual time in whole milliseconds, rounded.
  static std::int64_t milliseconds(pc::Clocks time);

 private:
  void retrace(const pc::DisplayedImage& image);

  OutputFile out_;
  std::unique_ptr<WebpAnimation> webp_;
  std::int64_t startMs_ = 0;  // the first image's time: the WebP's zero
  std::int64_t lastMs_ = 0;
  std::vector<std::uint8_t> lastPixels_;  // the screen's bytes at the last image
  std::array<std::uint8_t, pc::Vga::kDacBytes> lastDac_{};
  WebpAnimation::Image last_;
  WebpAnimation::Image next_;
};

}  // namespace host
