/*
 * Turns a machine's retraces into numbered PNG files and an index of them. The retrace observer
 * drops unchanged images and submits a job for each other one; the job writes its PNG on a worker
 * and returns an index line, which store() appends in image order on the thread that submits or
 * drains. Without finish() the index is never committed, and destruction discards it.
 */
#include "host/png_directory.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/image.h"
#include "host/recorders.h"
#include "pc/ega.h"

namespace host {

PngDirectory::PngDirectory(const std::string& folder, int threads, std::string& error)
    : folder_(folder), workers_(threads, [this](OrderedWorkers::Bytes& png) { store(png); }) {
  struct stat info {};
  // A folder that already exists is accepted; any other kind of file under that name is reported
  // as ENOTDIR.
  if (::mkdir(folder.c_str(), 0777) != 0 &&
      !(errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    error = "cannot write " + folder + ": " + std::strerror(errno == EEXIST ? ENOTDIR : errno);
    return;
  }
  if (!index_.open(folder_ + "/" + kIndexName)) error = index_.error();
}

// Both observers capture this object, so it must outlive the machine's last call to them.
void PngDirectory::attach(pc::Machine& machine) {
  machine.addModeObserver([this](std::uint8_t, pc::Clocks) { modeSet_ = true; });
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void PngDirectory::retrace(const pc::DisplayedImage& image) {
  const bool vga = image.mode == 0x13;
  if ((!vga && image.mode != 0x10) || !error_.empty() || index_.failed()) return;
  // In mode 10h the DAC is not in the picture: the colours come through the EGA's palette.
  const bool same = !modeSet_ &&
                    std::equal(image.pixels.begin(), image.pixels.end(), lastPixels_.begin(),
                               lastPixels_.end()) &&
                    (!vga || std::equal(image.dac.begin(), image.dac.end(), lastDac_.begin()));
  if (same) return;
  modeSet_ = false;
  // Kept only for images that are written, so the next comparison is with the last picture in the
  // folder.
  lastPixels_.assign(image.pixels.begin(), image.pixels.end());
  std::copy(image.dac.begin(), image.dac.end(), lastDac_.begin());
  char name[32];
  std::snprintf(name, sizeof name, "%06" PRId64 ".png", ++images_);

  std::vector<std::uint32_t> palette(vga ? 256 : 64);
  if (vga) {
    const std::array<std::uint32_t, 256> colours = argbColours(image.dac);
    // Drops the top byte, leaving 24-bit entries like those the other branch packs.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = colours[i] & 0xFFFFFF;
  } else {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      auto rgb = pc::Ega::rgbOf(static_cast<std::uint8_t>(i));
      palette[i] = static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
    }
  }
  // The worker writes the picture and answers its index line, or a 0 byte and why it failed.
  workers_.submit([pixels = lastPixels_, dac = lastDac_, palette = std::move(palette),
                   path = folder_ + "/" + name, name = std::string(name), width = image.width,
                   height = image.height, retrace = image.retrace, time = image.time] {
    // The job works on captured copies and its own file, so it needs no lock while retrace()
    // changes the members.
    OutputFile file;
    if (file.open(path)) {
      std::vector<std::uint8_t> png = indexedPng(width, height, pixels, palette);
      if (png.empty()) file.fail("the PNG encoder failed");
      // After a failed encode this write does nothing, and commit() removes the hidden file.
      file.write(png);
      file.commit();
    }
    std::string answer;
    if (file.failed()) {
      // A good line starts with "frame=", so a leading 0 byte cannot be mistaken for one.
      answer = std::string(1, '\0') + file.error();
    } else {
      char line[128];
      std::snprintf(line, sizeof line, "frame=%" PRId64 " t=%s pix=%08x dac=%08x file=%s\n",
                    retrace, formatMilliseconds(time).c_str(), crc32Of(pixels), crc32Of(dac),
                    name.c_str());
      answer = line;
    }
    return OrderedWorkers::Bytes(answer.begin(), answer.end());
  });
}

void PngDirectory::store(OrderedWorkers::Bytes& answer) {
  // Answers come in image order and later ones are ignored, so error_ names the earliest failed
  // picture.
  if (!error_.empty() || index_.failed()) return;
  // A picture that could not be written ends the recording, and no index is left to promise it.
  if (!answer.empty() && answer[0] == 0) {
    error_.assign(answer.begin() + 1, answer.end());
    index_.discard();
    return;
  }
  index_.write(std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size()));
}

std::string PngDirectory::finish() {
  // Draining comes first because the last answers may still add index lines or set error_.
  workers_.drain();
  if (!error_.empty()) return error_;
  index_.commit();
  return index_.error();
}

}  // namespace host
