/*
 * Turns a script's text into play list entries and show settings, one token at a time. readScript
 * works line by line: nextToken cuts a token out of ScriptText and classes it as number, option or
 * plain word, and option values gather in a pending set that the next file name uses up. A word
 * starting with "@" calls readScript again, with its own file, reader and pending set but the same
 * play list and error count. reportScriptError gives up only the current line, so later lines are
 * still checked before the program ends.
 */
#include "showplay/control/script.h"

#include <cstdio>

#include "pc/run_state.h"
#include "pc/visible_text.h"
#include "showplay/control/arguments.h"
#include "showplay/control/messages.h"
#include "showplay/control/option_table.h"
#include "showplay/control/play_list.h"
#include "showplay/dos/services.h"

namespace showplay {

namespace {

constexpr std::size_t maxTokenLength = 80;
constexpr int ctrlZ = 0x1A;

// Takes an int so that endOfText (-1) falls outside the range and ends a token like a blank does.
bool isTokenCharacter(int c) {
  return c >= 0x21 && c <= 0x7E;
}

// The characters that end a token and are seen again by the next scan.
bool isPushedBack(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Appends the next block of up to 512 bytes. Nothing read is dropped, which is why seek can go
// back to a line start by setting position_ alone. A failed read counts as the end of the file.
bool ScriptText::fill() {
  if (allRead_ || handle_ < 0) return false;
  std::array<std::uint8_t, 512> block;
  int count = dosRead(handle_, block);
  if (count <= 0) {
    allRead_ = true;
    return false;
  }
  bytes_.insert(bytes_.end(), block.begin(), block.begin() + count);
  return true;
}

int ScriptText::get() {
  auto available = [this](std::int32_t at) {
    while (static_cast<std::size_t>(at) >= bytes_.size()) {
      if (!fill()) return false;
    }
    return true;
  };
  lastSize_ = 0;
  if (!available(position_)) return endOfText;
  int c = bytes_[static_cast<std::size_t>(position_)];
  // Ctrl-Z is not stepped over, so every further get() here returns endOfText again.
  if (c == ctrlZ) return endOfText;
  // The look-ahead may load another block, so a CR LF pair split between two blocks still reads as
  // one line end.
  if (c == '\r' && available(position_ + 1) &&
      bytes_[static_cast<std::size_t>(position_) + 1] == '\n') {
    lastSize_ = 2;
    position_ += 2;
    return '\n';
  }
  lastSize_ = 1;
  ++position_;
  return c;
}

// Steps back two bytes after a CR LF and one after another character. After endOfText, or when
// called twice in a row, lastSize_ is 0 and nothing moves.
void ScriptText::unget() {
  position_ -= lastSize_;
  lastSize_ = 0;
}

void ScriptText::close() {
  if (handle_ >= 0) dosClose(handle_);
  handle_ = -1;
}

ScriptState& scriptState() {
  return pc::RunState<ScriptState>::get();
}

void reportScriptError(ScriptText& file, ScriptReader& reader, std::string_view message,
                       std::string_view detail) {
  ScriptState& state = scriptState();
  if (++state.scriptErrorCount == 1) restoreScreenTimerAndDirectory();
  reader.lineAbandoned = true;

  std::fprintf(stderr, "*** %s(%d): %.*s %.*s\n", pc::visibleText(reader.fileName).c_str(),
               reader.lineNumber, static_cast<int>(message.size()), message.data(),
               static_cast<int>(detail.size()), detail.data());

  // The line again, tabs as blanks and control characters visible; reading is left at the line's
  // end. The caret's column is counted in what was echoed, so that it stands where it points.
  const std::int32_t caretOffset =
      reader.scanStart >= reader.lineStart ? reader.scanStart : reader.tokenStart;
  std::string echo;
  std::size_t caretColumn = 0;
  file.seek(reader.lineStart);
  for (;;) {
    if (file.tell() == caretOffset) caretColumn = echo.size();
    int c = file.get();
    if (c == ScriptText::endOfText) break;
    if (c == '\n') {
      file.unget();
      break;
    }
    echo += c == '\t' ? std::string(" ") : pc::visibleCharacter(static_cast<unsigned char>(c));
  }
  if (file.tell() < caretOffset) caretColumn = echo.size();
  std::fprintf(stderr, "%s\n", echo.c_str());

  // After the token before it: the caret at the scan's start; else one column before the token.
  int width = static_cast<int>(caretColumn) + (reader.scanStart >= reader.lineStart ? 1 : 0);
  std::fprintf(stderr, "%*s\n", width, "^");

  if (state.scriptErrorCount > 5) {
    releasePlayList();
    endProgram(exitFailure);
  }
}

// With atLineStart, line ends are stepped over and counted; without it, a line end is put back, so
// asking again gives false again and the next line-start call counts it. A ";" opens a comment
// only where a token could start: "a;b" is one word.
bool nextToken(ScriptText& file, ScriptReader& reader, bool atLineStart) {
  reader.scanStart = file.tell();
  int c;
  for (;;) {
    c = file.get();
    if (c == ScriptText::endOfText) return false;
    if (c == ';') {
      // A comment runs to the line end, which is then seen as any other.
      do c = file.get();
      while (c != '\n' && c != ScriptText::endOfText);
      if (c == ScriptText::endOfText) return false;
    }
    if (c == '\n') {
      if (!atLineStart) {
        file.unget();
        return false;
      }
      ++reader.lineNumber;
      reader.lineStart = file.tell();
      continue;
    }
    if (isTokenCharacter(c)) break;
  }

  reader.tokenStart = file.tell() - 1;
  std::size_t length = 0;
  while (isTokenCharacter(c)) {
    // Eighty characters fit, with the NUL at index 80; the 81st causes the report.
    if (length == maxTokenLength) {
      reader.token[length] = 0;
      reportScriptError(file, reader, text::tooLongMessage, "");
      return false;
    }
    reader.token[length++] = static_cast<char>(c);
    c = file.get();
  }
  reader.token[length] = 0;
  if (isPushedBack(c)) file.unget();

  std::string_view word(reader.token.data(), length);
  if (isNumber(word, reader.tokenValue)) {
    reader.tokenKind = tokenNumber;
  } else {
    reader.tokenKind = matchOption(word, optionTable());
  }
  return true;
}

void readScript(std::string_view name) {
  std::string fileName(name);
  int handle = dosOpen(fileName.c_str(), 0);
  if (handle < 0) fatalMessage(text::scriptOpenMessage, fileName);
  ScriptText file(handle);
  ScriptReader reader;
  reader.fileName = fileName;
  PlayList& list = playList();
  PendingSettings pending;

  auto report = [&](const char* message) {
    reportScriptError(file, reader, text::prefixWord, message);
  };
  // Reads the next token of the line; false at the line's end or when the line was given up.
  auto next = [&] { return nextToken(file, reader, false) && !reader.lineAbandoned; };

  for (;;) {
    reader.lineAbandoned = false;
    bool haveToken = nextToken(file, reader, true);
    // An overlong first token also gives false, but with lineAbandoned set, and reading then goes
    // on with the next line.
    if (!haveToken && !reader.lineAbandoned) break;  // the end of the file
    bool fileSeen = false;
    bool pendingSeen = false;
    while (haveToken) {
      bool handledNext = false;  // the token in hand was read by the option before it
      switch (reader.tokenKind) {
        case optionRepeats:
          if (!next()) {
            if (!reader.lineAbandoned) list.showRepeats = -1;
          } else if (reader.tokenKind == tokenNumber) {
            list.showRepeats = reader.tokenValue;
          } else {
            // In "repeat loop 3" the token read in search of a count is "loop": the show repeats
            // without end, and handledNext has "loop" handled without reading on.
            list.showRepeats = -1;
            handledNext = true;
          }
          break;
        case optionLoops:
          pendingSeen = true;
          if (!next()) {
            if (!reader.lineAbandoned) report(text::loopMessage);
          } else if (reader.tokenKind == tokenNumber) {
            pending.loops = reader.tokenValue;
          } else {
            pending.loops = -1;
            handledNext = true;
          }
          break;
        case optionRate:
        case optionDefaultRate: {
          // Noted before next(), which overwrites tokenKind.
          bool perFile = reader.tokenKind == optionRate;
          if (perFile) pendingSeen = true;
          bool haveNumber = next() && reader.tokenKind == tokenNumber;
          // The overlong token has already been reported; going on would report the line twice.
          if (reader.lineAbandoned) break;
          if (!haveNumber) {
            report(text::rateMessage);
          } else if (perFile) {
            pending.rate = reader.tokenValue;
          } else {
            list.defaultRate = reader.tokenValue;
          }
          break;
        }
        case optionTime:
        case optionDefaultTime: {
          bool perFile = reader.tokenKind == optionTime;
          if (perFile) pendingSeen = true;
          bool haveNumber = next() && reader.tokenKind == tokenNumber;
          if (reader.lineAbandoned) break;
          if (!haveNumber) {
            report(text::timeMessage);
          } else if (perFile) {
            pending.time = reader.tokenValue;
          } else {
            list.defaultDisplayTime = reader.tokenValue < 1 ? std::int16_t{1} : reader.tokenValue;
          }
          break;
        }
        case optionWait:
          // Acts at once on the entry named last, not on the pending set, so a line holding only
          // this option needs no file name.
          list.currentEntry->flags |= waitAfter;
          break;
        case optionNoCycling:
        case optionNoBlank:
          pendingSeen = true;
          // Order matters: preload followed by nocycle leaves no flags, while nocycle followed by
          // preload leaves preloadPages.
          pending.flags = 0;
          break;
        case optionPreload:
          pendingSeen = true;
          pending.flags |= preloadPages;
          break;
        case tokenNumber:
          report(text::numberMessage);
          break;
        default: {
          fileSeen = true;
          std::string word(reader.token.data());
          if (word[0] == '@') {
            readScript(std::string_view(word).substr(1));
          } else {
            list.makeEntry(word, pending.loops, pending.rate, pending.time, pending.flags);
          }
          // Settings serve one file name. Those written after the last name on a line stay pending
          // for the next line's file, as pending outlives the line.
          pending = PendingSettings{};
          pendingSeen = false;
          break;
        }
      }
      if (reader.lineAbandoned) break;
      haveToken = handledNext || next();
    }
    if (!reader.lineAbandoned && pendingSeen && !fileSeen) report(text::noFileMessage);
  }
  // ScriptText has no destructor that closes the handle, so it is given back here, before the
  // program may end.
  file.close();
  // The count covers all scripts read so far, so a nested script's end also stops the program for
  // an earlier error in the script that named it.
  if (scriptState().scriptErrorCount != 0) {
    releasePlayList();
    endProgram(exitFailure);
  }
}

}  // namespace showplay
