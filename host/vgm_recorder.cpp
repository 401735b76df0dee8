#include "host/vgm_recorder.h"

namespace host {

namespace {

// The chip's master clock runs at three times the timer's: a data write made at timer clock t
// lands at master clock 3t.
constexpr std::int64_t kMasterClocksPerTimerClock =
    pc::Opl2::kClocksPerSample / pc::Opl2::kTimerClocksPerSample;

}  // namespace

VgmRecorder::VgmRecorder(const std::string& path, std::string& error) {
  if (!out_.open(path)) error = out_.error();
}

void VgmRecorder::attach(pc::Machine& machine) {
  machine.addOplWriteObserver([this](const pc::OplLogEntry& write) {
    vgm_.write(write.sample * pc::Opl2::kClocksPerSample + write.clock, write.reg, write.value);
  });
}

std::string VgmRecorder::finish(pc::Machine& machine) {
  out_.write(vgm_.finish(machine.now() * kMasterClocksPerTimerClock));
  out_.commit();
  return out_.error();
}

}  // namespace host
