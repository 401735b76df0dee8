// The reports as JSON: every fact the text gives, under names a program can rely on.
#include <cstdio>

#include "showplay/control/play_list.h"
#include "tools/inspect/animation_facts.h"
#include "tools/showinfo/report.h"
#include "tools/showinfo/report_words.h"

namespace showinfo {

using namespace showplay;

namespace {

// Ranges that take no part are left out, so a reader must go by "index" and not by the position in
// the array: with only ranges 0 and 3 active, the array holds two objects, with index 0 and index
// 3. The array is written even when it stays empty.
void writeRanges(JsonWriter& json, const CycleRanges& ranges) {
  json.key("colourRanges").beginArray();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const CycleRange& r = ranges[i];
    if (!rangeTakesPart(r)) continue;
    json.beginObject();
    json.key("index").value(static_cast<int>(i));
    json.key("low").value(r.low);
    json.key("high").value(r.high);
    json.key("rate").value(r.rate);
    json.key("stepsPerSecond").value(inspect::stepsPerSecond(r.rate));
    // The direction is the bit of value 2 in the flags; the other bits are not reported here.
    json.key("reverse").value((r.flags & 2) != 0);
    json.endObject();
  }
  json.endArray();
}

// An animation that was not found or is not valid gives only the two flags, because the facts are
// read only behind the valid check.
void writeAnimation(JsonWriter& json, const AnimationCheck& a) {
  json.beginObject();
  json.key("found").value(a.found);
  json.key("valid").value(a.valid);
  if (a.valid) {
    const inspect::AnimationFacts& f = a.facts;
    json.key("width").value(f.header.width);
    json.key("height").value(f.header.height);
    json.key("rate").value(f.rate);
    json.key("framesPerSecondInFile").value(f.header.framesPerSecond);
    // Only the low 16 bits of the count are written, so a count of 0x10005 would come out as 5.
    json.key("frames").value(static_cast<unsigned>(f.header.frameCount & 0xFFFF));
    json.key("framesPerPass").value(f.framesToPlay);
    json.key("wrapDelta").value(inspect::wrapDeltaText(f.header));
    json.key("records").value(f.recordTotal);
    json.key("largePages").beginArray();
    // The count bounds the walk, so rows of the page table past it are not reported.
    for (std::uint16_t k = 0; k < f.largePageCount; ++k) {
      const PageTableEntry& row = f.pageTable[k];
      json.beginObject();
      json.key("firstRecord").value(row.firstRecord);
      json.key("records").value(row.recordCount);
      json.key("bytes").value(row.byteCount);
      json.endObject();
    }
    json.endArray();
    json.key("cycleRatesPerVideoFrame").value(f.header.videoFrameRates != 0);
    writeRanges(json, f.ranges);
    json.key("framesDrawn").value(static_cast<std::int64_t>(a.framesDrawn));
    json.key("passComplete").value(a.passComplete);
  }
  json.endObject();
}

// The object grows with how far the reader got: the raw PCX header, then the common header, then
// the palette, each behind its own test. The three flags at the top are written in every case, so
// a program can tell why a later part is absent.
void writePicture(JsonWriter& json, const PictureCheck& p) {
  json.beginObject();
  json.key("reader").value(p.pcx ? "pcx" : "iff");
  json.key("opened").value(p.opened);
  json.key("headerSeen").value(p.headerSeen);
  json.key("read").value(p.read);
  if (p.pcxHeader) {
    const PcxHeader& h = *p.pcxHeader;
    json.key("pcx").beginObject();
    json.key("manufacturer").value(h.manufacturer);
    json.key("version").value(h.version);
    json.key("encoding").value(h.encoding);
    json.key("bitsPerPixel").value(h.bitsPerPixel);
    json.key("planes").value(h.planes);
    json.key("depth").value(h.depth());
    json.key("bytesPerLine").value(h.bytesPerLine);
    json.key("xMin").value(h.xmin);
    json.key("yMin").value(h.ymin);
    json.key("xMax").value(h.xmax);
    json.key("yMax").value(h.ymax);
    json.key("horizontalResolution").value(h.horizontalResolution);
    json.key("verticalResolution").value(h.verticalResolution);
    json.endObject();
  }
  if (p.headerSeen) {
    const PictureHeader& h = p.header;
    // The form and the thumbnail are facts of IFF files alone, so both keys are absent for a PCX
    // picture.
    if (!p.pcx) json.key("form").value(p.chunky ? "PBM" : "ILBM");
    json.key("width").value(h.width);
    json.key("height").value(h.height);
    json.key("planes").value(h.planes);
    json.key("masking").value(h.masking);
    json.key("compression").value(h.compression);
    json.key("transparentColour").value(h.transparentColour);
    json.key("pageWidth").value(h.pageWidth);
    json.key("pageHeight").value(h.pageHeight);
    if (!p.pcx) json.key("thumbnail").value(p.thumbnail);
  }
  if (p.read) {
    json.key("palette").beginObject();
    json.key("source").value(p.paletteSource);
    json.key("colours").beginArray();
    for (const Rgb& c : p.colours) {
      // Eight bytes hold the "#", six hex digits and the closing zero exactly, with each component
      // at most 255; red 255, green 128 and blue 0 give "#ff8000".
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.red, c.green, c.blue);
      json.value(hex);
    }
    json.endArray();
    json.endObject();
    if (!p.pcx) writeRanges(json, p.ranges);
  }
  json.endObject();
}

// The header's values are written even for a song that did not load; the length and the event
// counts come only with a loaded one.
void writeMusic(JsonWriter& json, const MusicCheck& m) {
  const fmtune::MusicHeader& h = m.header;
  const EventCounts& c = m.events;
  json.beginObject();
  json.key("loaded").value(m.loaded);
  json.key("ticksPerBeat").value(h.ticksPerBeat);
  json.key("dataSize").value(h.dataSize);
  json.key("percussive").value(h.percussive != 0);
  json.key("bendRange").value(h.bendRange);
  // Stands beside the raw value because the two can differ: a file that says 0 is used as 1, and
  // one that says 20 as 12.
  json.key("bendRangeUsed").value(bendRangeUsed(h.bendRange));
  json.key("baseTempo").value(h.baseTempo);
  if (m.loaded) {
    // The casts here and below name one overload of value. A plain long would fit none of them
    // exactly where the 64-bit type is long long, and the call would be ambiguous.
    json.key("ticks").value(static_cast<std::uint64_t>(c.ticks));
    json.key("played").value(m.played);
    // When "played" is false this is the time after which the song was still playing, not its
    // length.
    json.key("seconds").value(m.seconds);
    json.key("endOfSongEvent").value(c.endOfSongEvent);
    json.key("events").beginObject();
    json.key("notesOn").value(static_cast<std::int64_t>(c.notesOn));
    json.key("notesOff").value(static_cast<std::int64_t>(c.notesOff));
    json.key("programChanges").value(static_cast<std::int64_t>(c.programChanges));
    json.key("volumeChanges").value(static_cast<std::int64_t>(c.volumeChanges));
    json.key("pitchBends").value(static_cast<std::int64_t>(c.pitchBends));
    json.key("controlChanges").value(static_cast<std::int64_t>(c.controlChanges));
    json.key("channelPressures").value(static_cast<std::int64_t>(c.channelPressures));
    json.key("tempoChanges").value(static_cast<std::int64_t>(c.tempoChanges));
    json.key("otherSystemExclusive").value(static_cast<std::int64_t>(c.otherSystemExclusive));
    json.key("timingOverflows").value(static_cast<std::int64_t>(c.timingOverflows));
    json.key("badStatusBytes").value(static_cast<std::int64_t>(c.badStatusBytes));
    json.endObject();
  }
  json.endObject();
}

void writeBank(JsonWriter& json, const BankCheck& b) {
  json.beginObject();
  json.key("loaded").value(b.loaded);
  if (b.loaded) {
    json.key("headerBytes").beginArray();
    json.value(b.headerBytes[0]);
    json.value(b.headerBytes[1]);
    json.endArray();
    json.key("recordOffset").value(b.recordOffset);
    json.key("timbres").beginArray();
    for (std::size_t i = 0; i < b.names.size(); ++i) {
      json.beginObject();
      // Numbers count from 0 in the order of the names, the same numbers the text report prints.
      json.key("number").value(static_cast<std::uint64_t>(i));
      json.key("name").value(b.names[i]);
      json.endObject();
    }
    json.endArray();
  }
  json.endObject();
}

// Writes the value that must follow a key, so callers call key first and then this. Each flag is
// tested by its mask, and bits outside these four do not show.
void writeFlags(JsonWriter& json, std::uint8_t flags) {
  json.beginObject();
  json.key("cycleColours").value((flags & cycleColours) != 0);
  json.key("waitAfter").value((flags & waitAfter) != 0);
  json.key("blankPalette").value((flags & blankPalette) != 0);
  json.key("preloadPages").value((flags & preloadPages) != 0);
  json.endObject();
}

// Holds an entry twice: under "given" as the script had it, and beside that, once resolved, as it
// will be played. The keys loops, rate, displayTime and flags therefore appear at both levels,
// possibly with different values.
void writeEntry(JsonWriter& json, const EntryCheck& e) {
  json.beginObject();
  json.key("name").value(e.given.name);
  json.key("given").beginObject();
  json.key("loops").value(e.given.loops);
  json.key("rate").value(e.given.rate);
  json.key("displayTime").value(e.given.displayTime);
  json.key("flags");
  // The wait asked for after the name is kept in a bool apart from the flag byte, so it is merged
  // in here; flags 0 with the bool set are written with "waitAfter" true.
  writeFlags(json, static_cast<std::uint8_t>(e.given.flags | (e.given.waitAfter ? waitAfter : 0)));
  json.endObject();
  json.key("resolved").value(e.resolved);
  // The file type is used below as an index into the extension table, so a resolved entry must
  // carry a type that is a row of it.
  if (e.resolved) {
    json.key("directory").value(e.directory);
    json.key("baseName").value(e.baseName);
    json.key("extension").value(e.extension);
    // The file type by the row of the show's extension table: ANM, BBM, PCX, LBM or PCC.
    json.key("type").value(fileTypeExtensions[static_cast<std::size_t>(e.fileType)]);
    json.key("loops").value(e.loops);
    json.key("rate").value(e.rate);
    json.key("displayTime").value(e.displayTime);
    json.key("flags");
    writeFlags(json, e.flags);
  }
  // An entry that got neither check counts as not found.
  bool found = (e.animation && e.animation->found) || (e.picture && e.picture->opened);
  json.key("found").value(found);
  // Lack of a problem is not enough: an entry that was not resolved is not valid even when its
  // message is empty.
  json.key("valid").value(e.problem.empty() && e.resolved);
  json.key("problem");
  if (e.problem.empty())
    json.null();
  else
    json.value(e.problem);
  if (e.animation) {
    json.key("animation");
    writeAnimation(json, *e.animation);
  }
  if (e.picture) {
    json.key("picture");
    writePicture(json, *e.picture);
  }
  json.endObject();
}

// The numbers go out raw, so a negative "repeats" stands for a show without end, which the text
// report puts in words.
void writeScript(JsonWriter& json, const ScriptCheck& s) {
  json.beginObject();
  json.key("readToEnd").value(s.readToEnd);
  json.key("readingProblems").beginArray();
  for (const std::string& problem : s.readingProblems) json.value(problem);
  json.endArray();
  json.key("show").beginObject();
  json.key("repeats").value(s.showRepeats);
  json.key("defaultDisplayTime").value(s.defaultDisplayTime);
  json.key("defaultRate").value(s.defaultRate);
  json.key("waitBeforeShow").value(s.waitBeforeShow);
  json.endObject();
  json.key("entries").beginArray();
  for (const EntryCheck& entry : s.entries) writeEntry(json, entry);
  json.endArray();
  json.endObject();
}

}  // namespace

// The keys file, bytes, kind, problems and notes are in every report; the parts after them appear
// only when that check was made. Each part's key is written just before its writer, which supplies
// the value.
void writeReport(JsonWriter& json, const FileReport& report) {
  json.beginObject();
  json.key("file").value(report.name);
  json.key("bytes");
  // A missing size is null, which keeps it apart from an empty file, whose size is 0.
  if (report.bytes)
    json.value(static_cast<std::uint64_t>(*report.bytes));
  else
    json.null();
  json.key("kind").value(report.bytes ? kindWord(report) : "unknown");
  json.key("problems").beginArray();
  for (const std::string& problem : report.problems) json.value(problem);
  json.endArray();
  json.key("notes").beginArray();
  for (const std::string& note : report.notes) json.value(note);
  json.endArray();
  if (report.animation) {
    json.key("animation");
    writeAnimation(json, *report.animation);
  }
  if (report.picture) {
    json.key("picture");
    writePicture(json, *report.picture);
  }
  if (report.music) {
    json.key("music");
    writeMusic(json, *report.music);
  }
  if (report.bank) {
    json.key("bank");
    writeBank(json, *report.bank);
  }
  if (report.script) {
    json.key("script");
    writeScript(json, *report.script);
  }
  json.endObject();
}

// All reports go through one writer, which keeps the commas and brackets right across files. The
// total is the sum of the files' own lists, and these already include the problems of a script's
// entries, so nothing is added for them: files with 1 and 3 problems give 4.
std::string jsonOf(const std::vector<FileReport>& reports) {
  JsonWriter json;
  json.beginObject();
  json.key("files").beginArray();
  std::size_t problems = 0;
  for (const FileReport& report : reports) {
    writeReport(json, report);
    problems += report.problems.size();
  }
  json.endArray();
  json.key("problems").value(static_cast<std::uint64_t>(problems));
  json.endObject();
  return json.text() + "\n";
}

}  // namespace showinfo
