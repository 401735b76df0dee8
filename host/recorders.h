#pragma once
// What a host records of a run: the frame log, the PNG snapshots, the video state, the register
// log, the WAV, the GIF (gif_recorder.h), the WebP (webp_recorder.h), the WebM (webm_recorder.h),
// the folder of PNGs (png_directory.h) and the VGM (vgm_recorder.h). Each one writes through an
// OutputFile (output_file.h), so every destination is opened before the run starts, every write is
// checked, and a recording that failed leaves nothing under its name.
//
// A recorder is made with its file open (or an error), attached to the machine, and finished
// after the run: finish() writes what is left and commits the file, and answers the one line
// that says what went wrong, or "".
#include <memory>
#include <string>
#include <vector>

#include "host/audio_file.h"
#include "host/options.h"
#include "host/output_file.h"
#include "host/sound_converter.h"
#include "host/text_records.h"
#include "pc/machine.h"
#include "pc/opl2_log.h"

namespace host {

class GifRecorder;
class WebpRecorder;
class WebmRecorder;
class PngDirectory;
class VgmRecorder;

// The images of the first frame in mode 13h, 10h or a text mode (text_screen.h) at or after each
// requested time, and those asked for at the end, from the screen as the program left it. Every
// file is opened at once; each is committed when its image is written.
class Snapshots {
 public:
  Snapshots(std::vector<Snapshot> requests, std::string& error);
  void attach(pc::Machine& machine);
  // After the run: the end requests; then one line for each file that failed or that the run
  // ended before.
  std::vector<std::string> finish(pc::Machine& machine);

 private:
  struct Request {
    Snapshot snapshot;
    std::unique_ptr<OutputFile> file;
  };
  void retrace(const pc::DisplayedImage& image, pc::Machine& machine);
  void write(Request& request, const pc::DisplayedImage& image, pc::Machine& machine);

  std::vector<Request> requests_;  // in time order; taken ones leave
  std::vector<std::string> errors_;
};

// Every FM chip register write, as a register log.
class OplLog {
 public:
  OplLog(const std::string& path, std::string& error);
  void attach(pc::Machine& machine);
  std::string finish();

 private:
  OutputFile out_;
  OutputFileStreamBuf buffer_{out_};
  std::ostream stream_{&buffer_};
  pc::OplLogWriter writer_{stream_};
};

// What the FM chip played, as a sound file in the format its name says, at `rateHz` (0: the
// format's default) and raised or lowered by `gainDb`.
class WavRecorder {
 public:
  // `formatName` is --audio-format's NAME, or empty when the name's extension says the format.
  WavRecorder(const std::string& path, const std::string& formatName, int rateHz, double gainDb,
              std::string& error);
  void attach(pc::Machine& machine);
  // Renders up to the end of the run (unless a stop ended it) and closes the file.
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

// The recorders a run's options ask for.
class Recorders {
 public:
  explicit Recorders(const HostOptions& options);
  ~Recorders();
  Recorders(const Recorders&) = delete;
  Recorders& operator=(const Recorders&) = delete;

  // Opens every destination before the run: the first error, or "" (then all are attached).
  std::string attach(pc::Machine& machine);
  // Finishes every recorder, whatever became of the others; each failure is one line on standard
  // error, after the program's name. True when everything asked for was recorded.
  bool finish(pc::Machine& machine, const std::string& programName);

 private:
  const HostOptions& options_;
  std::unique_ptr<FrameLog> frameLog_;
  std::unique_ptr<Snapshots> snapshots_;
  std::unique_ptr<VideoState> videoState_;
  std::unique_ptr<OplLog> oplLog_;
  std::unique_ptr<WavRecorder> wav_;
  std::unique_ptr<GifRecorder> gif_;
  std::unique_ptr<WebpRecorder> webp_;
  std::unique_ptr<WebmRecorder> webm_;
  std::unique_ptr<PngDirectory> pngDir_;
  std::unique_ptr<VgmRecorder> vgm_;
};

// A line on standard error when a gain drove samples past 16 bits ("the sound file", "the
// speaker's sound").
void reportClipping(const std::string& programName, const char* where, std::int64_t clipped,
                    double gainDb);

}  // namespace host
