#pragma once
// What the window shows, kept as 32-bit colours at the screen's own size and painted, scaled and
// letterboxed, into the window's pixel memory. Only what changed is done again: the rows of a
// retrace's image that differ from the last are converted, and only their scaled rows painted.
// Plain memory work, with no window system call, so that it can run off the window's thread.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host/realtime_screen.h"
#include "host/text_screen.h"
#include "pc/machine.h"

namespace host {

// Pixel memory of `width` x `height` 32-bit pixels, `pitch` pixels from one row to the next.
struct Canvas {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  bool operator==(const Canvas&) const = default;
};

class FramePainter {
 public:
  // Takes the image of a retrace (`text` is what the BIOS holds, shown in the text modes 03h and
  // 07h as the adapter shows it, blinking by the image's frame number); returns whether it
  // changes what is shown. A mode the window does not draw (any but 13h, 10h, 03h and 07h) is
  // black.
  bool take(const pc::DisplayedImage& image, const TextScreen& text);

  // The mode of the last image taken (-1: none yet), and whether it is shown black.
  int mode() const { return mode_; }
  bool blank() const { return blank_; }
  // The picture at its own size (320 x 200, 640 x 350, or a text mode's: text_screen.h).
  std::span<const std::uint32_t> picture() const { return argb_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The picture's rows changed since the last call, for an uploader of its own.
  Rows takeChangedRows();

  // Paints into `canvas` what changed since the last paint into it: everything, black bars
  // included, when the canvas is another than last time (`whole` asks for that too). Returns the
  // canvas rows painted.
  Rows paint(const Canvas& canvas, bool whole = false);

 private:
  void resize(int width, int height);
  void changed(Rows rows);

  int mode_ = -1;
  bool blank_ = true;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> argb_;
  // The last image taken, to convert only the rows that differ.
  std::vector<std::uint8_t> pixels_;
  std::array<std::uint8_t, pc::Vga::kDacBytes> dac_{};
  std::array<std::uint32_t, 256> palette_{};
  TextScreen text_{};
  BlinkPhase phase_{};
  std::vector<std::uint32_t> textPicture_;  // the text screen drawn anew, to find what changed
  Rows unpainted_;                          // since the last paint
  Rows unsent_;                             // since the last takeChangedRows
  Canvas painted_;                          // the canvas painted last
};

}  // namespace host
