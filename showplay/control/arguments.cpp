/*
 * Reads the command line in one pass from left to right and fills the play list from it. Global
 * options change the play list at once, and addEntry uses the defaults as they stand, so a default
 * set after a file name no longer reaches that file. Per-file options gather in a PendingSettings,
 * which the next file name uses up and a script word discards.
 */
#include "showplay/control/arguments.h"

#include "showplay/control/messages.h"
#include "showplay/control/play_list.h"
#include "showplay/control/script.h"

namespace showplay {

namespace {

char toLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toLower(a[i]) != toLower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::uint16_t matchOption(std::string_view word, std::span<const OptionSpec> table) {
  if (!word.empty() && word[0] == '-') word.remove_prefix(1);
  for (const OptionSpec& row : table) {
    // The closing row has null names, so the loop has to stop before it compares them.
    if (row.optionId == optionNone) break;
    if (sameIgnoringCase(word, row.longName)) return row.optionId;
    if (row.shortName != nullptr && sameIgnoringCase(word, row.shortName)) return row.optionId;
  }
  return optionNone;
}

bool isNumber(std::string_view text, std::int16_t& value) {
  std::uint16_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Computed in int, at most 65535 * 10 + 9, then cut to 16 bits: "70000" ends as 4464, and
    // "65535" becomes -1 below.
    result = static_cast<std::uint16_t>(result * 10 + (c - '0'));
  }
  value = static_cast<std::int16_t>(result);
  return true;
}

bool takeNumberArgument(CommandLine& line, std::int16_t& destination, const char* message) {
  std::int16_t value = 0;
  // A word that is no number stays unread: "loop a.anm" leaves a.anm for the next round of
  // readArguments.
  if (line.next < line.arguments.size() && isNumber(line.arguments[line.next], value)) {
    destination = value;
    ++line.next;
    return true;
  }
  if (message != nullptr) fatalArgument(text::prefixWord, message);
  return false;
}

void readArguments(std::span<const std::string> arguments) {
  PlayList& list = playList();
  CommandLine line{arguments, 0};
  PendingSettings pending;
  while (line.next < arguments.size()) {
    const std::string& argument = arguments[line.next++];
    switch (matchOption(argument, optionTable())) {
      case optionRepeats:
        if (!takeNumberArgument(line, list.showRepeats, nullptr)) list.showRepeats = -1;
        break;
      case optionLoops:
        if (line.next >= arguments.size()) fatalArgument(text::prefixWord, text::loopMessage);
        if (!takeNumberArgument(line, pending.loops, nullptr)) pending.loops = -1;
        break;
      case optionRate:
        takeNumberArgument(line, pending.rate, text::rateMessage);
        break;
      case optionTime:
        takeNumberArgument(line, pending.time, text::timeMessage);
        break;
      case optionWait:
        // Works backwards: addEntry makes the newest entry current, so in "a.anm wait b.anm" it is
        // a.anm that waits.
        list.currentEntry->flags |= waitAfter;
        break;
      case optionDefaultTime:
        takeNumberArgument(line, list.defaultDisplayTime, text::timeMessage);
        break;
      case optionDefaultRate:
        takeNumberArgument(line, list.defaultRate, text::rateMessage);
        break;
      case optionNoCycling:
      case optionNoBlank:
        // Order counts: "preload nocycle" takes the flags from 5 to 13 to 0, while "nocycle
        // preload" ends at 8 and keeps the preload.
        pending.flags = 0;
        break;
      case optionPreload:
        pending.flags |= preloadPages;
        break;
      default:
        if (!argument.empty() && argument[0] == '@') {
          readScript(std::string_view(argument).substr(1));
        } else {
          list.makeEntry(argument, pending.loops, pending.rate, pending.time, pending.flags);
        }
        pending = PendingSettings{};
        break;
    }
  }
  if (listHead() == &listEnd()) fatalArgument(text::prefixWord, text::noFileMessage);
}

}  // namespace showplay
