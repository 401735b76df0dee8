/*
 * Writes what the virtual PC displays as lines of text, with pixels, colours and planes reduced to
 * CRC-32 values. The frame log is fed by observers while the machine runs, and the display's state
 * is read in one go at the end. Both open their output on construction, report a failure there
 * through `error`, and commit in finish(), which returns the output's error text.
 */
#include "host/text_records.h"

#include <cinttypes>
#include <cstdio>

#include "host/crc32.h"

namespace host {

std::string formatMilliseconds(pc::Clocks time) {
  // Microseconds, rounded down, so that the text never claims a moment not yet reached.
  __extension__ typedef __int128 Wide;
  // The product is taken in 128 bits because a large clock count times 1,000,000 can pass 64.
  // 1,234,567 microseconds print as "1234.567".
  auto micro = static_cast<std::int64_t>(static_cast<Wide>(time) * 1000000 / pc::kClocksPerSecond);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64, micro / 1000, micro % 1000);
  return text;
}

FrameLog::FrameLog(const std::string& path, std::string& error) {
  if (!out_.open(path)) error = out_.error();
}

// The observers hold `this`, so the log must neither move nor die while the machine can still call
// them.
void FrameLog::attach(pc::Machine& machine) {
  machine.addModeObserver([this](std::uint8_t mode, pc::Clocks time) { modeSet(mode, time); });
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void FrameLog::modeSet(std::uint8_t mode, pc::Clocks time) {
  out_.print("mode=%02x t=%s\n", mode, formatMilliseconds(time).c_str());
  // Makes the next mode 13h frame write a line even if both its CRCs equal the last ones.
  lineWritten_ = false;
}

void FrameLog::retrace(const pc::DisplayedImage& image) {
  if (image.mode != 0x13) return;
  std::uint32_t pix = crc32Of(image.pixels);
  std::uint32_t dac = crc32Of(image.dac);
  // A change of colours alone, as in a fade, also counts as a new image.
  if (lineWritten_ && pix == lastPix_ && dac == lastDac_) return;
  out_.print("frame=%" PRId64 " t=%s pix=%08x dac=%08x\n", image.retrace,
             formatMilliseconds(image.time).c_str(), pix, dac);
  lineWritten_ = true;
  lastPix_ = pix;
  lastDac_ = dac;
}

std::string FrameLog::finish() {
  out_.commit();
  return out_.error();
}

VideoState::VideoState(const std::string& path, std::string& error) {
  if (!out_.open(path)) error = out_.error();
}

std::string VideoState::finish(pc::Machine& machine) {
  const pc::Ega& ega = machine.ega();
  out_.print("mode=%02x\nmap-mask=%02x\npalette=", machine.videoMode(), ega.mapMask());
  for (int i = 0; i < pc::Ega::kPaletteRegisters; ++i) {
    out_.print(i == 0 ? "%02x" : " %02x", ega.paletteRegister(i));
  }
  out_.print("\nborder=%02x\n", ega.overscan());
  constexpr std::size_t kPageBytes = pc::Ega::kPlaneBytes / 2;
  for (std::size_t page = 0; page < 2; ++page) {
    out_.print("page=%04zx", page * kPageBytes);
    for (int p = 0; p < pc::Ega::kPlanes; ++p) {
      out_.print(" plane%d=%08x", p, crc32Of(ega.plane(p).subspan(page * kPageBytes, kPageBytes)));
    }
    out_.print("\n");
  }
  const auto& text = machine.bios().textScreen();
  for (std::size_t cell = 0; cell < text.size(); ++cell) {
    // The character is the low byte, the attribute the high one. With 80 columns, index 85 prints
    // as "cell=1,5".
    if (text[cell] == 0x0720) continue;
    out_.print("cell=%zu,%zu char=%02x attr=%02x\n", cell / pc::Bios::kTextColumns,
               cell % pc::Bios::kTextColumns, text[cell] & 0xFF, text[cell] >> 8);
  }
  out_.commit();
  return out_.error();
}

}  // namespace host
