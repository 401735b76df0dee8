/*
 * Turns the machine's retraces into numbered pictures and an index of them. The constructor opens
 * the index before the run, and attach() hooks up the observers that drive the writing. The first
 * picture that fails stops the recording and discards the index; otherwise finish() commits it.
 */
#include "host/png_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/image.h"
#include "host/recorders.h"

namespace host {

PngDirectory::PngDirectory(const std::string& folder, std::string& error) : folder_(folder) {
  struct stat info {};
  // An existing folder will do. A plain file of that name leaves EEXIST, which is reported as "not
  // a directory".
  if (::mkdir(folder.c_str(), 0777) != 0 &&
      !(errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    error = "cannot write " + folder + ": " + std::strerror(errno == EEXIST ? ENOTDIR : errno);
    return;
  }
  if (!index_.open(folder_ + "/" + kIndexName)) error = index_.error();
}

void PngDirectory::attach(pc::Machine& machine) {
  // Both observers keep `this`, so this object must outlive the machine's calls to them.
  machine.addModeObserver([this](std::uint8_t, pc::Clocks) { modeSet_ = true; });
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void PngDirectory::retrace(const pc::DisplayedImage& image) {
  const bool vga = image.mode == 0x13;
  if ((!vga && image.mode != 0x10) || !error_.empty() || index_.failed()) return;
  const std::uint32_t pix = crc32Of(image.pixels);
  const std::uint32_t dac = crc32Of(image.dac);
  // In mode 10h the DAC is not in the picture: the colours come through the EGA's palette.
  if (!modeSet_ && pix == lastPix_ && (!vga || dac == lastDac_)) return;
  // Text-mode retraces return earlier, so a mode set stays pending until a graphics picture comes.
  modeSet_ = false;
  lastPix_ = pix;
  lastDac_ = dac;

  char name[32];
  std::snprintf(name, sizeof name, "%06" PRId64 ".png", ++images_);
  OutputFile file;
  if (file.open(folder_ + "/" + name)) {
    writePng(file, image.width, image.height,
             vga ? indexedToRgb(image.pixels, image.dac) : egaColoursToRgb(image.pixels));
    // The result can be ignored: failed() below covers open, write and commit alike.
    file.commit();
  }
  // A picture that could not be written ends the recording, and no index is left to promise it.
  if (file.failed()) {
    error_ = file.error();
    index_.discard();
    return;
  }
  // Written after the picture's commit, so a line names only a finished file.
  index_.print("frame=%" PRId64 " t=%s pix=%08x dac=%08x file=%s\n", image.retrace,
               formatMilliseconds(image.time).c_str(), pix, dac, name);
}

std::string PngDirectory::finish() {
  if (!error_.empty()) return error_;
  index_.commit();
  return index_.error();
}

}  // namespace host
