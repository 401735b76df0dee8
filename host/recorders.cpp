#include "host/recorders.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "host/image.h"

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

void Snapshots::retrace(const pc::DisplayedImage& image) {
  if (image.mode != 0x13) return;
  while (!requests_.empty() && requests_.front().time <= image.time) {
    std::string failed = writePng(requests_.front().file, 320, 200, indexedToRgb(image.pixels, image.dac));
    if (error_.empty()) error_ = failed;
    requests_.erase(requests_.begin());
  }
}

OplLog::OplLog(const std::string& path, std::string& error)
    : file_(path, std::ios::trunc), writer_(file_), path_(path) {
  if (!file_) error = "cannot write register log " + path + ": " + std::strerror(errno);
  writer_.comment("FM chip register writes: SAMPLE RR VV (chip sample, register, value)");
}

void OplLog::attach(pc::Machine& machine) {
  machine.addOplWriteObserver([this](std::int64_t sample, std::uint8_t reg, std::uint8_t value) {
    writer_.write({sample, reg, value});
  });
}

std::string OplLog::finish() {
  file_.flush();
  return file_ ? "" : "cannot write register log " + path_;
}

WavRecorder::WavRecorder(const std::string& path, std::string& error) {
  if (!writer_.open(path, pc::Opl2::kSampleRateHz)) error = writer_.error();
}

void WavRecorder::attach(pc::Machine& machine) {
  machine.addAudioSink([this](std::span<const std::int16_t> samples) {
    if (!failed_ && !writer_.write(samples)) failed_ = true;
  });
}

std::string WavRecorder::finish(pc::Machine& machine) {
  machine.renderAudio();
  bool closed = writer_.close();
  return failed_ || !closed ? writer_.error() : "";
}

}  // namespace host
