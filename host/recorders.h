#pragma once
// What the headless host records of a run: the frame log and the PNG snapshots.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/audio_file.h"
#include "host/options.h"
#include "host/sound_converter.h"
#include "pc/opl2_log.h"
#include "pc/machine.h"

namespace host {

// Milliseconds of virtual time with three decimals, as the frame log writes them.
std::string formatMilliseconds(pc::Clocks time);

// One line per frame whose image differs from the last line written, and at the first frame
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

// The images of the first frame in mode 13h or 10h at or after each requested time, and
// those asked for at the end, from the screen as the program left it.
class Snapshots {
 public:
  explicit Snapshots(std::vector<Snapshot> requests);
  void attach(pc::Machine& machine);
  // After the run: the end requests.
  void finish(pc::Machine& machine);
  // Requests the run ended before; and the first write error, if any.
  const std::vector<Snapshot>& pending() const { return requests_; }
  const std::string& error() const { return error_; }

 private:
  void retrace(const pc::DisplayedImage& image);
  void write(const std::string& file, const pc::DisplayedImage& image);

  std::vector<Snapshot> requests_;  // in time order
  std::string error_;
};

// The display's state when the program ended, as text: the mode; the EGA's map mask, palette
// and overscan registers; the CRC-32 of each plane's 32 KB in each of its two pages; and every
// cell of the text page that is not a blank with attribute 07h. Returns an error message, or "".
std::string writeVideoState(const std::string& path, pc::Machine& machine);

// Every FM chip register write, as a register log.
class OplLog {
 public:
  OplLog(const std::string& path, std::string& error);
  void attach(pc::Machine& machine);
  // The file's state after the run: an error message, or "".
  std::string finish();

 private:
  std::ofstream file_;
  pc::OplLogWriter writer_;
  std::string path_;
};

// What the FM chip played, as a sound file in the format its name says, at `rateHz` (0: the
// format's default) and raised or lowered by `gainDb`.
class WavRecorder {
 public:
  WavRecorder(const std::string& path, int rateHz, double gainDb, std::string& error);
  void attach(pc::Machine& machine);
  // Renders up to the end of the run and closes the file: an error message, or "".
  std::string finish(pc::Machine& machine);
  // Samples the gain drove past 16 bits.
  std::int64_t clippedSamples() const { return converter_.clippedSamples(); }

 private:
  bool write(std::span<const std::int16_t> samples);

  AudioFileWriter writer_;
  SoundConverter converter_;
  std::vector<std::int16_t> converted_;
  bool failed_ = false;
};

}  // namespace host
