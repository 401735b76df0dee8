#include "fmtune/fmtune_main.h"

#include <memory>
#include <optional>

#include "fmtune/console_text.h"
#include "fmtune/fm_driver.h"
#include "fmtune/music_file.h"
#include "fmtune/sequencer.h"
#include "fmtune/services.h"
#include "fmtune/tempo_timer.h"
#include "fmtune/timbre_bank.h"
#include "pc/machine.h"
#include "pc/run_state.h"
#include "pc/visible_text.h"

namespace fmtune {

namespace {

// INT 23h, which DOS raises for Ctrl-C and Ctrl-Break.
constexpr std::uint8_t kBreakVector = 0x23;
constexpr std::uint8_t kEsc = 27;

PlayerState& player() {
  return pc::RunState<PlayerState>::get();
}

// The timer back at its standard rate through the BIOS handler, and the break vector back.
void restoreVectors() {
  timerRemove();
  PlayerState& p = player();
  if (p.breakHooked) {
    setVector(kBreakVector, p.previousBreak);
    p.breakHooked = false;
  }
}

// Callers rely on this not returning: fmtuneMain dereferences p.bank right after the check that it
// was opened.
[[noreturn]] void fail(const std::string& message) {
  writeStandardError(message);
  restoreVectors();
  exitProgram(kExitFailed);
}

// Ctrl-C or Ctrl-Break during playback: the voices are silenced and the timer put back before
// DOS's own break handling ends the program. The break vector itself is left to DOS, which puts
// it back when the program ends (and this handler is still running from it); should DOS's
// handler return instead, the wait loop ends the program as after Esc.
void onBreak() {
  if (sequencer().playing) stopSong();
  flushConsoleText();
  timerRemove();
  pc::machine().callAsInterrupt(player().previousBreak);
}

void hookBreak() {
  PlayerState& p = player();
  p.previousBreak = getVector(kBreakVector);
  setVector(kBreakVector, pc::InterruptVector(onBreak));
  p.breakHooked = true;
}

// The loop ends when stopSong clears the playing flag, either at the end of the event data or on
// Esc. Keys are read only once one is waiting, so that the loop goes on printing queued text.
void waitForEnd() {
  while (sequencer().playing) {
    flushConsoleText();
    if (!keyWaiting()) continue;
    std::uint8_t key = readKeyNoEcho();
    // Left unread, a scan code of 27 would be taken for Esc on the next pass.
    if (key == 0) {
      readKeyNoEcho();  // an extended key's scan code is no character
    } else if (key == kEsc) {
      stopSong();
    }
  }
  flushConsoleText();
}

}  // namespace

// Arguments are split again at blanks, so "a b" and "c" give three words and a path cannot contain
// a space. Empty arguments give no word.
std::vector<std::string> commandWords(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  for (const std::string& argument : arguments) {
    std::string word;
    for (char c : argument) {
      if (c == ' ' || c == '\t') {
        if (!word.empty()) words.push_back(std::move(word));
        // A moved-from string has no guaranteed content, so it is cleared before reuse.
        word.clear();
      } else {
        word.push_back(c);
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

std::string withPath(std::string_view message, const std::string& path,
                     std::initializer_list<std::uint32_t> numbers) {
  std::string text(message);
  std::size_t at = text.find("%s");
  if (at == std::string::npos) {
    at = 0;
  } else {
    const std::string shown = pc::visibleText(path);
    text.replace(at, 2, shown);
    at += shown.size();
  }
  for (std::uint32_t number : numbers) {
    at = text.find("%u", at);
    if (at == std::string::npos) break;
    std::string digits = std::to_string(number);
    text.replace(at, 2, digits);
    at += digits.size();
  }
  return text;
}

std::string bankLoadMessage(BankLoad result, const std::string& path) {
  switch (result) {
    case BankLoad::Loaded:
      break;
    case BankLoad::NoMemory:
      return std::string(kBankReadMessage);
    case BankLoad::Empty:
      return withPath(kBankEmptyMessage, path);
    case BankLoad::Short:
      return withPath(kBankShortMessage, path);
    case BankLoad::Foreign:
      return withPath(kNotBankMessage, path);
    case BankLoad::MusicFile:
      return withPath(kBankIsMusicMessage, path);
  }
  return "";
}

std::string musicLoadMessage(MusicLoad result, const std::string& path, const MusicFile& music) {
  switch (result) {
    case MusicLoad::Loaded:
      break;
    case MusicLoad::CannotOpen:
      return withPath(kMusicOpenMessage, path);
    case MusicLoad::NoMemory:
      return std::string(kMemoryMessage);
    case MusicLoad::Empty:
      return withPath(kMusicEmptyMessage, path);
    // The numbers come from what loadMusicFile left in music: 100 bytes held with a dataSize of
    // 200 reads as 100 of 270.
    case MusicLoad::ShortFile: {
      MusicShortfall s = musicShortfall(music);
      return withPath(kMusicShortMessage, path, {s.held, s.needed});
    }
    case MusicLoad::NoEvents:
      return withPath(kNoEventsMessage, path);
    case MusicLoad::TimbreBank:
      return withPath(kMusicIsBankMessage, path);
  }
  return "";
}

int fmtuneMain(const std::vector<std::string>& arguments) {
  // The run's state, for as long as the run: it ends by unwinding through here.
  const auto run = std::make_unique<Player>();
  std::vector<std::string> words = commandWords(arguments);
  if (words.size() < 2) {
    writeStandardError(kUsageLine);
    exitProgram(kExitFailed);
  }
  const std::string& musicPath = words[0];
  const std::string& bankPath = words[1];

  fmInit(kFmPort, kFmWriteDelay);
  timerInstall();
  hookBreak();

  PlayerState& p = player();
  p.bank = bankOpen(bankPath);
  if (!p.bank) fail(withPath(kBankOpenMessage, bankPath));
  BankLoad bankRead = bankLoad(*p.bank);
  if (bankRead != BankLoad::Loaded) fail(bankLoadMessage(bankRead, bankPath));
  MusicLoad musicRead = loadMusicFile(musicPath, p.music);
  if (musicRead != MusicLoad::Loaded) fail(musicLoadMessage(musicRead, musicPath, p.music));

  startSong(p.music.header, musicData(p.music), p.music.header.dataSize, *p.bank);
  waitForEnd();

  restoreVectors();
  releaseMusicData(p.music);
  bankClose(*p.bank);
  exitProgram(kExitPlayed);
}

void fmtuneUsage() {
  writeStandardError(kUsageLine);
}

}  // namespace fmtune
