#pragma once
// Script files: the show's language in DOS text files, with ";" comments, "@" nesting, and
// error reports that echo the line and mark the place with a caret.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace showplay {

// A DOS text file read through a handle: CR LF reads as one line end, Ctrl-Z ends the text.
// Offsets are those of the file's bytes, so a line can be read again from its start.
class ScriptText {
 public:
  static constexpr int endOfText = -1;

  explicit ScriptText(int handle) : handle_(handle) {}
  ScriptText(const ScriptText&) = delete;
  ScriptText& operator=(const ScriptText&) = delete;

  int get();
  // Puts back the character the last get() returned.
  void unget();
  std::int32_t tell() const { return position_; }
  void seek(std::int32_t offset) { position_ = offset; }
  void close();

 private:
  bool fill();

  int handle_;
  std::vector<std::uint8_t> bytes_;  // the file's bytes read so far
  bool allRead_ = false;
  std::int32_t position_ = 0;
  std::int32_t lastSize_ = 0;
};

enum TokenKind : std::uint16_t { tokenWord = 0, tokenNumber = 11 };  // 1 to 10: an option

struct ScriptReader {
  std::uint16_t tokenKind = tokenWord;
  std::int16_t tokenValue = 0;
  std::uint16_t lineNumber = 1;  // of the current line, the first being line 1 as in an editor
  std::int32_t lineStart = 0;
  std::int32_t scanStart = 0;
  std::int32_t tokenStart = 0;  // offset of the last token's first character
  std::array<char, 82> token{};
  std::string fileName;
  // A report has been made on this line: the rest of it is skipped.
  bool lineAbandoned = false;
};

struct ScriptState {
  std::uint16_t scriptErrorCount = 0;
};
ScriptState& scriptState();

// Reads one script file to its end, and the scripts it names. After a script with errors the
// program ends.
void readScript(std::string_view name);
// The next token of the line (or, at a line start, of the file). False at the end of the line
// or of the file.
bool nextToken(ScriptText& file, ScriptReader& reader, bool atLineStart);
// Writes one report: the heading, the echoed line and the caret line. The sixth ends the
// program.
void reportScriptError(ScriptText& file, ScriptReader& reader, std::string_view message,
                       std::string_view detail);

}  // namespace showplay
