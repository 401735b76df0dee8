#include "showplay/control/option_table.h"

namespace showplay {

namespace {

// The options without an argument share one argument text, wide enough that every row's
// description starts at the same tab stop.
constexpr const char* noArgument = "      ";

constexpr std::array<OptionSpec, 11> table{{
    {"repeat", "s", optionRepeats, "[count]",
     "play the whole show count times (no count: without end)"},
    {"loop", "l", optionLoops, "[count]",
     "play the next file count times (no count: until a key or its time)"},
    {"rate", "r", optionRate, "frames", "frames per second for the next animation"},
    {"time", "t", optionTime, "seconds", "seconds the next file stays on the screen"},
    {"wait", "w", optionWait, noArgument, "wait for a key or click after the file named last"},
    {"preload", "p", optionPreload, noArgument,
     "read all the pages it can before the next animation starts"},
    {"defaulttime", "dt", optionDefaultTime, "secs", "seconds for pictures that give no time"},
    {"defaultrate", "dr", optionDefaultRate, "frames",
     "frames per second for animations that give no rate"},
    // Both clear every flag of the next file, as the original did; the texts say so.
    {"nocycle", "co", optionNoCycling, noArgument,
     "next file: no cycling, no black palette first, no preload (as -noblank)"},
    {"noblank", "nb", optionNoBlank, noArgument,
     "next file: no black palette first, no cycling, no preload (as -nocycle)"},
    {nullptr, nullptr, optionNone, nullptr, nullptr},
}};

}  // namespace

std::span<const OptionSpec> optionTable() {
  return table;
}

}  // namespace showplay
