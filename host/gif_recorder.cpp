#include "host/gif_recorder.h"

#include <gif_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "host/changed_rectangle.h"
#include "host/image.h"

namespace host {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

std::int64_t centiseconds(pc::Clocks time) {
  return time * 100 / pc::kClocksPerSecond;
}

std::string gifError(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "unknown error";
}

// A colour table of the GIF: at least 2 entries and a power of two, as the format wants.
ColorMapObject* colourMap(std::span<const std::uint32_t> colours) {
  // Five colours give a table of 8, whose last three entries are filled with black below.
  int size = 2;
  while (size < static_cast<int>(colours.size())) size *= 2;
  ColorMapObject* map = GifMakeMapObject(size, nullptr);
  if (map == nullptr) return nullptr;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    map->Colors[i].Red = static_cast<GifByteType>(colours[i] >> 16);
    map->Colors[i].Green = static_cast<GifByteType>(colours[i] >> 8);
    map->Colors[i].Blue = static_cast<GifByteType>(colours[i]);
  }
  for (int i = static_cast<int>(colours.size()); i < size; ++i)
    map->Colors[i] = GifColorType{0, 0, 0};
  return map;
}

// The smallest rectangle of the screen that holds every byte in which two images differ.
Rectangle changedBytes(const std::vector<std::uint8_t>& before,
                       const std::vector<std::uint8_t>& after) {
  auto row = [](const std::vector<std::uint8_t>& pixels, int y) {
    return pixels.data() + static_cast<std::size_t>(y) * kWidth;
  };
  int top = 0;
  while (top < kHeight && std::memcmp(row(before, top), row(after, top), kWidth) == 0) ++top;
  if (top == kHeight) return {};
  int bottom = kHeight;
  while (std::memcmp(row(before, bottom - 1), row(after, bottom - 1), kWidth) == 0) --bottom;
  int left = kWidth;
  int right = 0;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* a = row(before, y);
    const std::uint8_t* b = row(after, y);
    for (int x = 0; x < left; ++x) {
      if (a[x] != b[x]) left = x;
    }
    for (int x = kWidth - 1; x >= right; --x) {
      if (a[x] != b[x]) right = x + 1;
    }
  }
  return {left, top, right - left, bottom - top};
}

// Calls `visit` with the index of each pixel of `area`, row by row.
template <typename Visit>
void forEachPixel(const Rectangle& area, Visit visit) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kWidth;
    for (int x = area.x; x < area.x + area.width; ++x) visit(row + static_cast<std::size_t>(x));
  }
}

// Colour `index` of a DAC as 0xRRGGBB.
std::uint32_t rgbOf(std::span<const std::uint8_t> dac, std::size_t index) {
  return static_cast<std::uint32_t>(dacTo8Bit(dac[index * 3]) << 16 |
                                    dacTo8Bit(dac[index * 3 + 1]) << 8 |
                                    dacTo8Bit(dac[index * 3 + 2]));
}

int writeToFile(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<OutputFile*>(gif->UserData);
  // Returning fewer bytes than asked is how giflib learns that the write failed.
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
  if (!out_.inPlace()) {
    kept_ = std::tmpfile();
    if (kept_ == nullptr) {
      out_.fail(std::string("no temporary file for the images: ") + std::strerror(errno));
      error = out_.error();
    }
  }
}

bool GifRecorder::writeScreen(const std::array<std::uint32_t, 256>& colours) {
  ColorMapObject* table = colourMap(colours);
  if (table == nullptr) {
    out_.fail("out of memory");
    return false;
  }
  const bool ok = EGifPutScreenDesc(gif_, kWidth, kHeight, 8, 0, table) != GIF_ERROR;
  // giflib keeps a copy of the table, so this one is freed whether or not the call worked.
  GifFreeMapObject(table);
  // Played over and over, as a show is.
  static const unsigned char netscape[] = "NETSCAPE2.0";
  // The last two bytes are the repeat count, low byte first; 0 means without end.
  static const unsigned char loopForever[] = {1, 0, 0};
  if (!ok || EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 11, netscape) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 3, loopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    failWith(gif_->Error);
    return false;
  }
  // Going down lets the lowest index win when a colour occurs twice: with entries 0 and 5 equal, 5
  // is stored first and then replaced by 0. The higher index is then not used for drawing and can
  // serve as the transparent one.
  for (std::size_t i = colours.size(); i-- > 0;) screenIndex_[colours[i]] = static_cast<int>(i);
  return true;
}

GifRecorder::ImageColours GifRecorder::coloursFor(const Rectangle& area,
                                                  const std::array<std::uint32_t, 256>& colours,
                                                  bool whole) const {
  // The palette indexes of the pixels to draw, and whether any pixel is left as it was.
  std::array<bool, 256> drawn{};
  bool kept = false;
  forEachPixel(area, [&](std::size_t i) {
    if (whole || next_[i] != canvas_[i]) {
      drawn[pendingPixels_[i]] = true;
    } else {
      kept = true;
    }
  });

  // In the file's colours, when it has every one needed and, for the pixels kept, one more.
  ImageColours in;
  in.slotOf.fill(-1);
  std::array<bool, 256> taken{};
  bool found = true;
  for (std::size_t v = 0; v < drawn.size() && found; ++v) {
    if (!drawn[v]) continue;
    auto at = screenIndex_.find(colours[v]);
    found = at != screenIndex_.end();
    if (found) taken[static_cast<std::size_t>(in.slotOf[v] = at->second)] = true;
  }
  if (found && kept) {
    auto free = std::find(taken.begin(), taken.end(), false);
    if (free != taken.end()) {
      // An index that no drawn pixel uses can stand for "leave as it was", whatever its colour:
      // with slots 0, 1 and 3 taken, it is 2.
      in.transparent = static_cast<int>(free - taken.begin());
    } else {
      found = false;
    }
  }
  // The table of `in` is left empty, which writePending() takes as the sign to use the file's own
  // colours.
  if (found) return in;

  // Else in colours of its own: those it draws, each once, and one for the pixels kept.
  ImageColours own;
  own.slotOf.fill(-1);
  for (std::size_t v = 0; v < drawn.size(); ++v) {
    if (!drawn[v]) continue;
    auto same = std::find(own.table.begin(), own.table.end(), colours[v]);
    // For a colour not found this is the table's size, the very place where push_back puts it
    // next.
    own.slotOf[v] = static_cast<int>(same - own.table.begin());
    if (same == own.table.end()) own.table.push_back(colours[v]);
  }
  if (kept) {
    // A table holds at most 256 colours, so the extra entry for kept pixels fits only below that.
    if (own.table.size() < 256) {
      own.transparent = static_cast<int>(own.table.size());
      own.table.push_back(0);
    } else {
      // Every colour is drawn somewhere: the kept pixels are drawn again, as they are.
      own.table.assign(colours.begin(), colours.end());
      for (std::size_t v = 0; v < own.slotOf.size(); ++v) own.slotOf[v] = static_cast<int>(v);
    }
  }
  return own;
}

GifRecorder::~GifRecorder() {
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  if (kept_ != nullptr) std::fclose(kept_);
}

void GifRecorder::attach(pc::Machine& machine) {
  // The observer holds `this`, so the recorder must stay where it is, and alive, for as long as
  // the machine may call it.
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void GifRecorder::retrace(const pc::DisplayedImage& image) {
  if (image.mode != 0x13 || out_.failed()) return;
  bool same = hasPending_ &&
              std::equal(image.pixels.begin(), image.pixels.end(), pendingPixels_.begin()) &&
              std::equal(image.dac.begin(), image.dac.end(), pendingDac_.begin());
  if (same) return;
  std::int64_t now = centiseconds(image.time);
  if (hasPending_ && now - pendingCs_ >= kShortestDelayCs) {
    takePending(now - pendingCs_);
    hasPending_ = false;
  }
  if (!hasPending_) pendingCs_ = now;
  pendingPixels_.assign(image.pixels.begin(), image.pixels.end());
  std::copy(image.dac.begin(), image.dac.end(), pendingDac_.begin());
  hasPending_ = true;
}

void GifRecorder::takePending(std::int64_t delayCs) {
  if (kept_ != nullptr) {
    keepPending(delayCs);
  } else {
    writePending(delayCs);
  }
}

namespace {
// A kept image: its delay, its DAC, and the rectangle of its pixels that differ from the image
// kept before, packed.
struct KeptHeader {
  std::int64_t delayCs;
  Rectangle area;
  std::uint64_t packedBytes;
};

// The rows of `area` in an image of the screen's width, one after the other.
std::vector<std::uint8_t> rowsOf(const std::vector<std::uint8_t>& pixels, const Rectangle& area) {
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(area.width * area.height));
  forEachPixel(area, [&](std::size_t i) { rows.push_back(pixels[i]); });
  return rows;
}
}  // namespace

void GifRecorder::keepPending(std::int64_t delayCs) {
  ++palettes_[pendingDac_];
  Rectangle area{0, 0, kWidth, kHeight};
  if (!keptPixels_.empty()) {
    area = changedBytes(keptPixels_, pendingPixels_);
  }
  keptPixels_ = pendingPixels_;
  const std::vector<std::uint8_t> rows = rowsOf(pendingPixels_, area);
  uLongf packedBytes = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packedBytes);
  if (compress2(packed.data(), &packedBytes, rows.data(), static_cast<uLong>(rows.size()), 1) !=
      Z_OK) {
    out_.fail("out of memory");
    return;
  }
  const KeptHeader header{delayCs, area, packedBytes};
  // The GIF cannot be had without them: the reason is the GIF's, as the file's own would be.
  if (std::fwrite(&header, sizeof header, 1, kept_) != 1 ||
      std::fwrite(pendingDac_.data(), pendingDac_.size(), 1, kept_) != 1 ||
      std::fwrite(packed.data(), 1, packedBytes, kept_) != packedBytes)
    out_.fail(std::strerror(errno));
}

void GifRecorder::writeKept() {
  if (palettes_.empty()) return;
  if (std::fflush(kept_) != 0) {
    out_.fail(std::strerror(errno));
    return;
  }
  // The palette most images are shown in; of those used as often, the first in the map's order,
  // so the choice is the same at every run.
  auto most = std::max_element(palettes_.begin(), palettes_.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  std::array<std::uint32_t, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = rgbOf(most->first, i);
  screenColours_ = colours;
  std::rewind(kept_);
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> rows;
  KeptHeader header{};
  while (!out_.failed() && std::fread(&header, sizeof header, 1, kept_) == 1) {
    packed.resize(header.packedBytes);
    rows.resize(static_cast<std::size_t>(header.area.width * header.area.height));
    uLongf rowBytes = static_cast<uLongf>(rows.size());
    if (std::fread(pendingDac_.data(), pendingDac_.size(), 1, kept_) != 1 ||
        std::fread(packed.data(), 1, packed.size(), kept_) != packed.size() ||
        uncompress(rows.data(), &rowBytes, packed.data(), static_cast<uLong>(packed.size())) !=
            Z_OK ||
        rowBytes != rows.size()) {
      out_.fail("cannot read back the images' temporary file");
      return;
    }
    std::size_t at = 0;
    forEachPixel(header.area, [&](std::size_t i) { pendingPixels_[i] = rows[at++]; });
    writePending(header.delayCs);
  }
}

void GifRecorder::writePending(std::int64_t delayCs) {
  std::array<std::uint32_t, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = rgbOf(pendingDac_, i);
  next_.resize(pendingPixels_.size());
  for (std::size_t i = 0; i < next_.size(); ++i) next_[i] = colours[pendingPixels_[i]];

  const bool whole = framesWritten_ == 0;
  Rectangle area{0, 0, kWidth, kHeight};
  if (whole) {
    if (!writeScreen(screenColours_.value_or(colours))) return;
  } else {
    area = changedRectangle(canvas_, next_, kWidth, kHeight);
    // Nothing that shows changed (colours no pixel uses): one pixel as it was carries the delay.
    if (area.empty()) area = {0, 0, 1, 1};
  }
  const ImageColours use = coloursFor(area, colours, whole);

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = static_cast<int>(std::min<std::int64_t>(delayCs, 65535));
  control.TransparentColor = use.transparent;
  GifByteType extension[4];
  std::size_t length = EGifGCBToExtension(&control, extension);

  ColorMapObject* own = nullptr;
  if (use.table.empty() && gif_->Image.ColorMap != nullptr) {
    // giflib drops, rather than frees, the image before's own colours when the next has none.
    GifFreeMapObject(gif_->Image.ColorMap);
    gif_->Image.ColorMap = nullptr;
  }
  if (!use.table.empty()) {
    own = colourMap(use.table);
    if (own == nullptr) {
      out_.fail("out of memory");
      return;
    }
  }
  bool ok =
      EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
          GIF_ERROR &&
      EGifPutImageDesc(gif_, area.x, area.y, area.width, area.height, false, own) != GIF_ERROR;
  GifFreeMapObject(own);
  line_.resize(static_cast<std::size_t>(area.width));
  for (int y = area.y; ok && y < area.y + area.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(area.x);
    for (std::size_t x = 0; x < line_.size(); ++x) {
      const std::size_t i = row + x;
      const int slot = use.slotOf[pendingPixels_[i]];
      line_[x] = static_cast<std::uint8_t>(use.transparent != NO_TRANSPARENT_COLOR && !whole &&
                                                   next_[i] == canvas_[i]
                                               ? use.transparent
                                               : slot);
    }
    ok = EGifPutLine(gif_, line_.data(), area.width) != GIF_ERROR;
  }
  if (!ok) {
    failWith(gif_->Error);
    return;
  }
  canvas_.swap(next_);
  ++framesWritten_;
}

void GifRecorder::failWith(int code) {
  // A failed write is the file's own fault, already told; the encoder only echoes it.
  if (code != E_GIF_ERR_WRITE_FAILED || !out_.failed()) out_.fail(gifError(code));
}

std::string GifRecorder::finish(pc::Machine& machine) {
  if (gif_ == nullptr) return out_.error();
  if (!out_.failed() && hasPending_) {
    takePending(std::max<std::int64_t>(centiseconds(machine.now()) - pendingCs_, 1));
    hasPending_ = false;
  }
  if (kept_ != nullptr && !out_.failed()) writeKept();
  if (framesWritten_ == 0) out_.fail("the screen showed no image in 320 x 200 x 256 colours");
  int code = 0;
  if (EGifCloseFile(gif_, &code) == GIF_ERROR) failWith(code);
  gif_ = nullptr;
  out_.commit();
  return out_.error();
}

}  // namespace host
