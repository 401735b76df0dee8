#pragma once
// What the screen showed during a run, as an animated GIF: each change of the 320 x 200 image
// (pixels or colours) in mode 13h, for as long as it was shown.
//
// Made small enough to share: the file's colour table is the palette most of its images are shown
// in, and the first image is whole; each image after it is only the rectangle that changed since
// the one before (the rest stays, as the GIF's "do not dispose" keeps it), in which the pixels that
// look as before are transparent; and an image carries colours of its own only when the file's lack
// one it draws, and then only those it draws.
//
// Which palette most images use is known only at the end: into a file (written beside and renamed
// anyway) the images go first into a temporary file, each packed with zlib, and then into the GIF.
// Into a pipe or a terminal, where the GIF is read as it comes, the first image's palette is the
// file's.
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/changed_rectangle.h"
#include "host/output_file.h"
#include "pc/machine.h"

struct GifFileType;

namespace host {

class GifRecorder {
 public:
  // Opens the file; the error is set when it cannot be written.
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
  // The colours one image is written in: a slot for each palette index it draws, the slot of
  // the pixels it leaves as they were, and its own table (empty: the file's).
  struct ImageColours {
    std::array<int, 256> slotOf{};
    int transparent = -1;
    std::vector<std::uint32_t> table;
  };
  ImageColours coloursFor(const Rectangle& area, const std::array<std::uint32_t, 256>& colours,
                          bool whole) const;
  void writePending(std::int64_t delayCs);
  // The pending image into the GIF, or into the temporary file until the end.
  void takePending(std::int64_t delayCs);
  void keepPending(std::int64_t delayCs);
  // The images kept, into the GIF, with the palette most of them use as the file's.
  void writeKept();
  bool writeScreen(const std::array<std::uint32_t, 256>& colours);
  void failWith(int gifErrorCode);

  OutputFile out_;
  GifFileType* gif_ = nullptr;  // writes into out_
  bool hasPending_ = false;
  std::int64_t pendingCs_ = 0;  // when the pending image was first shown
  std::vector<std::uint8_t> pendingPixels_;
  std::array<std::uint8_t, pc::Vga::kDacBytes> pendingDac_{};
  int framesWritten_ = 0;
  std::unordered_map<std::uint32_t, int> screenIndex_;  // the file's colours (0xRRGGBB) by index
  std::vector<std::uint32_t> canvas_;  // what a viewer shows after the images written, as 0xRRGGBB
  std::vector<std::uint32_t> next_;    // the pending image as it looks
  std::vector<std::uint8_t> line_;
  std::FILE* kept_ = nullptr;  // the images waiting for the file's colours; null: none wait
  std::vector<std::uint8_t> keptPixels_;                                  // the image kept last
  std::map<std::array<std::uint8_t, pc::Vga::kDacBytes>, int> palettes_;  // images in each
  std::optional<std::array<std::uint32_t, 256>> screenColours_;           // the file's, once chosen
};

}  // namespace host
