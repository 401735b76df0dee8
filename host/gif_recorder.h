#pragma once
// What the screen showed during a run, as an animated GIF: each change of the 320 x 200 image
// (pixels or colours) in mode 13h, for as long as it was shown.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "pc/machine.h"

struct GifFileType;

namespace host {

class GifRecorder {
 public:
  // Opens the file and writes the GIF's header; the error is set when it cannot be written.
  GifRecorder(const std::string& path, std::string& error);
  ~GifRecorder();
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  void attach(pc::Machine& machine);
  // Writes the last image, shown until the end of the run, and the trailer, and commits the
  // file: an error message, or "" (a run that never showed an image in mode 13h has no GIF).
  std::string finish(pc::Machine& machine);

  // GIF delays count hundredths of a second, and viewers show delays under 2 as slower ones; so
  // an image is written only once it has been shown for at least this long, and a newer one
  // that comes sooner takes its place.
  static constexpr std::int64_t kShortestDelayCs = 2;

 private:
  void retrace(const pc::DisplayedImage& image);
  void writePending(std::int64_t delayCs);
  void failWith(int gifErrorCode);

  OutputFile out_;
  GifFileType* gif_ = nullptr;  // writes into out_
  bool hasPending_ = false;
  std::int64_t pendingCs_ = 0;  // when the pending image was first shown
  std::vector<std::uint8_t> pendingPixels_;
  std::array<std::uint8_t, pc::Vga::kDacBytes> pendingDac_{};
  int framesWritten_ = 0;
};

}  // namespace host
