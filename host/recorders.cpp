#include "host/recorders.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "host/image.h"
#include "host/sound_format.h"

namespace host {

std::string formatMilliseconds(pc::Clocks time) {
  // Microseconds, rounded down, so that the text never claims a moment not yet reached.
  __extension__ typedef __int128 Wide;
  auto micro = static_cast<std::int64_t>(static_cast<Wide>(time) * 1000000 / pc::kClocksPerSecond);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64, micro / 1000, micro % 1000);
  return text;
}

FrameLog::FrameLog(const std::string& path, std::string& error)
    : file_(std::fopen(path.c_str(), "w"), std::fclose) {
  if (!file_) error = "cannot write frame log " + path + ": " + std::strerror(errno);
}

void FrameLog::attach(pc::Machine& machine) {
  machine.addModeObserver([this](std::uint8_t mode, pc::Clocks time) { modeSet(mode, time); });
  machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
}

void FrameLog::modeSet(std::uint8_t mode, pc::Clocks time) {
  std::fprintf(file_.get(), "mode=%02x t=%s\n", mode, formatMilliseconds(time).c_str());
  lineWritten_ = false;
}

void FrameLog::retrace(const pc::DisplayedImage& image) {
  if (image.mode != 0x13) return;
  std::uint32_t pix = crc32Of(image.pixels);
  std::uint32_t dac = crc32Of(image.dac);
  if (lineWritten_ && pix == lastPix_ && dac == lastDac_) return;
  std::fprintf(file_.get(), "frame=%" PRId64 " t=%s pix=%08x dac=%08x\n", image.retrace,
               formatMilliseconds(image.time).c_str(), pix, dac);
  lineWritten_ = true;
  lastPix_ = pix;
  lastDac_ = dac;
}

Snapshots::Snapshots(std::vector<Snapshot> requests) : requests_(std::move(requests)) {
  std::stable_sort(requests_.begin(), requests_.end(),
                   [](const Snapshot& a, const Snapshot& b) { return a.time < b.time; });
}

void Snapshots::attach(pc::Machine& machine) {
  if (!requests_.empty()) {
    machine.addRetraceObserver([this](const pc::DisplayedImage& image) { retrace(image); });
  }
}

namespace {
bool drawable(std::uint8_t mode) { return mode == 0x13 || mode == 0x10; }
}  // namespace

void Snapshots::retrace(const pc::DisplayedImage& image) {
  if (!drawable(image.mode)) return;
  while (!requests_.empty() && requests_.front().time <= image.time) {
    write(requests_.front().file, image);
    requests_.erase(requests_.begin());
  }
}

void Snapshots::finish(pc::Machine& machine) {
  auto atEnd = [](const Snapshot& s) { return s.time == pc::kNever; };
  if (std::none_of(requests_.begin(), requests_.end(), atEnd)) return;
  pc::DisplayedImage image = machine.displayedImage();
  for (const Snapshot& request : requests_) {
    if (!atEnd(request)) continue;
    if (drawable(image.mode)) {
      write(request.file, image);
    } else if (error_.empty()) {
      char mode[3];
      std::snprintf(mode, sizeof mode, "%02x", image.mode);
      error_ = "no snapshot for " + request.file + ": the program left the screen in mode " + mode;
    }
  }
  std::erase_if(requests_, atEnd);
}

void Snapshots::write(const std::string& file, const pc::DisplayedImage& image) {
  std::vector<std::uint8_t> rgb =
      image.mode == 0x10 ? egaColoursToRgb(image.pixels) : indexedToRgb(image.pixels, image.dac);
  std::string failed = writePng(file, image.width, image.height, rgb);
  if (error_.empty()) error_ = failed;
}

std::string writeVideoState(const std::string& path, pc::Machine& machine) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
  if (!file) return "cannot write video state " + path + ": " + std::strerror(errno);
  std::FILE* out = file.get();
  const pc::Ega& ega = machine.ega();
  std::fprintf(out, "mode=%02x\nmap-mask=%02x\npalette=", machine.videoMode(), ega.mapMask());
  for (int i = 0; i < pc::Ega::kPaletteRegisters; ++i) {
    std::fprintf(out, i == 0 ? "%02x" : " %02x", ega.paletteRegister(i));
  }
  std::fprintf(out, "\nborder=%02x\n", ega.overscan());
  constexpr std::size_t kPageBytes = pc::Ega::kPlaneBytes / 2;
  for (std::size_t page = 0; page < 2; ++page) {
    std::fprintf(out, "page=%04zx", page * kPageBytes);
    for (int p = 0; p < pc::Ega::kPlanes; ++p) {
      std::fprintf(out, " plane%d=%08x", p, crc32Of(ega.plane(p).subspan(page * kPageBytes, kPageBytes)));
    }
    std::fprintf(out, "\n");
  }
  const auto& text = machine.bios().textScreen();
  for (std::size_t cell = 0; cell < text.size(); ++cell) {
    if (text[cell] == 0x0720) continue;
    std::fprintf(out, "cell=%zu,%zu char=%02x attr=%02x\n", cell / pc::Bios::kTextColumns,
                 cell % pc::Bios::kTextColumns, text[cell] & 0xFF, text[cell] >> 8);
  }
  if (std::fflush(out) != 0) return "cannot write video state " + path + ": " + std::strerror(errno);
  return "";
}

OplLog::OplLog(const std::string& path, std::string& error)
    : file_(path, std::ios::trunc), writer_(file_), path_(path) {
  if (!file_) error = "cannot write register log " + path + ": " + std::strerror(errno);
  writer_.comment(
      "FM chip register writes: SAMPLE RR VV CLOCK (chip sample, register, value, master clock "
      "0-71 in the sample)");
}

void OplLog::attach(pc::Machine& machine) {
  machine.addOplWriteObserver([this](const pc::OplLogEntry& write) { writer_.write(write); });
}

std::string OplLog::finish() {
  file_.flush();
  return file_ ? "" : "cannot write register log " + path_;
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
  bool closed = writer_.close();
  if (!failed_ && closed) return "";
  return !converter_.error().empty() ? converter_.error() : writer_.error();
}

}  // namespace host
