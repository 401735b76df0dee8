#pragma once
// The FM chip's register writes during a run, as a VGM file (vgm.h), lasting until the run's end.
#include <string>

#include "host/output_file.h"
#include "host/vgm.h"
#include "pc/machine.h"

namespace host {

class VgmRecorder {
 public:
  // Opens the file; the error is set when it cannot be written.
  VgmRecorder(const std::string& path, std::string& error);
  void attach(pc::Machine& machine);
  // Writes the file and commits it: an error message, or "".
  std::string finish(pc::Machine& machine);

 private:
  OutputFile out_;
  VgmEncoder vgm_;
};

}  // namespace host
