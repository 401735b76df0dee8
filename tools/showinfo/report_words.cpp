/*
 * Turns the checked facts into the phrases of the text report, and into the kind words and the
 * pitch-bend range the JSON uses. The functions keep no state and print nothing; each returns its
 * words for the caller to place. The longer phrases are built as a list of parts, left out where
 * they do not apply, and then joined with commas. Some texts are shared by both reports, so a
 * change of wording here can change the JSON.
 */
#include "tools/showinfo/report_words.h"

#include <cstdio>
#include <vector>

#include "showplay/control/play_list.h"

namespace showinfo {

using namespace showplay;

namespace {

// Only a count of exactly 1 takes the singular, so 0 gives "0 ticks".
std::string plural(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The comma goes in front of a part once there is text before it, so none stands at either end:
// "a" and "b" give "a, b", and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// Colour cycling is stated either way, the other flags only when set. Reading pages ahead is
// mentioned for animations alone, even if a picture's flags have that bit.
std::string flagsText(std::uint8_t flags, bool animation) {
  std::vector<std::string> parts;
  parts.push_back((flags & cycleColours) != 0 ? "colour cycling" : "no colour cycling");
  if ((flags & blankPalette) != 0) parts.push_back("black palette first");
  if (animation && (flags & preloadPages) != 0) parts.push_back("pages read ahead first");
  if ((flags & waitAfter) != 0) parts.push_back("waits for a key after");
  return joined(parts);
}

}  // namespace

std::string kindText(const FileReport& report) {
  // Every kind is listed and there is no default, so a compiler can warn when a new kind is added
  // without a text.
  switch (report.kind) {
    case FileKind::Animation:
      return "animation";
    case FileKind::IffPicture:
      // The two forms can be told apart only after the header was seen; before that the general
      // name is used.
      if (report.picture && report.picture->headerSeen) {
        return report.picture->chunky ? "PBM picture" : "ILBM picture";
      }
      return "IFF picture";
    case FileKind::PcxPicture:
      return "PCX picture";
    case FileKind::Music:
      return "music";
    case FileKind::Bank:
      return "timbre bank";
    case FileKind::Script:
      return "script";
    case FileKind::PageData:
      return "pageload's page (four planes of 28,000 bytes)";
    case FileKind::PagePalette:
      return "pageload's palette (16 registers and the border)";
    case FileKind::Unknown:
      break;
  }
  return "unknown";
}

std::string kindWord(const FileReport& report) {
  switch (report.kind) {
    case FileKind::IffPicture:
      if (report.picture && report.picture->headerSeen)
        return report.picture->chunky ? "pbm" : "ilbm";
      return "iff";
    case FileKind::PcxPicture:
      return "pcx";
    case FileKind::Bank:
      return "bank";
    case FileKind::PageData:
      return "page";
    case FileKind::PagePalette:
      return "page-palette";
    default:
      // Animation, music, script and unknown share the human text, so rewording one of those in
      // kindText also changes the word programs read.
      return kindText(report);
  }
}

std::string fileTypeText(std::int16_t fileType) {
  if (fileType == fileTypeAnm) return "animation";
  if (fileType == fileTypePcx) return "PCX picture";
  // Animation and PCX types were answered above, so any other row of the table is taken as IFF. A
  // number outside the table ends up as itself, such as "type -1".
  if (fileType >= 0 && static_cast<std::size_t>(fileType) < fileTypeExtensions.size()) {
    return std::string(fileTypeExtensions[static_cast<std::size_t>(fileType)]) + " picture (IFF)";
  }
  return "type " + std::to_string(fileType);
}

std::string compressionText(std::uint8_t compression) {
  if (compression == 0) return "uncompressed";
  if (compression == 1) return "ByteRun1";
  return "compression " + std::to_string(compression) + " (unknown)";
}

std::string maskingText(std::uint8_t masking) {
  if (masking == 0) return "no mask";
  if (masking == 1) return "a mask plane";
  return "masking " + std::to_string(masking) + " (no mask plane)";
}

std::string modeText(std::uint8_t percussive) {
  return percussive == 0 ? "melodic, 9 voices" : "percussive, 6 melodic and 5 percussion voices";
}

// Holds the range to 1 to 12 semitones: 0 gives 1, 7 stays 7, and 200 gives 12.
int bendRangeUsed(std::uint8_t bendRange) {
  return bendRange == 0 ? 1 : (bendRange > 12 ? 12 : bendRange);
}

std::string bendRangeText(std::uint8_t bendRange) {
  std::string text = plural(bendRangeUsed(bendRange), "semitone", "semitones");
  // The file's own number is added only when the limits changed it, so 20 reads "12 semitones (the
  // file says 20)" and 7 just "7 semitones".
  if (bendRangeUsed(bendRange) != bendRange)
    text += " (the file says " + std::to_string(bendRange) + ")";
  return text;
}

std::string lengthText(const MusicCheck& music) {
  std::string text = plural(static_cast<long>(music.events.ticks), "tick", "ticks") + ", ";
  char seconds[48];
  if (music.played) {
    std::snprintf(seconds, sizeof seconds, "%.3f seconds", music.seconds);
  } else {
    std::snprintf(seconds, sizeof seconds, "still playing after %.0f seconds", music.seconds);
  }
  return text + seconds;
}

// The order of the rows is the order in the text, and rows that count 0 are dropped. Two notes on
// and one tempo change give "2 notes on, 1 tempo change"; with every count 0 the text is "none".
std::string countsText(const EventCounts& c) {
  struct Row {
    long count;
    const char* one;
    const char* many;
  };
  const Row rows[] = {
      {c.notesOn, "note on", "notes on"},
      {c.notesOff, "note off", "notes off"},
      {c.programChanges, "program change", "program changes"},
      {c.volumeChanges, "volume change", "volume changes"},
      {c.pitchBends, "pitch bend", "pitch bends"},
      {c.controlChanges, "control change (ignored)", "control changes (ignored)"},
      {c.channelPressures, "channel pressure (ignored)", "channel pressures (ignored)"},
      {c.tempoChanges, "tempo change", "tempo changes"},
      {c.otherSystemExclusive, "other system-exclusive block", "other system-exclusive blocks"},
      {c.timingOverflows, "timing overflow", "timing overflows"},
      {c.badStatusBytes, "bad status byte", "bad status bytes"},
  };
  std::vector<std::string> parts;
  for (const Row& row : rows) {
    if (row.count != 0) parts.push_back(plural(row.count, row.one, row.many));
  }
  return parts.empty() ? "none" : joined(parts);
}

std::string playedText(const EntryCheck& e) {
  // The directory is joined with no separator, so it must already end in one where the path needs
  // it.
  std::string path = e.directory + e.baseName + "." + e.extension;
  std::vector<std::string> parts{path, fileTypeText(e.fileType)};
  bool animation = e.fileType == fileTypeAnm;
  // Passes and rate are told for animations only, and a time limit means different things: it cuts
  // an animation short but sets how long a picture stays. An animation with loops 2, rate 0 and
  // display time 5 reads "2 passes at the file's rate, for at most 5 seconds".
  if (animation) {
    std::string passes = e.loops < 0 ? "loops without end" : plural(e.loops, "pass", "passes");
    passes += e.rate == 0 ? " at the file's rate"
                          : " at " + plural(e.rate, "frame", "frames") + " a second";
    parts.push_back(passes);
    parts.push_back(e.displayTime > 0 ? "for at most " + plural(e.displayTime, "second", "seconds")
                                      : "no time limit");
  } else {
    parts.push_back(e.displayTime > 0 ? "shown for " + plural(e.displayTime, "second", "seconds")
                                      : "shown until a key or click");
  }
  parts.push_back(flagsText(e.flags, animation));
  return joined(parts);
}

// A summary is given only for an animation found valid or a picture that was read; anything else
// falls through to "not checked".
std::string fileSummary(const EntryCheck& e) {
  if (e.animation && e.animation->valid) {
    const AnimationCheck& a = *e.animation;
    return "animation, " + plural(a.facts.framesToPlay, "frame", "frames") + " a pass at " +
           std::to_string(a.facts.rate) + " a second: valid, " +
           plural(a.framesDrawn, "frame", "frames") + " drawn";
  }
  if (e.picture && e.picture->read) {
    const PictureCheck& p = *e.picture;
    std::string kind = p.pcx ? "PCX picture" : (p.chunky ? "PBM picture" : "ILBM picture");
    return kind + ", " + std::to_string(p.header.width) + " x " + std::to_string(p.header.height) +
           ": read";
  }
  return "not checked";
}

std::string showText(const ScriptCheck& s) {
  std::vector<std::string> parts;
  // Negative means endless, as with an entry's loops, and must be caught before plural, which
  // would print the number.
  if (s.showRepeats < 0) {
    parts.push_back("repeats without end");
  } else {
    parts.push_back(plural(s.showRepeats, "pass", "passes") + " over the list");
  }
  parts.push_back("default display time " + plural(s.defaultDisplayTime, "second", "seconds"));
  parts.push_back(s.defaultRate == 0
                      ? "default rate each file's own"
                      : "default rate " + plural(s.defaultRate, "frame", "frames") + " a second");
  if (s.waitBeforeShow) parts.push_back("waits for a key before the show");
  return joined(parts);
}

}  // namespace showinfo
