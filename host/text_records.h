#pragma once
// The records of a run that are text: the frame log and the display's state at the end. They
// need nothing but the virtual PC and a file, so every host, the browser's too, keeps them.
#include <cstdint>
#include <string>

#include "host/output_file.h"
#include "pc/machine.h"

namespace host {

// Milliseconds of virtual time with three decimals, as the frame log writes them.
std::string formatMilliseconds(pc::Clocks time);

// One line per frame whose image differs from the last line written, and at the first frame
// after a mode change; mode changes as lines of their own.
class FrameLog {
 public:
  FrameLog(const std::string& path, std::string& error);
  void attach(pc::Machine& machine);
  std::string finish();

 private:
  void modeSet(std::uint8_t mode, pc::Clocks time);
  void retrace(const pc::DisplayedImage& image);

  OutputFile out_;
  bool lineWritten_ = false;
  std::uint32_t lastPix_ = 0;
  std::uint32_t lastDac_ = 0;
};

// The display's state when the program ended, as text: the mode; the EGA's map mask, palette
// and overscan registers; the CRC-32 of each plane's 32 KB in each of its two pages; and every
// cell of the text page that is not a blank with attribute 07h.
class VideoState {
 public:
  VideoState(const std::string& path, std::string& error);
  std::string finish(pc::Machine& machine);

 private:
  OutputFile out_;
};

}  // namespace host
