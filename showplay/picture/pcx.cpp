/*
 * Loads a PCX picture from an open handle into the frame buffer and the palette buffer. The header
 * is parsed and checked first, then the palette is set, then the caller's hook accepts or refuses
 * the picture, and only then are rows decoded straight from the file. The palette may lie at the
 * file's end, so the handle is put back on the image data before decoding starts. Each failure
 * goes through one helper that keeps its reason in the shared reader state, where the caller can
 * fetch it once.
 */
#include "showplay/picture/pcx.h"

#include <algorithm>
#include <array>

#include "pc/run_state.h"
#include "showplay/dos/little_endian.h"
#include "showplay/picture/iff_reader.h"

namespace showplay {

namespace {

constexpr std::size_t headerBlockBytes = 72;
constexpr std::size_t headerBytesRead = pcxHeaderBytesRead;
constexpr std::int32_t imageOffset = 128;
constexpr std::int32_t paletteTrailerBytes = 769;  // the marker 12 and 256 x (red, green, blue)
constexpr std::uint8_t paletteMarker = 12;
constexpr std::uint8_t pcxTransparentColour = 15;
// A failed read ends the row in zeros: the run stands for the rest of it.
constexpr std::int16_t runToRowEnd = 32767;

PcxReaderState& pcxReaderState() {
  return pc::RunState<PcxReaderState>::get();
}

// Records the reason and hands the result code back, so a caller can do both in its return
// statement.
int failWith(int result, PcxFault fault) {
  pcxReaderState().lastFault = fault;
  return result;
}

// One plane of 1 to 8 bits, or 1-bit pixels in several planes. A depth of 0 bits, or one plane
// of more than 8 bits, describes no picture that could be shown.
PcxFault headerFault(const PcxHeader& h) {
  if (h.manufacturer != 10) return PcxFault::NotPcx;
  if (h.version != 2 && h.version != 3 && h.version != 5) return PcxFault::Unsupported;
  if (h.encoding != 1) return PcxFault::Unsupported;
  // One plane of 4 bits or four planes of 1 bit pass; two planes of 4 bits do not. A plane count
  // of 0 with 1-bit pixels gets through here and is caught by the next test.
  if (h.bitsPerPixel != 1 && h.planes != 1) return PcxFault::Unsupported;
  if (h.bitsPerPixel < 1 || h.bitsPerPixel > 8 || h.planes < 1) return PcxFault::Unsupported;
  return PcxFault::None;
}

// The palette entry holds blue first, while the file's triples start with red.
void setEntry(Palette& palette, std::size_t i, std::uint8_t red, std::uint8_t green,
              std::uint8_t blue) {
  palette[i] = {blue, green, red, 0};
}

// The 256 colours at the file's end, when they are there.
bool readTrailerPalette(int handle, Palette& palette) {
  // Counted back from the file's end. The palette is written only after the marker and all 768
  // bytes are in, so a failed attempt leaves it as it was.
  if (seekHandle(handle, -paletteTrailerBytes, 2) < 0) return false;
  std::array<std::uint8_t, 1> marker{};
  std::array<std::uint8_t, 768> colours{};
  if (readFromHandle(handle, marker) != 1) return false;
  if (readFromHandle(handle, colours) != static_cast<int>(colours.size())) return false;
  if (marker[0] != paletteMarker) return false;
  for (std::size_t i = 0; i < 256; ++i) {
    setEntry(palette, i, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
  }
  return true;
}

int setPalette(int handle, const PcxHeader& h, Palette& palette) {
  // Packed 2-bit and single-plane 1-bit pictures get fixed colours: the header's own are ignored,
  // and entries past the fourth or second keep what they held. The handle has not moved from the
  // image data, so no seek is needed.
  if (h.bitsPerPixel == 2 && h.planes == 1) {
    setEntry(palette, 0, 0, 0, 0);
    setEntry(palette, 1, 0x55, 0xFF, 0xFF);
    setEntry(palette, 2, 0xFF, 0x55, 0xFF);
    setEntry(palette, 3, 0xFF, 0xFF, 0xFF);
    return pcxRead;
  }
  if (h.bitsPerPixel == 1 && h.planes == 1) {
    setEntry(palette, 0, 0, 0, 0);
    setEntry(palette, 1, 0xFF, 0xFF, 0xFF);
    return pcxRead;
  }
  bool taken = h.version == 5 && h.depth() == 8 && readTrailerPalette(handle, palette);
  // The trailer attempt may have left the handle near the file's end; without this seek, decoding
  // would start there.
  seekHandle(handle, imageOffset, 0);
  if (taken) return pcxRead;
  if (h.depth() == 8) return failWith(pcxNoPalette, PcxFault::NoPalette);
  palette.fill(PaletteEntry{});
  // One entry per pixel value, up to the 16 the header has room for: a depth of 3 takes 1 << 3 =
  // 8, a depth of 4 or more takes 16.
  const std::size_t fromHeader = h.depth() >= 4 ? 16 : std::size_t{1} << h.depth();
  for (std::size_t i = 0; i < fromHeader; ++i) {
    setEntry(palette, i, h.colours16[3 * i], h.colours16[3 * i + 1], h.colours16[3 * i + 2]);
  }
  return pcxRead;
}

// The run being repeated.
struct PendingRun {
  std::int16_t count = 0;
  std::uint8_t value = 0;
};

// Gives one decoded byte. A byte with both top bits set starts a run, its low six bits being the
// count and the next byte the value: 0xC5 0x07 returns 7 now and leaves 4 more pending. Any other
// byte stands for itself, so a literal of 0xC0 or above has to be stored as a run.
std::uint8_t nextPcxByte(int handle, PendingRun& run) {
  if (run.count > 0) {
    --run.count;
    return run.value;
  }
  std::uint8_t b = 0;
  if (bufferedReadByte(handle, b) != 1) {
    run = {runToRowEnd, 0};
    return 0;
  }
  if ((b & 0xC0) != 0xC0) {
    run.count = 0;
    return b;
  }
  run.count = static_cast<std::int16_t>((b & 0x3F) - 1);
  if (bufferedReadByte(handle, run.value) != 1) run = {runToRowEnd, 0};
  return run.value;
}

// bytesPerLine decoded bytes, the first keep.size() of them kept. A pending run is taken whole
// where it fits, as nextPcxByte would give it byte by byte: a broken header's long lines after
// the file's end then cost a read per line, not a step per byte.
void decodeLine(int handle, PendingRun& run, std::size_t bytesPerLine,
                std::span<std::uint8_t> keep) {
  std::size_t i = 0;
  while (i < bytesPerLine) {
    if (run.count > 0) {
      std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(run.count), bytesPerLine - i);
      if (i < keep.size())
        std::fill_n(keep.begin() + static_cast<std::ptrdiff_t>(i), std::min(n, keep.size() - i),
                    run.value);
      run.count = static_cast<std::int16_t>(run.count - static_cast<std::int16_t>(n));
      i += n;
      continue;
    }
    std::uint8_t value = nextPcxByte(handle, run);
    // Bytes past keep are still decoded, since the next line starts where this one ends in the
    // stream.
    if (i < keep.size()) keep[i] = value;
    ++i;
  }
}

// Packed pixels of one plane: the line's bits from the most significant on, bitsPerPixel at a
// time, leftmost pixel first.
void packedToPixels(std::span<const std::uint8_t> line, unsigned bitsPerPixel,
                    std::span<std::uint8_t> row) {
  const std::size_t pixels = std::min(line.size() * 8 / bitsPerPixel, row.size());
  for (std::size_t x = 0; x < pixels; ++x) {
    unsigned value = 0;
    // Going bit by bit lets a pixel straddle two bytes, as 3-bit ones do. With 2 bits, the byte
    // 0xB4 (10 11 01 00) gives 2, 3, 1, 0.
    for (std::size_t bit = x * bitsPerPixel; bit < (x + 1) * bitsPerPixel; ++bit) {
      value = value << 1 | ((line[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    row[x] = static_cast<std::uint8_t>(value);
  }
}

int readImage(int handle, const PcxHeader& h, const FrameBuffer& frame) {
  // A destination pixel is one byte, so at most eight planes can add a bit to it.
  const std::size_t planesConverted = std::min(8u, h.depth());
  // Plane rows are rounded up to whole 16-bit words: a width of 320 gives 335 / 16 * 2 = 40 bytes.
  const std::size_t planeRowBytes = (std::size_t{frame.width} + 15) / 16 * 2;
  PictureBlock planeRows(planeRowBytes * planesConverted);
  PictureBlock line(h.bitsPerPixel > 1 ? std::size_t{h.bytesPerLine} : 1);
  if (!planeRows.held() || !line.held()) return failWith(pcxNoMemory, PcxFault::NoMemory);
  beginBufferedRead();
  const std::size_t rows = frameRowsFor(frame, static_cast<std::uint16_t>(h.ymax - h.ymin + 1));
  const std::size_t bytesPerLine = h.bytesPerLine;
  for (std::size_t y = 0; y < rows; ++y) {
    // A fresh run for each row: a run may carry over from one plane's line to the next, but what
    // is left at the row's end is dropped.
    PendingRun run;
    std::span<std::uint8_t> target = frameRow(frame, y);
    const std::size_t k = std::min<std::size_t>(frame.bytesPerRow, bytesPerLine);
    if (h.bitsPerPixel == 8) {
      decodeLine(handle, run, bytesPerLine, target.first(k));
    } else if (h.bitsPerPixel == 1) {
      const std::size_t kept = std::min(k, planeRowBytes);
      for (std::size_t p = 0; p < h.planes; ++p) {
        // Planes past the eighth get an empty slot: their bytes are consumed but not kept.
        std::span<std::uint8_t> slot = p < planesConverted
                                           ? planeRows.bytes().subspan(p * planeRowBytes, kept)
                                           : std::span<std::uint8_t>();
        decodeLine(handle, run, bytesPerLine, slot);
      }
      // Limited to the bits really decoded, so pixels to the right keep what the hook put there
      // and stale bytes in the plane rows are not used.
      planesToPixels(planeRows.bytes(), planeRowBytes, planesConverted, target,
                     std::min(kept * 8, target.size()), 8, 0);
    } else {
      std::span<std::uint8_t> bytes = line.bytes().first(k);
      decodeLine(handle, run, bytesPerLine, bytes);
      packedToPixels(bytes, h.bitsPerPixel, target);
    }
  }
  endBufferedRead();
  return pcxRead;
}

}  // namespace

PcxHeader parsePcxHeader(std::span<const std::uint8_t> b) {
  PcxHeader h;
  h.manufacturer = b[0];
  h.version = b[1];
  h.encoding = b[2];
  h.bitsPerPixel = b[3];
  h.xmin = le16(b, 4);
  h.ymin = le16(b, 6);
  h.xmax = le16(b, 8);
  h.ymax = le16(b, 10);
  h.horizontalResolution = le16(b, 12);
  h.verticalResolution = le16(b, 14);
  // The 16 header colours fill bytes 16 to 63; byte 64 is passed over.
  std::copy_n(b.begin() + 16, 48, h.colours16.begin());
  h.planes = b[65];
  h.bytesPerLine = le16(b, 66);
  return h;
}

std::string_view pcxFaultMessage(PcxFault fault) {
  switch (fault) {
    case PcxFault::None:
      return "";
    case PcxFault::ShortFile:
      return "Short PCX file";
    case PcxFault::NotPcx:
      return "Not a PCX file";
    case PcxFault::Unsupported:
      return "Unsupported PCX format";
    case PcxFault::NoPalette:
      return "No PCX palette";
    case PcxFault::NoMemory:
      return "Internal error while reading";
  }
  return "";
}

PcxFault takeLastPcxFault() {
  PcxFault fault = pcxReaderState().lastFault;
  pcxReaderState().lastFault = PcxFault::None;
  return fault;
}

int readPcxPicture(int handle, PictureInfo& info, Palette& palette, PictureHook hook) {
  // Cleared first, so a good read does not leave an earlier failure's reason behind.
  pcxReaderState().lastFault = PcxFault::None;
  // The header block; only its first 68 bytes come from the file.
  std::array<std::uint8_t, headerBlockBytes> block{};
  if (readFromHandle(handle, std::span(block).first(headerBytesRead)) <
      static_cast<int>(headerBytesRead)) {
    return failWith(pcxRefused, PcxFault::ShortFile);
  }
  if (seekHandle(handle, imageOffset, 0) < 0) return failWith(pcxRefused, PcxFault::ShortFile);
  const PcxHeader h = parsePcxHeader(block);
  if (PcxFault fault = headerFault(h); fault != PcxFault::None) return failWith(pcxRefused, fault);

  PictureHeader header;
  // The bounds are inclusive: 0 to 319 is 320 pixels.
  header.width = static_cast<std::uint16_t>(h.xmax - h.xmin + 1);
  header.height = static_cast<std::uint16_t>(h.ymax - h.ymin + 1);
  header.planes = static_cast<std::uint8_t>(h.depth() & 0xFF);
  header.transparentColour = pcxTransparentColour;
  header.pageWidth = static_cast<std::int16_t>(h.horizontalResolution);
  header.pageHeight = static_cast<std::int16_t>(h.verticalResolution);

  int result = setPalette(handle, h, palette);
  if (result != pcxRead) return result;
  // Set before the hook runs, because the hook gets this same info and may fill the background
  // from it.
  info.backgroundColour = pcxTransparentColour;
  if (hook == nullptr || hook(info, header) != 0) {
    return failWith(pcxRefused, PcxFault::Unsupported);
  }
  // Data that ends early is no failure: the remaining pixels decode as zeros and the read still
  // counts as good.
  return readImage(handle, h, *info.frameBuffer);
}

}  // namespace showplay
