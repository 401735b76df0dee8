// The human text of the reports: a few lines a file, in the words of anmdump for animations.
#include <string>

#include "pc/visible_text.h"
#include "showplay/control/play_list.h"
#include "tools/inspect/animation_facts.h"
#include "tools/showinfo/own_run.h"
#include "tools/showinfo/report.h"
#include "tools/showinfo/report_words.h"

namespace showinfo {

using namespace showplay;

namespace {

// Prints a message that may span lines. The first line follows the prefix, and later ones are
// indented by two spaces, or by less when the prefix is shorter than that.
void printProblem(std::FILE* out, const std::string& prefix, const std::string& problem) {
  std::string text = pc::visibleLines(problem);
  std::string indent(prefix.size() < 2 ? prefix.size() : 2, ' ');
  std::size_t at = 0;
  std::fputs(prefix.c_str(), out);
  for (;;) {
    std::size_t end = text.find('\n', at);
    // On the last line the end is npos, and substr cuts the overlong count at the end of the text.
    // For "ab\ncd" the first turn prints "ab" and moves to 3, and the second prints "cd" and
    // stops. An empty message still prints one line.
    std::fprintf(out, "%s\n", text.substr(at, end - at).c_str());
    if (end == std::string::npos) break;
    at = end + 1;
    std::fputs(indent.c_str(), out);
  }
}

void printFrames(std::FILE* out, const AnimationCheck& check) {
  if (check.passComplete) {
    std::fprintf(out, "frames drawn: %ld, a whole pass\n", check.framesDrawn);
  } else {
    std::fprintf(out, "frames drawn: %ld, the pass did not end\n", check.framesDrawn);
  }
}

// Prints as much as the reader reached: a file whose header was seen but whose body was not read
// gets its size and no palette line.
void printPicture(std::FILE* out, const PictureCheck& p) {
  if (p.pcx && p.pcxHeader) {
    const PcxHeader& h = *p.pcxHeader;
    std::fprintf(
        out,
        "header: version %u, encoding %u, %u %s per pixel, %u %s (depth %u), %u bytes a line\n",
        h.version, h.encoding, h.bitsPerPixel, h.bitsPerPixel == 1 ? "bit" : "bits", h.planes,
        h.planes == 1 ? "plane" : "planes", h.depth(), h.bytesPerLine);
    std::fprintf(out, "window: x %u-%u, y %u-%u\n", h.xmin, h.xmax, h.ymin, h.ymax);
  }
  if (p.headerSeen) {
    const PictureHeader& h = p.header;
    if (p.pcx) {
      std::fprintf(out, "size: %u x %u\n", h.width, h.height);
    } else {
      std::fprintf(out, "size: %u x %u, %u planes, %s, %s\n", h.width, h.height, h.planes,
                   compressionText(h.compression).c_str(), maskingText(h.masking).c_str());
      if (p.thumbnail) std::fprintf(out, "thumbnail: present, skipped\n");
    }
  }
  if (!p.read) return;
  std::fprintf(out, "palette: %s\n", p.paletteSource.c_str());
  if (!p.pcx) inspect::printColourRanges(out, p.ranges, "colour cycling");
}

// The header lines are printed for a song that did not load as well; length, counts and end need
// the events and so wait for the loaded check.
void printMusic(std::FILE* out, const MusicCheck& m) {
  const fmtune::MusicHeader& h = m.header;
  std::fprintf(out, "tempo: %u beats per minute, %u ticks per beat\n", h.baseTempo, h.ticksPerBeat);
  std::fprintf(out, "mode: %s\n", modeText(h.percussive).c_str());
  std::fprintf(out, "pitch-bend range: %s\n", bendRangeText(h.bendRange).c_str());
  std::fprintf(out, "events: %u bytes\n", h.dataSize);
  if (!m.loaded) return;
  std::fprintf(out, "length: %s\n", lengthText(m).c_str());
  std::fprintf(out, "counts: %s\n", countsText(m.events).c_str());
  std::fprintf(out, "end: %s\n",
               m.events.endOfSongEvent ? "its end-of-song event" : "the end of the data");
}

void printBank(std::FILE* out, const BankCheck& b) {
  std::fprintf(out, "timbres: %zu, records at offset %u\n", b.names.size(), b.recordOffset);
  // Timbres are numbered from 0, unlike the entries of a script.
  for (std::size_t i = 0; i < b.names.size(); ++i) {
    std::fprintf(out, "  %zu: %s\n", i, pc::visibleText(b.names[i]).c_str());
  }
}

void printEntry(std::FILE* out, std::size_t number, const EntryCheck& e) {
  std::fprintf(out, "entry %zu: %s\n", number, pc::visibleText(e.given.name).c_str());
  if (e.resolved) std::fprintf(out, "  as played: %s\n", pc::visibleText(playedText(e)).c_str());
  // The problem takes the place of the file's summary. An entry that is neither resolved nor has a
  // problem gets no file line at all.
  if (!e.problem.empty()) {
    printProblem(out, "  file: ", e.problem);
  } else if (e.resolved) {
    std::fprintf(out, "  file: %s\n", fileSummary(e).c_str());
  }
}

void printScript(std::FILE* out, const ScriptCheck& s) {
  std::fprintf(out, "reading: %s\n", s.readToEnd ? "to its end" : "ends the show before it starts");
  std::fprintf(out, "show: %s\n", showText(s).c_str());
  // Entries are counted from 1 for the reader, hence the added one.
  for (std::size_t i = 0; i < s.entries.size(); ++i) printEntry(out, i + 1, s.entries[i]);
}

}  // namespace

// Goes from the file line through the details to the notes, with the problems last. An animation
// or a bank that failed its check prints no details here, while the JSON still writes its flags;
// what went wrong is then left to the problem lines.
void printReport(std::FILE* out, const FileReport& report) {
  // Without a size only the name is printed, and the kind line below is left out too.
  if (report.bytes) {
    inspect::printFileLine(out, pc::visibleText(report.name), *report.bytes);
  } else {
    std::fprintf(out, "file: %s\n", pc::visibleText(report.name).c_str());
  }
  if (report.bytes) std::fprintf(out, "kind: %s\n", kindText(report).c_str());
  if (report.animation && report.animation->valid) {
    inspect::printAnimation(out, report.animation->facts);
    printFrames(out, *report.animation);
  }
  if (report.picture) printPicture(out, *report.picture);
  if (report.music) printMusic(out, *report.music);
  if (report.bank && report.bank->loaded) printBank(out, *report.bank);
  if (report.script) printScript(out, *report.script);
  for (const std::string& note : report.notes) std::fprintf(out, "note: %s\n", note.c_str());
  for (const std::string& problem : report.problems) printProblem(out, "problem: ", problem);
}

}  // namespace showinfo
