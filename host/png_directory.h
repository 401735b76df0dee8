#pragma once
// Every changed image of a graphics mode during a run, each a numbered PNG in one folder
// (000001.png, 000002.png, ...), and index.txt there with a line per image in the frame log's
// form and the file's name:
//
//   frame=N t=MS pix=CRC dac=CRC file=000001.png
//
// An image is written at the first retrace after each mode set and whenever it differs from the
// one written before: in mode 13h its pixels or its DAC, in mode 10h its colours. The folder is
// made when it is missing and its parent is there.
//
// Each PNG is indexed, as the screen is: mode 13h's 256 colours of the DAC, mode 10h's 64 of the
// EGA. They are encoded and written on worker threads (ordered_workers.h), each the same however
// many workers made it, and the index lists them in order.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ordered_workers.h"
#include "host/output_file.h"
#include "pc/machine.h"

namespace host {

class PngDirectory {
 public:
  // Makes the folder and opens its index; the error is set when either cannot be written.
  PngDirectory(const std::string& folder, int threads, std::string& error);
  void attach(pc::Machine& machine);
  // Commits the index: an error message (the first picture that failed, and then no index), or
  // "".
  std::string finish();

  static constexpr const char* kIndexName = "index.txt";

 private:
  void retrace(const pc::DisplayedImage& image);
  void store(OrderedWorkers::Bytes& answer);

  std::string folder_;
  OutputFile index_;
  std::string error_;  // the first picture that could not be written
  std::int64_t images_ = 0;
  bool modeSet_ = true;                   // no image written since the last mode set
  std::vector<std::uint8_t> lastPixels_;  // the image written last
  std::array<std::uint8_t, pc::Vga::kDacBytes> lastDac_{};
  OrderedWorkers workers_;  // last: its jobs end before what they use
};

}  // namespace host
