#pragma once
// The virtual PC: owns the devices and the time, and is the processor's view of them (ports,
// the interrupt flag, interrupts, low memory).
//
// Time advances only through the machine: every device access costs a little, DOS reads cost by
// their size, and a program that waits (a keyboard query finding no key, a spin on the retrace
// bit) reaches a poll point, where time runs on to the next event. Interrupts are taken while
// time advances with the interrupt flag set, and when the flag is set again with one pending.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/ega.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/opl2.h"
#include "pc/opl2_dac.h"
#include "pc/opl2_log.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/vga.h"

namespace pc {

// Input that the host feeds in at a moment of virtual time.
struct InputEvent {
  enum class Kind : std::uint8_t { Key, LeftClick, RightClick, BothClick };
  Clocks time = 0;
  Kind kind = Kind::Key;
  std::uint16_t code = 0;  // for keys: the BIOS code
};

struct MachineConfig {
  Adapter adapter = Adapter::VgaColour;
  bool mousePresent = true;
  // From this moment every keyboard query finds Esc (the host's --duration).
  Clocks escapeFrom = kNever;
  std::vector<InputEvent> input;  // in time order
  Clocks portAccessClocks = 1;    // a port access takes about a microsecond
  DosConfig dos;
  // The video mode the machine is in when the program starts, as an earlier program (or the
  // host's --video-mode) left it: 03h, 10h or 13h.
  std::uint8_t videoMode = 0x03;
  // Where in the EGA's planes the display starts, as an earlier program left it (the host's
  // --display-start): 0, or 8000h to show the second page of mode 10h.
  std::uint16_t displayStart = 0;
  // What the audio sinks get of the FM chip: its digital sum, or the level of the DAC beside it.
  FmOutput fmOutput = FmOutput::Sum;
};

// What the screen shows in a frame: display memory and the DAC as the display begins to scan the
// frame's image, its first displayed line after the vertical blanking.
struct DisplayedImage {
  std::int64_t retrace = 0;  // retraces before the frame: the frame's number
  Clocks time = 0;           // the moment its scan begins
  std::uint8_t mode = 0;
  // Mode 13h: 320 x 200 DAC indexes. Mode 10h: 640 x 350 six-bit EGA colours (the planes
  // already through the palette registers; see Ega::rgbOf).
  std::span<const std::uint8_t> pixels;
  std::span<const std::uint8_t, Vga::kDacBytes> dac;
  int width = 320;
  int height = 200;
};

using RetraceObserver = std::function<void(const DisplayedImage&)>;
using ModeObserver = std::function<void(std::uint8_t mode, Clocks time)>;
// The FM chip's output, in order, as it is rendered.
using AudioSink = std::function<void(std::span<const std::int16_t> samples)>;
// A write to an FM chip register, with the chip sample and the master clock within it at which
// it lands.
using OplWriteObserver = std::function<void(const OplLogEntry& write)>;

// The host's hook at poll points: the real-time host sleeps there until the wall clock catches
// up with virtual time and feeds in the input that arrived. `until` is the moment the machine
// runs on to when the hook returns: nothing happens before it, so the host may advance time
// itself up to (not including) that moment.
class HostLink {
 public:
  virtual ~HostLink() = default;
  virtual void sync(Machine& machine, Clocks until) = 0;
};

// Thrown by terminate(); only the host's main catches it.
struct ProgramExit {
  int code;
};

// A request from outside the program to end it (a signal, the window closed), set from anywhere
// at any moment, even from a signal handler.
struct StopRequest {
  // From the next poll point on every keyboard query finds Esc: the program ends through its own
  // quit path.
  std::atomic<bool> quit{false};
  // The program is stopped where it is: its next device access or advance of time ends it
  // through terminate(status), once.
  std::atomic<bool> now{false};
  std::atomic<int> status{0};
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Clock& clock() { return clock_; }
  Clocks now() const { return clock_.now(); }
  Cpu& cpu() { return cpu_; }
  Pic& pic() { return pic_; }
  Pit& pit() { return pit_; }
  Bios& bios() { return bios_; }
  Dos& dos() { return dos_; }
  Keyboard& keyboard() { return keyboard_; }
  Mouse& mouse() { return mouse_; }
  Vga& vga() { return vga_; }
  Ega& ega() { return ega_; }
  Opl2& opl2() { return opl2_; }
  const MachineConfig& config() const { return config_; }

  // I/O ports. Each access costs portAccessClocks.
  std::uint8_t in(std::uint16_t port);
  void out(std::uint16_t port, std::uint8_t value);

  // The interrupt flag (CLI, STI, PUSHF/POPF).
  void disableInterrupts() { cpu_.setInterruptFlag(false); }
  void enableInterrupts();
  bool interruptsEnabled() const { return cpu_.interruptFlag(); }
  void restoreInterrupts(bool enabled) {
    if (enabled)
      enableInterrupts();
    else
      disableInterrupts();
  }

  // Calls a handler as the processor calls an interrupt (or as PUSHF, CALL FAR does): the flags
  // are saved, the interrupt flag is cleared, and the saved flags come back on return.
  void callAsInterrupt(const InterruptVector& handler);
  // INT n: the handler in the vector table, called as an interrupt.
  void softwareInterrupt(std::uint8_t number) { callAsInterrupt(cpu_.vector(number)); }

  // Time.
  void advance(Clocks clocks) { advanceTo(clock_.now() + clocks); }
  void advanceTo(Clocks target);
  // A program is waiting for something outside itself: let time run on to the next event (the
  // next timer interrupt or input, or the end of the run).
  void pollPoint();
  // The next moment something outside the program happens.
  Clocks nextEvent() const;

  // Ends the running program with an exit code, by unwinding to the host's main.
  [[noreturn]] void terminate(int code);

  // Bytes of conventional memory below 600h (vector table, BIOS and DOS data areas) and of
  // display memory at A000h. Other addresses read as FFh and ignore writes. While mode 10h is
  // set, display memory is the EGA's: writes go through its map mask, reads give plane 0.
  std::uint8_t peekByte(std::uint16_t segment, std::uint16_t offset) const;
  void pokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
  // A block of bytes written in order from segment:offset on, as REP MOVSB writes them: each one
  // a pokeByte, the offset wrapping within the segment.
  void pokeBlock(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> bytes);
  std::uint16_t peekWord(std::uint16_t segment, std::uint16_t offset) const;
  void pokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);

  // Watchers of the display: told of every frame as its scan begins, so that what a program
  // does in the vertical retrace is in the frame that follows, as on the real screen; and of
  // mode sets.
  void addRetraceObserver(RetraceObserver observer);
  void addModeObserver(ModeObserver observer);
  // The BIOS tells the machine of a mode set.
  void videoModeSet(std::uint8_t mode);
  std::uint8_t videoMode() const { return videoMode_; }
  // What the screen shows now, as retrace observers are handed it.
  DisplayedImage displayedImage();

  // Listeners to the FM chip (ports 388h and 389h).
  void addAudioSink(AudioSink sink);
  void addOplWriteObserver(OplWriteObserver observer);
  // The chip's output up to the sample `now` falls in, to the sinks (or skipped when none
  // listens). Done before every chip access, at every poll point while a sink listens, and by the
  // host at the end of a run.
  void renderAudio();
  // The master clock (0-71) within its chip sample at which a chip access made now lands.
  int oplClock() const;

  void setHostLink(HostLink* link) { hostLink_ = link; }
  // The request the machine heeds (none: nullptr). Once a stop has ended the program, the chip
  // makes no more sound: whatever is left of the run is not rendered.
  void setStopRequest(const StopRequest* request) { stopRequest_ = request; }
  bool stopped() const { return stopped_; }
  // Ends the program when a stop is asked for now: at every device access and advance of time,
  // and in host work that may take long.
  void heedStopRequest() {
    if (stopRequest_ != nullptr && !stopped_ && stopRequest_->now.load(std::memory_order_relaxed))
      stop();
  }
  // Input that arrives now (the real-time host).
  void deliverInput(const InputEvent& event);

 private:
  void runEventsDue();
  void takePendingInterrupt();
  void notifyFrame();
  [[noreturn]] void stop();

  MachineConfig config_;
  Clock clock_;
  Cpu cpu_;
  Pic pic_;
  Pit pit_;
  Keyboard keyboard_;
  Mouse mouse_;
  Vga vga_;
  Ega ega_;
  Bios bios_;
  Dos dos_;
  Opl2 opl2_;
  std::vector<AudioSink> audioSinks_;
  std::vector<OplWriteObserver> oplWriteObservers_;

  std::array<std::uint8_t, 0x600> lowMemory_{};
  std::uint8_t videoMode_ = 0x03;
  std::vector<std::uint8_t> egaImage_;  // mode 10h's displayed colours, made when asked for
  std::size_t nextInput_ = 0;
  Clocks escapeFrom_ = kNever;
  Clocks nextFrameScan_ = kNever;  // only tracked while someone watches
  std::vector<RetraceObserver> retraceObservers_;
  std::vector<ModeObserver> modeObservers_;
  HostLink* hostLink_ = nullptr;
  const StopRequest* stopRequest_ = nullptr;
  bool stopped_ = false;
  // A spin on the status register: two reads in a row with nothing between that give the
  // same value let time run to the next change.
  bool lastAccessWasStatus_ = false;
  std::uint8_t lastStatus_ = 0;
};

// The machine the running program is on. The host binds it for the program's run; tests bind
// their own. Program code reaches the PC only through it.
Machine& machine();

class MachineScope {
 public:
  explicit MachineScope(Machine& machine);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

}  // namespace pc
