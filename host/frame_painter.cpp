/*
 * Turns each retrace's image into 32-bit colours in argb_ and later scales them into a canvas,
 * with two row ranges recording what changed in between. take() compares the new image with what
 * it saved of the last one, brings argb_ up to date and adds the changed rows to both ranges.
 * paint() empties one range and takeChangedRows() the other, so either consumer can fall behind
 * without losing rows. A change of mode resets painted_, which makes the next paint cover the
 * whole canvas.
 */
#include "host/frame_painter.h"

#include <algorithm>
#include <cstddef>

#include "pc/ega.h"

namespace host {

namespace {

void fillBlack(const Canvas& canvas, const Rect& area) {
  if (area.w <= 0 || area.h <= 0) return;
  for (int y = area.y; y < area.y + area.h; ++y) {
    std::fill_n(canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.pitch + area.x, area.w, 0u);
  }
}

// The rows of `width` bytes in which `now` differs from `before`, copied into `before`.
Rows copyChangedRows(std::span<const std::uint8_t> now, std::span<std::uint8_t> before, int width) {
  // Rows is a single range, so changes in rows 10 and 150 come back as 10 to 151, and the equal
  // rows between are converted again.
  Rows rows;
  const int height = static_cast<int>(now.size()) / width;
  for (int y = 0; y < height; ++y) {
    const auto row = now.subspan(static_cast<std::size_t>(y) * width, width);
    std::uint8_t* old = before.data() + static_cast<std::ptrdiff_t>(y) * width;
    if (std::equal(row.begin(), row.end(), old)) continue;
    std::copy(row.begin(), row.end(), old);
    rows = rows.joined({y, y + 1});
  }
  return rows;
}

}  // namespace

void FramePainter::resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // The old picture is lost here, so a caller that changes the size must fill all of argb_ again.
  argb_.assign(static_cast<std::size_t>(width) * height, 0);
}

void FramePainter::changed(Rows rows) {
  unpainted_ = unpainted_.joined(rows);
  unsent_ = unsent_.joined(rows);
}

bool FramePainter::take(const pc::DisplayedImage& image, const TextScreen& text) {
  const bool newMode = mode_ != image.mode;
  if (newMode) {
    mode_ = image.mode;
    painted_ = {};  // whatever comes next is painted whole
  }
  // Converts the picture rows `rows` of `source`, given as the saved copy of it.
  const auto convert = [&](Rows rows, auto&& toArgb) {
    if (rows.empty()) return false;
    const auto from = static_cast<std::size_t>(rows.first) * width_;
    const auto count = static_cast<std::size_t>(rows.end - rows.first) * width_;
    toArgb(std::span<const std::uint8_t>(pixels_).subspan(from, count),
           std::span<std::uint32_t>(argb_).subspan(from, count));
    changed(rows);
    return true;
  };
  // A screen of bytes, one a pixel: only its rows that differ from the last are new, unless
  // everything is (another mode or size, other colours).
  const auto takeBytes = [&](std::span<const std::uint8_t> now, int width, int height,
                             bool everything, auto&& toArgb) {
    // The length test also keeps copyChangedRows from writing past the end of a saved copy that is
    // shorter or was cleared.
    if (everything || blank_ || width != width_ || height != height_ ||
        pixels_.size() != now.size()) {
      resize(width, height);
      blank_ = false;
      pixels_.assign(now.begin(), now.end());
      return convert({0, height}, toArgb);
    }
    return convert(copyChangedRows(now, pixels_, width), toArgb);
  };

  if (image.mode == 0x13 && image.pixels.size() >= pc::Vga::kScreenBytes) {
    const bool newColours = !std::equal(image.dac.begin(), image.dac.end(), dac_.begin());
    // dac_ starts as zeros, so a first image with an all-zero DAC compares equal; testing newMode
    // as well still gets palette_ built.
    if (newColours || newMode) {
      std::copy(image.dac.begin(), image.dac.end(), dac_.begin());
      palette_ = paletteFromDac(dac_);
    }
    return takeBytes(image.pixels.first(pc::Vga::kScreenBytes), kGraphicsWidth, kGraphicsHeight,
                     newMode || newColours,
                     [&](std::span<const std::uint8_t> in, std::span<std::uint32_t> out) {
                       indexedToArgb(in, palette_, out);
                     });
  }
  if (image.mode == 0x10 && image.pixels.size() >= pc::Ega::kPixels) {
    return takeBytes(image.pixels.first(pc::Ega::kPixels), pc::Ega::kWidth, pc::Ega::kHeight,
                     newMode, [](std::span<const std::uint8_t> in, std::span<std::uint32_t> out) {
                       egaColoursToArgb(in, out);
                     });
  }
  if (image.mode == 0x03 || image.mode == 0x07) {
    const BlinkPhase phase = blinkPhaseAt(image.retrace);
    if (!newMode && !blank_ && text == text_ && phase == phase_) return false;
    text_ = text;
    phase_ = phase;
    const TextGeometry g = textGeometryOf(text.adapter);
    // Settled before resize() below, which overwrites the old size and, when the size differs,
    // blanks the pixels the row comparison would read.
    const bool whole = newMode || blank_ || g.width() != width_ || g.height() != height_;
    textPicture_.resize(static_cast<std::size_t>(g.width()) * g.height());
    drawTextScreen(text_, phase_, textPicture_);
    resize(g.width(), g.height());
    blank_ = false;
    pixels_.clear();
    // Whole rows of cells: those in which any dot changed.
    Rows rows = whole ? Rows{0, height_} : Rows{};
    // With cells 16 dots high, a changed character in the third text row gives picture rows 32 to
    // 48.
    for (int y = 0; y < height_ && !whole; y += g.cellHeight) {
      const auto from = static_cast<std::ptrdiff_t>(y) * width_;
      const auto count = static_cast<std::ptrdiff_t>(g.cellHeight) * width_;
      if (!std::equal(textPicture_.begin() + from, textPicture_.begin() + from + count,
                      argb_.begin() + from))
        rows = rows.joined({y, y + g.cellHeight});
    }
    std::copy(textPicture_.begin(), textPicture_.end(), argb_.begin());
    changed(rows);
    return !rows.empty();
  }
  // In an unchanged mode the last picture, or the black, simply stays.
  if (!newMode) return false;
  blank_ = true;
  pixels_.clear();
  return true;
}

Rows FramePainter::takeChangedRows() {
  const Rows rows = unsent_;
  unsent_ = {};
  return rows;
}

Rows FramePainter::paint(const Canvas& canvas, bool whole) {
  if (canvas.pixels == nullptr || canvas.width <= 0 || canvas.height <= 0) return {};
  // Only the address, size and pitch are compared, so a caller whose canvas memory was overwritten
  // must ask for `whole`.
  whole = whole || canvas != painted_;
  painted_ = canvas;
  const Rows rows = whole ? kAllRows : unpainted_;
  unpainted_ = {};
  const Rect r = letterbox(canvas.width, canvas.height);
  if (whole) {
    // Top, bottom, left and right. Were r 960 x 720 at (160, 0) in a 1280 x 720 canvas, the first
    // two would have no height, which fillBlack skips, and the others would be 160 wide.
    const Rect bars[] = {{0, 0, canvas.width, r.y},
                         {0, r.y + r.h, canvas.width, canvas.height - r.y - r.h},
                         {0, r.y, r.x, r.h},
                         {r.x + r.w, r.y, canvas.width - r.x - r.w, r.h}};
    for (const Rect& bar : bars) fillBlack(canvas, bar);
  }
  // Black needs painting just once per canvas: the change of mode that brought it already forced a
  // whole paint.
  if (blank_ || argb_.empty()) {
    if (!whole) return {};
    fillBlack(canvas, r);
    return {0, canvas.height};
  }
  const Rows written =
      scaleNearest(argb_, width_, height_,
                   std::span(canvas.pixels, static_cast<std::size_t>(canvas.pitch) * canvas.height),
                   canvas.pitch, r, rows);
  return whole ? Rows{0, canvas.height} : written;
}

}  // namespace host
