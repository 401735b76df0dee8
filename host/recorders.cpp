/*
 * Turns a run's options into recorders, hooks up those that listen to the machine, and finishes
 * them after the run. Recorders::attach first constructs each requested recorder, which opens its
 * destination, and goes on to the hooks only if no error came back. During the run the machine
 * calls into them: displayed images feed the snapshots, chip writes the register log, and audio
 * blocks pass through a converter into the sound file. Recorders::finish gathers the error texts,
 * and a single non-empty one makes the recording count as failed.
 */
#include "host/recorders.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <type_traits>

#include "host/gif_recorder.h"
#include "host/image.h"
#include "host/ordered_workers.h"
#include "host/png_directory.h"
#include "host/sound_format.h"
#include "host/text_screen.h"
#include "host/vgm_recorder.h"
#include "host/webm_recorder.h"
#include "host/webp_recorder.h"

namespace host {

Snapshots::Snapshots(std::vector<Snapshot> requests, std::string& error) {
  // retrace takes requests from the front, so they must be in time order; the stable sort keeps
  // requests for the same time in the order given.
  std::stable_sort(requests.begin(), requests.end(),
                   [](const Snapshot& a, const Snapshot& b) { return a.time < b.time; });
  for (Snapshot& snapshot : requests) {
    auto file = std::make_unique<OutputFile>();
    // The first failure wins: a text already in error, even one from an earlier recorder, is not
    // overwritten.
    if (!file->open(snapshot.file) && error.empty()) error = file->error();
    requests_.push_back({std::move(snapshot), std::move(file)});
  }
}

void Snapshots::attach(pc::Machine& machine) {
  if (!requests_.empty()) {
    // The callback holds this object and the machine by reference, so both must stay in place
    // while retraces are reported.
    machine.addRetraceObserver(
        [this, &machine](const pc::DisplayedImage& image) { retrace(image, machine); });
  }
}

namespace {
bool drawable(std::uint8_t mode) {
  return mode == 0x13 || mode == 0x10 || mode == 0x03 || mode == 0x07;
}
}  // namespace

// An image in a mode that cannot be drawn takes nothing off the queue, so due requests wait for a
// later drawable one.
void Snapshots::retrace(const pc::DisplayedImage& image, pc::Machine& machine) {
  if (!drawable(image.mode)) return;
  // One image serves all requests that are due: with requests at 100, 120 and 500, an image at 130
  // is written twice and leaves the one at 500 queued.
  while (!requests_.empty() && requests_.front().snapshot.time <= image.time) {
    write(requests_.front(), image, machine);
    requests_.erase(requests_.begin());
  }
}

std::vector<std::string> Snapshots::finish(pc::Machine& machine) {
  pc::DisplayedImage image = machine.displayedImage();
  for (Request& request : requests_) {
    // pc::kNever marks a request for the end of the run. One still queued with a real time was not
    // met by a drawable image, so it becomes an error instead of getting the final screen.
    if (request.snapshot.time != pc::kNever) {
      errors_.push_back("no snapshot for " + request.snapshot.file + ": the run ended at " +
                        formatMilliseconds(machine.now()) + " ms");
    } else if (drawable(image.mode)) {
      write(request, image, machine);
    } else {
      // Two hex digits and the terminator: mode 0x0d becomes "0d".
      char mode[3];
      std::snprintf(mode, sizeof mode, "%02x", image.mode);
      errors_.push_back("no snapshot for " + request.snapshot.file +
                        ": the program left the screen in mode " + mode);
    }
  }
  requests_.clear();  // the files never written are dropped
  return errors_;
}

// Text modes are drawn from the BIOS state at the moment of the call, with the blink phase taken
// from the image; graphics modes use the image's own pixels. A failed commit is kept in errors_
// for finish, so the run itself goes on.
void Snapshots::write(Request& request, const pc::DisplayedImage& image, pc::Machine& machine) {
  if (image.mode == 0x03 || image.mode == 0x07) {
    const TextScreen text = textScreenOf(machine.bios());
    const TextGeometry g = textGeometryOf(text.adapter);
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(g.width()) * g.height());
    drawTextScreen(text, blinkPhaseAt(image.retrace), argb);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(argb.size() * 3);
    // Drops the top byte and stores red, green, blue: 0xFFAA5500 becomes AA 55 00.
    for (std::uint32_t p : argb) {
      rgb.push_back(static_cast<std::uint8_t>(p >> 16));
      rgb.push_back(static_cast<std::uint8_t>(p >> 8));
      rgb.push_back(static_cast<std::uint8_t>(p));
    }
    writePng(*request.file, g.width(), g.height(), rgb);
  } else {
    std::vector<std::uint8_t> rgb =
        image.mode == 0x10 ? egaColoursToRgb(image.pixels) : indexedToRgb(image.pixels, image.dac);
    writePng(*request.file, image.width, image.height, rgb);
  }
  if (!request.file->commit()) errors_.push_back(request.file->error());
}

OplLog::OplLog(const std::string& path, std::string& error) {
  if (!out_.open(path)) {
    error = out_.error();
    return;
  }
  writer_.comment(
      "FM chip register writes: SAMPLE RR VV CLOCK LEAD (chip sample, register, value, the "
      "master clock 0-71 in the sample at which the data write landed, and the master clocks "
      "from its address write to it)");
}

void OplLog::attach(pc::Machine& machine) {
  machine.addOplWriteObserver([this](const pc::OplLogEntry& write) { writer_.write(write); });
}

std::string OplLog::finish() {
  // The commit comes first so that error() also covers a failure of the commit itself.
  out_.commit();
  return out_.error();
}

// chooseSoundFormat clears error on entry, so a text found after it is its own. The converter
// opens before the writer, so a refused conversion leaves the destination unopened.
WavRecorder::WavRecorder(const std::string& path, const std::string& formatName, int rateHz,
                         double gainDb, std::string& error) {
  const SoundFormat format = chooseSoundFormat(path, formatName, error);
  if (!error.empty()) return;
  // Resolved here because converter and writer must agree on one real rate; 0 with Opus, for
  // example, becomes 48000 for both.
  if (rateHz == 0) rateHz = defaultRateHz(format);
  if (!converter_.open({pc::Opl2::kSampleRateHz, rateHz, gainDb, false})) {
    error = converter_.error();
  } else if (!writer_.open(path, format, rateHz)) {
    error = writer_.error();
  }
}

// The converter appends, so converted_ is emptied before each block while its storage is reused.
// failed_ stays set once raised, and the audio sink then ignores later blocks.
bool WavRecorder::write(std::span<const std::int16_t> samples) {
  converted_.clear();
  if (!converter_.put(samples, converted_) || !writer_.write(converted_)) failed_ = true;
  return !failed_;
}

void WavRecorder::attach(pc::Machine& machine) {
  machine.addAudioSink([this](std::span<const std::int16_t> samples) {
    if (!failed_) write(samples);
  });
}

std::string WavRecorder::finish(pc::Machine& machine) {
  // Brings the remaining audio in through the sink, so it must come before converter_.finish,
  // which ends the input.
  machine.renderAudio();
  if (!failed_) {
    converted_.clear();
    if (!converter_.finish(converted_) || !writer_.write(converted_)) failed_ = true;
  }
  // A converter that failed leaves no file either; the writer tells why.
  if (failed_ && !converter_.error().empty()) writer_.fail(converter_.error());
  writer_.close();
  return writer_.error();
}

// The options are kept by reference and read again in finish, so they must outlive this object.
Recorders::Recorders(const HostOptions& options) : options_(options) {}

// Defined here because the header only forward-declares several recorder types, and unique_ptr
// needs them complete to delete them.
Recorders::~Recorders() = default;

std::string Recorders::attach(pc::Machine& machine) {
  // Every file is opened before any is attached: a run with one bad destination records nothing.
  std::string error;
  // Serves recorders built from just a path and an error string, taking the type to construct from
  // the unique_ptr passed in. An empty path leaves the pointer null, which means not requested.
  auto opened = [&](const std::string& path, auto& recorder) {
    using Recorder = typename std::remove_reference_t<decltype(recorder)>::element_type;
    std::string failed;
    if (!path.empty()) recorder = std::make_unique<Recorder>(path, failed);
    if (error.empty()) error = failed;
  };
  const int threads =
      options_.encoderThreads >= 0 ? options_.encoderThreads : OrderedWorkers::defaultThreads();
  opened(options_.frameLog, frameLog_);
  if (!options_.snapshots.empty())
    snapshots_ = std::make_unique<Snapshots>(options_.snapshots, error);
  opened(options_.videoState, videoState_);
  opened(options_.oplLog, oplLog_);
  if (!options_.wav.empty()) {
    // Needs its own string: chooseSoundFormat clears the one it gets, which would wipe out an
    // earlier recorder's error.
    std::string failed;
    wav_ = std::make_unique<WavRecorder>(options_.wav, options_.audioFormat, options_.audioRateHz,
                                         options_.gainDb, failed);
    if (error.empty()) error = failed;
  }
  opened(options_.gif, gif_);
  if (!options_.webp.empty()) {
    std::string failed;
    WebpSettings settings;
    settings.effort = options_.webpEffort;
    settings.threads = threads;
    webp_ = std::make_unique<WebpRecorder>(options_.webp, settings, failed);
    if (error.empty()) error = failed;
  }
  if (!options_.webm.empty()) {
    std::string failed;
    webm_ = std::make_unique<WebmRecorder>(options_.webm, options_.webmExact, threads, failed);
    if (error.empty()) error = failed;
  }
  if (!options_.pngDir.empty()) {
    std::string failed;
    pngDir_ = std::make_unique<PngDirectory>(options_.pngDir, threads, failed);
    if (error.empty()) error = failed;
  }
  opened(options_.vgm, vgm_);
  // Past this point nothing can fail, so either all observers are registered or none.
  if (!error.empty()) return error;
  if (frameLog_) frameLog_->attach(machine);
  if (snapshots_) snapshots_->attach(machine);
  if (oplLog_) oplLog_->attach(machine);
  if (wav_) wav_->attach(machine);
  if (gif_) gif_->attach(machine);
  if (webp_) webp_->attach(machine);
  if (webm_) webm_->attach(machine);
  if (pngDir_) pngDir_->attach(machine);
  if (vgm_) vgm_->attach(machine);
  return "";
}

bool Recorders::finish(pc::Machine& machine, const std::string& programName) {
  std::vector<std::string> errors;
  if (snapshots_) errors = snapshots_->finish(machine);
  if (videoState_) errors.push_back(videoState_->finish(machine));
  if (wav_) {
    errors.push_back(wav_->finish(machine));
    // Read after finish, since the converter's last output can clip too.
    reportClipping(programName, "the sound file", wav_->clippedSamples(), options_.gainDb);
  }
  if (gif_) errors.push_back(gif_->finish(machine));
  if (webp_) errors.push_back(webp_->finish(machine));
  if (webm_) errors.push_back(webm_->finish(machine));
  if (pngDir_) errors.push_back(pngDir_->finish());
  if (vgm_) errors.push_back(vgm_->finish(machine));
  if (oplLog_) errors.push_back(oplLog_->finish());
  if (frameLog_) errors.push_back(frameLog_->finish());
  bool recorded = true;
  for (const std::string& error : errors) {
    if (error.empty()) continue;
    std::fprintf(stderr, "%s: %s\n", programName.c_str(), error.c_str());
    recorded = false;
  }
  return recorded;
}

void reportClipping(const std::string& programName, const char* where, std::int64_t clipped,
                    double gainDb) {
  if (clipped == 0) return;
  // The sign is always printed, so a gain of 6 reads "+6.0 dB".
  std::fprintf(stderr, "%s: %lld samples of %s clipped at %+.1f dB\n", programName.c_str(),
               static_cast<long long>(clipped), where, gainDb);
}

}  // namespace host
