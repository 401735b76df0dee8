#pragma once
// The words the reports use for the facts: kinds, header fields, entry settings.
#include <cstdint>
#include <string>

#include "tools/showinfo/inspection.h"

namespace showinfo {

// "animation", "ILBM picture", "PCX picture", "music", "timbre bank", "script", ...
std::string kindText(const FileReport& report);
// The same as one word for programs: "animation", "ilbm", "pbm", "iff", "pcx", ...
std::string kindWord(const FileReport& report);
// How the show treats an entry of a file type: "animation", "LBM picture (IFF reader)", ...
std::string fileTypeText(std::int16_t fileType);

std::string compressionText(std::uint8_t compression);
std::string maskingText(std::uint8_t masking);
std::string modeText(std::uint8_t percussive);
// The range the driver takes: 0 as 1, above 12 as 12.
int bendRangeUsed(std::uint8_t bendRange);
std::string bendRangeText(std::uint8_t bendRange);
std::string lengthText(const MusicCheck& music);
// "12 notes on, 12 notes off, ...", only the kinds that occur; "none" when none does.
std::string countsText(const EventCounts& counts);

// An entry's resolved settings: "c:\intro.anm, animation, 2 passes at the file's rate, ...".
std::string playedText(const EntryCheck& entry);
// What its file turned out to be, in a line.
std::string fileSummary(const EntryCheck& entry);
// The show's own settings after reading.
std::string showText(const ScriptCheck& script);

}  // namespace showinfo
