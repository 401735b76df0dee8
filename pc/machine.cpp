/*
 * Runs the virtual PC's devices on one clock, which moves when the program touches a port or
 * reaches a poll point, not when it accesses memory. Time advances from event to event, and at
 * each stop the due frame, input and timer edges are handled before a pending interrupt is taken.
 * Sound is rendered only up to the present, ahead of each chip access that depends on it and at
 * poll points. A stop or exit leaves through an exception, which unwinds the running program.
 */
#include "pc/machine.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "pc/ports.h"

namespace pc {

namespace {
// Null while no MachineScope is alive. There is one pointer for the whole process, not one per
// thread.
Machine* boundMachine = nullptr;

// The sum is not wrapped at 1 MB: FFFFh:0010h gives 100000h.
std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
  return (static_cast<std::uint32_t>(segment) << 4) + offset;
}
}  // namespace

Machine::Machine(MachineConfig config)
    : config_(std::move(config)), bios_(*this), dos_(*this, config_.dos) {
  mouse_.setPresent(config_.mousePresent);
  escapeFrom_ = config_.escapeFrom;
  // Delivery looks only at the next undelivered event, so times must ascend; the stable sort keeps
  // events of equal time in the order given.
  std::stable_sort(config_.input.begin(), config_.input.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.time < b.time; });
  bios_.reset(config_.adapter);
  if (config_.videoMode != 0x03) bios_.setVideoMode(config_.videoMode);
  // This has to follow the mode set, since Ega::setMode puts the display start back at 0.
  ega_.setDisplayStart(config_.displayStart);
  dos_.boot();
  cpu_.setVector(0x08, InterruptVector([this] { bios_.timerInterrupt(); }));
}

void Machine::enableInterrupts() {
  cpu_.setInterruptFlag(true);
  // A request held while the flag was clear is taken as soon as it is set.
  takePendingInterrupt();
}

// The handler starts with the flag clear, so a timer request raised while it runs waits instead of
// nesting, unless the handler sets the flag itself.
void Machine::callAsInterrupt(const InterruptVector& handler) {
  bool saved = cpu_.interruptFlag();
  cpu_.setInterruptFlag(false);
  handler();
  cpu_.setInterruptFlag(saved);
}

void Machine::takePendingInterrupt() {
  // Checks again after each handler, as another request may have arrived while the flag was clear.
  while (cpu_.interruptFlag() && pic_.deliverable()) {
    pic_.acknowledge();
    callAsInterrupt(cpu_.vector(0x08));
  }
}

std::uint8_t Machine::in(std::uint16_t port) {
  heedStopRequest();
  // A port that no case handles reads as FFh.
  std::uint8_t value = 0xFF;
  bool statusRead = false;
  switch (port) {
    case port::kPicCommand:
      value = pic_.requested() ? 1 : 0;  // the request register, as after reset
      break;
    case port::kPicMask:
      value = pic_.mask();
      break;
    case port::kPitCount0:
      value = pit_.readCount(now());
      break;
    case port::kSequencerIndex:
      value = ega_.sequencerIndex();
      break;
    case port::kSequencerData:
      value = ega_.readSequencerData();
      break;
    case port::kDacData:
      value = vga_.readDacData();
      break;
    case port::kOplStatus:
      // The status as the chip shows it at the read's own clock, as writes are placed.
      renderAudio();
      value = opl2_.readStatus(oplClock());
      break;
    case port::kInputStatus: {
      statusRead = true;
      value = Vga::inputStatus(now());
      // The second of two successive status reads with the same value counts as a spin. A write, a
      // read of another port or a poll point in between resets this, so ordinary single reads
      // never skip time.
      if (lastAccessWasStatus_ && value == lastStatus_) {
        // The program is spinning on the register: let time run to the next change, or to the
        // next event that may interrupt the spin.
        Clocks target = std::min(Vga::nextStatusChange(now()), nextEvent());
        if (hostLink_) hostLink_->sync(*this, target);
        advanceTo(target);
        value = Vga::inputStatus(now());
      }
      break;
    }
    default:
      break;
  }
  lastAccessWasStatus_ = statusRead;
  lastStatus_ = value;
  advance(config_.portAccessClocks);
  // Interrupts taken during the access's time break a spin only if they touched anything else.
  return value;
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
  heedStopRequest();
  lastAccessWasStatus_ = false;
  switch (port) {
    case port::kPicCommand:
      pic_.writeCommand(value);
      break;
    case port::kPicMask:
      pic_.writeMask(value);
      break;
    case port::kPitCount0:
      pit_.writeCount(value, now());
      break;
    case port::kPitControl:
      pit_.writeControl(value, now());
      break;
    case port::kSequencerIndex:
      ega_.writeSequencerIndex(value);
      break;
    case port::kSequencerData:
      ega_.writeSequencerData(value);
      break;
    case port::kDacReadIndex:
      vga_.writeDacReadIndex(value);
      break;
    case port::kDacWriteIndex:
      vga_.writeDacWriteIndex(value);
      break;
    case port::kDacData:
      vga_.writeDacData(value);
      break;
    case port::kOplAddress:
      // Both strobes land at master clock 3t (three per timer clock, 72 a chip sample): the
      // samples before their own are rendered with the registers as they were, and the chip
      // places them within their sample (an address written too soon after a data write can
      // keep that write from its register).
      renderAudio();
      opl2_.writeAddress(value, oplClock());
      break;
    case port::kOplData:
      renderAudio();
      {
        const OplLogEntry write = opl2_.writeData(value, oplClock());
        for (const auto& observer : oplWriteObservers_) observer(write);
      }
      break;
    default:
      break;
  }
  advance(config_.portAccessClocks);
}

// The next moment that can change what the program sees, or kNever. Frame scans are left out,
// because they serve observers only and should not end a program's wait; advanceTo() adds them
// itself.
Clocks Machine::nextEvent() const {
  Clocks next = std::min(pit_.nextEdge(), escapeFrom_);
  if (nextInput_ < config_.input.size()) next = std::min(next, config_.input[nextInput_].time);
  return next;
}

void Machine::advanceTo(Clocks target) {
  heedStopRequest();
  while (clock_.now() < target) {
    heedStopRequest();
    // Stopping at the earliest due time lets each event run at its own clock. With a target of
    // 1000, a timer edge at 400 and a click at 700, the clock stops at 400, 700 and 1000. A
    // handler may itself move time past the target, which simply ends the loop.
    Clocks next = std::min({target, nextEvent(), nextFrameScan_});
    clock_.set(next);
    runEventsDue();
  }
}

void Machine::runEventsDue() {
  Clocks t = clock_.now();
  // The frame goes first, so observers get the picture before a handler run at this same clock can
  // change it.
  if (t >= nextFrameScan_) notifyFrame();
  if (t >= escapeFrom_) {
    keyboard_.startEscapeFlood();
    // Left in place, this past time would keep coming back from nextEvent(), and advanceTo() could
    // not get beyond it.
    escapeFrom_ = kNever;
  }
  while (nextInput_ < config_.input.size() && config_.input[nextInput_].time <= t) {
    deliverInput(config_.input[nextInput_++]);
  }
  while (pit_.nextEdge() <= t) {
    pit_.edgeReached();
    pic_.raise();
  }
  // Last, so that a timer handler already finds the input that fell due at the same clock.
  takePendingInterrupt();
}

// Called where the program waits or polls: instead of letting it spin, the clock jumps to the next
// event.
void Machine::pollPoint() {
  lastAccessWasStatus_ = false;
  heedStopRequest();
  if (stopRequest_ != nullptr && stopRequest_->quit.load()) keyboard_.startEscapeFlood();
  // The chip's output is rendered as the run goes, not all at its next access: so that no single
  // render outlasts a stop request, and the recording grows with the run.
  if (!audioSinks_.empty()) renderAudio();
  // Keyboard queries already have their answer, Esc, so there is nothing to wait for and only a
  // port access's time passes.
  if (keyboard_.escapeFlood()) {
    advance(config_.portAccessClocks);
    return;
  }
  Clocks next = nextEvent();
  // With the timer stopped and no input to come, time still passes, a millisecond at a time.
  if (next == kNever) next = now() + kClocksPerSecond / 1000;
  // Moves at least one clock, even when the next event is not later than now.
  next = std::max(next, now() + 1);
  if (hostLink_) hostLink_->sync(*this, next);
  advanceTo(next);
}

void Machine::deliverInput(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Key:
      // With 15 keys already waiting, push() refuses the key and it is lost.
      keyboard_.push(event.code);
      break;
    case InputEvent::Kind::LeftClick:
      mouse_.press(Mouse::kLeft);
      break;
    case InputEvent::Kind::RightClick:
      mouse_.press(Mouse::kRight);
      break;
    case InputEvent::Kind::BothClick:
      mouse_.press(Mouse::kLeft);
      mouse_.press(Mouse::kRight);
      break;
  }
}

void Machine::addAudioSink(AudioSink sink) {
  audioSinks_.push_back(std::move(sink));
}

void Machine::addOplWriteObserver(OplWriteObserver observer) {
  oplWriteObservers_.push_back(std::move(observer));
}

// A chip access at timer clock t is at master clock 3t: clock 3 (t mod 24) of sample t / 24.
int Machine::oplClock() const {
  // At t = 100 this gives 100 mod 24 = 4, times 3 = 12, within sample 4.
  return static_cast<int>(now() % Opl2::kTimerClocksPerSample *
                          (Opl2::kClocksPerSample / Opl2::kTimerClocksPerSample));
}

// Brings the chip up to the start of the sample that now falls in. That sample itself stays
// unrendered, so a register write within it can still take effect; further accesses in the same
// sample find nothing due.
void Machine::renderAudio() {
  if (stopped_) return;
  std::int64_t target = now() / Opl2::kTimerClocksPerSample;
  std::int64_t due = target - opl2_.sampleIndex();
  if (due <= 0) return;
  // With nobody listening the chip still has to move on, or its status and the placing of later
  // writes would lag behind the clock.
  if (audioSinks_.empty()) {
    opl2_.skip(due);
    return;
  }
  std::array<std::int16_t, 4096> chunk;
  while (due > 0) {
    heedStopRequest();
    // 10000 samples due go out as 4096, 4096 and 1808, with a stop request heeded before each
    // chunk.
    auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(due, static_cast<std::int64_t>(chunk.size())));
    std::span<std::int16_t> samples(chunk.data(), n);
    opl2_.generate(samples);
    if (config_.fmOutput == FmOutput::Dac) applyOpl2Dac(samples);
    for (const auto& sink : audioSinks_) sink(samples);
    due -= static_cast<std::int64_t>(n);
  }
}

// Requires stopRequest_ to be set. The flag is raised before the throw, so that renderAudio() does
// nothing during unwinding.
void Machine::stop() {
  stopped_ = true;
  terminate(stopRequest_->status.load());
}

// Does not return: the exception carries the exit code up through the program's frames, running
// their destructors.
void Machine::terminate(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  throw ProgramExit{code};
}

std::uint8_t Machine::peekByte(std::uint16_t segment, std::uint16_t offset) const {
  std::uint32_t address = linear(segment, offset);
  if (address < lowMemory_.size()) return lowMemory_[address];
  // The 64 KB display window belongs to the EGA in mode 10h and to the VGA memory in every other
  // mode. Addresses outside both memories read FFh, and pokeByte() ignores writes to them.
  if (address >= 0xA0000 && address < 0xB0000) {
    auto displayOffset = static_cast<std::uint16_t>(address - 0xA0000);
    return videoMode_ == 0x10 ? ega_.read(displayOffset) : vga_.memory()[displayOffset];
  }
  return 0xFF;
}

void Machine::pokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  std::uint32_t address = linear(segment, offset);
  if (address < lowMemory_.size()) {
    lowMemory_[address] = value;
  } else if (address >= 0xA0000 && address < 0xB0000) {
    auto displayOffset = static_cast<std::uint16_t>(address - 0xA0000);
    if (videoMode_ == 0x10) {
      ega_.write(displayOffset, value);
    } else {
      vga_.memory()[displayOffset] = value;
    }
  }
}

void Machine::pokeBlock(std::uint16_t segment, std::uint16_t offset,
                        std::span<const std::uint8_t> bytes) {
  // The offset wraps within the segment: after FFFFh comes 0000h.
  for (std::uint8_t value : bytes) pokeByte(segment, offset++, value);
}

std::uint16_t Machine::peekWord(std::uint16_t segment, std::uint16_t offset) const {
  // Low byte first. A word at offset FFFFh takes its high byte from offset 0 of the same segment.
  return static_cast<std::uint16_t>(
      peekByte(segment, offset) | (peekByte(segment, static_cast<std::uint16_t>(offset + 1)) << 8));
}

void Machine::pokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  pokeByte(segment, offset, static_cast<std::uint8_t>(value));
  pokeByte(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

void Machine::addRetraceObserver(RetraceObserver observer) {
  retraceObservers_.push_back(std::move(observer));
  // Frame stops begin with the first observer; later ones join the schedule already running.
  if (nextFrameScan_ == kNever) nextFrameScan_ = Vga::nextScanStart(now());
}

void Machine::addModeObserver(ModeObserver observer) {
  modeObservers_.push_back(std::move(observer));
}

void Machine::videoModeSet(std::uint8_t mode) {
  // Stored before the observers run, so that one asking for the displayed image gets the new mode.
  videoMode_ = mode;
  for (const auto& observer : modeObservers_) observer(mode, now());
}

// The image refers to the machine's own buffers and is not a copy, so its pixels change with
// display memory or, in mode 10h, with the next call.
DisplayedImage Machine::displayedImage() {
  DisplayedImage image{Vga::retracesBefore(now()), now(), videoMode_,
                       std::span<const std::uint8_t>(vga_.memory().data(), Vga::kScreenBytes),
                       std::span<const std::uint8_t, Vga::kDacBytes>(vga_.dac())};
  if (videoMode_ == 0x10) {
    egaImage_.resize(Ega::kPixels);
    ega_.render(std::span<std::uint8_t, Ega::kPixels>(egaImage_.data(), Ega::kPixels));
    image.pixels = egaImage_;
    image.width = Ega::kWidth;
    image.height = Ega::kHeight;
  }
  return image;
}

void Machine::notifyFrame() {
  DisplayedImage image = displayedImage();
  image.retrace = Vga::retracesBefore(nextFrameScan_);
  image.time = nextFrameScan_;
  // Counting from one clock later keeps the scan just reported from being found again.
  nextFrameScan_ = Vga::nextScanStart(clock_.now() + 1);
  for (const auto& observer : retraceObservers_) observer(image);
}

Machine& machine() {
  if (boundMachine == nullptr) {
    std::fputs("internal error: no virtual PC is bound\n", stderr);
    std::abort();
  }
  return *boundMachine;
}

// Scopes nest by remembering the machine bound before, so they must end in reverse order of
// creation. The scope does not own its machine.
MachineScope::MachineScope(Machine& m) : previous_(boundMachine) {
  boundMachine = &m;
}
MachineScope::~MachineScope() {
  boundMachine = previous_;
}

}  // namespace pc
