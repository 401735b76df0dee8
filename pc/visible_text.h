#pragma once
// Bytes from files and command lines as they may reach the user's terminal: control characters
// in caret form (^[ for ESC, ^? for DEL) and the C1 controls 80h-9Fh as \xNN, so that no name or
// script line can move the cursor, clear the screen or retitle the window. Every program and
// tool of the kit shows names and file text through these, so a name looks the same in all.
#include <string>
#include <string_view>

namespace pc {

// The visible form of one byte: itself, or its caret or \xNN form.
std::string visibleCharacter(unsigned char c);
// Every byte of the text in its visible form.
std::string visibleText(std::string_view text);
// The same for text of several lines: line feeds and tabs stay as they are.
std::string visibleLines(std::string_view text);

}  // namespace pc
