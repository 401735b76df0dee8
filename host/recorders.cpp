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
#include "host/vgm_recorder.h"
#include "host/webm_recorder.h"
#include "host/webp_recorder.h"

namespace host {

std::string formatMilliseconds(pc::Clocks time) {
  // Microseconds, rounded down, so that the text never claims a moment not yet reached.
  __extension__ typedef __int128 Wide;
  auto micro = static_cast<std::int64_t>(static_cast<Wide>(time) * 1000000 / pc::kClocksPerSecond);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64, micro / 1000, micro % 1000);
  return text;
}

FrameLog::FrameLog(const std::string& path, std::string& error) {
  if (!out_.open(path)) error = out_.error();
}

void FrameLog::attach(pc::Machine& machine) {
  machine.addModeObserver([this](std::uint8_t mode, pc::Clocks time) { modeSet(mode, time); });
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void FrameLog::modeSet(std::uint8_t mode, pc::Clocks time) {
  out_.print("mode=%02x t=%s\n", mode, formatMilliseconds(time).c_str());
  lineWritten_ = false;
}

void FrameLog::retrace(const pc::DisplayedImage& image) {
  if (image.mode != 0x13) return;
  std::uint32_t pix = crc32Of(image.pixels);
  std::uint32_t dac = crc32Of(image.dac);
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

Snapshots::Snapshots(std::vector<Snapshot> requests, std::string& error) {
  std::stable_sort(requests.begin(), requests.end(),
                   [](const Snapshot& a, const Snapshot& b) { return a.time < b.time; });
  for (Snapshot& snapshot : requests) {
    auto file = std::make_unique<OutputFile>();
    if (!file->open(snapshot.file) && error.empty()) error = file->error();
    requests_.push_back({std::move(snapshot), std::move(file)});
  }
}

void Snapshots::attach(pc::Machine& machine) {
  if (!requests_.empty()) {
    machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
  }
}

namespace {
bool drawable(std::uint8_t mode) {
  return mode == 0x13 || mode == 0x10;
}
}  // namespace

void Snapshots::retrace(const pc::DisplayedImage& image) {
  if (!drawable(image.mode)) return;
  while (!requests_.empty() && requests_.front().snapshot.time <= image.time) {
    write(requests_.front(), image);
    requests_.erase(requests_.begin());
  }
}

std::vector<std::string> Snapshots::finish(pc::Machine& machine) {
  pc::DisplayedImage image = machine.displayedImage();
  for (Request& request : requests_) {
    if (request.snapshot.time != pc::kNever) {
      errors_.push_back("no snapshot for " + request.snapshot.file + ": the run ended at " +
                        formatMilliseconds(machine.now()) + " ms");
    } else if (drawable(image.mode)) {
      write(request, image);
    } else {
      char mode[3];
      std::snprintf(mode, sizeof mode, "%02x", image.mode);
      errors_.push_back("no snapshot for " + request.snapshot.file +
                        ": the program left the screen in mode " + mode);
    }
  }
  requests_.clear();  // the files never written are dropped
  return errors_;
}

void Snapshots::write(Request& request, const pc::DisplayedImage& image) {
  std::vector<std::uint8_t> rgb =
      image.mode == 0x10 ? egaColoursToRgb(image.pixels) : indexedToRgb(image.pixels, image.dac);
  writePng(*request.file, image.width, image.height, rgb);
  if (!request.file->commit()) errors_.push_back(request.file->error());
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
    if (text[cell] == 0x0720) continue;
    out_.print("cell=%zu,%zu char=%02x attr=%02x\n", cell / pc::Bios::kTextColumns,
               cell % pc::Bios::kTextColumns, text[cell] & 0xFF, text[cell] >> 8);
  }
  out_.commit();
  return out_.error();
}

OplLog::OplLog(const std::string& path, std::string& error) {
  if (!out_.open(path)) {
    error = out_.error();
    return;
  }
  writer_.comment(
      "FM chip register writes: SAMPLE RR VV CLOCK (chip sample, register, value, master clock "
      "0-71 in the sample)");
}

void OplLog::attach(pc::Machine& machine) {
  machine.addOplWriteObserver([this](const pc::OplLogEntry& write) { writer_.write(write); });
}

std::string OplLog::finish() {
  out_.commit();
  return out_.error();
}

WavRecorder::WavRecorder(const std::string& path, int rateHz, double gainDb, std::string& error) {
  if (rateHz == 0) rateHz = defaultRateHz(soundFormatFor(path));
  if (!converter_.open({pc::Opl2::kSampleRateHz, rateHz, gainDb, false})) {
    error = converter_.error();
  } else if (!writer_.open(path, rateHz)) {
    error = writer_.error();
  }
}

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

Recorders::Recorders(const HostOptions& options) : options_(options) {}

Recorders::~Recorders() = default;

std::string Recorders::attach(pc::Machine& machine) {
  // Every file is opened before any is attached: a run with one bad destination records nothing.
  std::string error;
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
    std::string failed;
    wav_ =
        std::make_unique<WavRecorder>(options_.wav, options_.audioRateHz, options_.gainDb, failed);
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
  std::fprintf(stderr, "%s: %lld samples of %s clipped at %+.1f dB\n", programName.c_str(),
               static_cast<long long>(clipped), where, gainDb);
}

}  // namespace host
