#pragma once
// What the headless host records of a run: the frame log and the PNG snapshots.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "pc/machine.h"

namespace host {

// Milliseconds of virtual time with three decimals, as the frame log writes them.
std::string formatMilliseconds(pc::Clocks time);

// One line per retrace whose image differs from the last line written, and at the first retrace
// after a mode change; mode changes as lines of their own.
class FrameLog {
 public:
  // Opens the file; the error is set when it cannot be written.
  FrameLog(const std::string& path, std::string& error);
  void attach(pc::Machine& machine);

 private:
  void modeSet(std::uint8_t mode, pc::Clocks time);
  void retrace(const pc::DisplayedImage& image);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  bool lineWritten_ = false;
  std::uint32_t lastPix_ = 0;
  std::uint32_t lastDac_ = 0;
};

// The images shown at the first retrace in mode 13h at or after each requested time.
class Snapshots {
 public:
  explicit Snapshots(std::vector<Snapshot> requests);
  void attach(pc::Machine& machine);
  // Requests the run ended before; and the first write error, if any.
  const std::vector<Snapshot>& pending() const { return requests_; }
  const std::string& error() const { return error_; }

 private:
  void retrace(const pc::DisplayedImage& image);

  std::vector<Snapshot> requests_;  // in time order
  std::string error_;
};

}  // namespace host
