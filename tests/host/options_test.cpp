// Host options: where they end, their values, and their errors.
#include "host/options.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// Checks how a command line splits into host options and the program's own arguments, and what
// each value becomes. The cases give parseHostOptions a vector of strings and read back its error,
// empty on success, and its options; the test of values goes on through machineConfigFor to the
// machine's configuration. Key lists also go straight to parseKeyList, which returns its error and
// fills a vector of events. Errors are compared as whole strings, so new wording in the parser has
// to be matched here.
TEST(HostOptions, TakenOnlyAtTheStartUnderExactNames) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> program;  // what the program gets
  };
  // The first argument that is no host option ends them: after "a.anm" a later --headless belongs
  // to the program, and so does "-s" with its single dash. A "--" ends them too and is dropped
  // itself, so of two --headless around it only the second is passed on. The 5 after --duration is
  // taken as its value and does not end the options.
  const Case cases[] = {
      {{"--headless", "-t", "5", "a.lbm"}, {"-t", "5", "a.lbm"}},
      {{"--headless", "--", "--headless"}, {"--headless"}},
      {{"--", "--s", "3"}, {"--s", "3"}},  // a program argument of two dashes, after "--"
      {{"-s", "3"}, {"-s", "3"}},
      {{"a.anm", "--headless"}, {"a.anm", "--headless"}},
      {{"--duration", "5", "--no-mouse", "x"}, {"x"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    ParsedOptions parsed = parseHostOptions(c.arguments);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.programArguments, c.program) << c.arguments.size();
  }
}

TEST(HostOptions, Values) {
  std::vector<std::string> args = {"--headless",
                                   "--duration",
                                   "2.5",
                                   "--adapter",
                                   "ega",
                                   "--dos-memory",
                                   "100",
                                   "--disk-rate",
                                   "50",
                                   "--drive",
                                   "d=" + testing::TempDir(),
                                   "--snapshot",
                                   "1:a.png,0.5:b.png",
                                   "--frame-log",
                                   "f.log",
                                   "--no-mouse",
                                   "--video-mode",
                                   "10",
                                   "--video-state",
                                   "v.txt",
                                   "--snapshot",
                                   "end:c.png",
                                   "--fm-output",
                                   "dac",
                                   "show.anm"};
  ParsedOptions parsed = parseHostOptions(args);
  // Stops here on an error, since the checks below read options that only a full parse fills.
  ASSERT_EQ(parsed.error, "");
  const HostOptions& o = parsed.options;
  EXPECT_TRUE(o.headless);
  EXPECT_DOUBLE_EQ(o.durationSeconds, 2.5);
  EXPECT_EQ(o.adapter, pc::Adapter::Ega);
  EXPECT_EQ(o.dos.memoryKilobytes, 100u);
  EXPECT_EQ(o.dos.diskKilobytesPerSecond, 50u);
  ASSERT_EQ(o.dos.drives.size(), 1u);
  // The drive was given as "d=", so the letter comes out in upper case.
  EXPECT_EQ(o.dos.drives[0].first, 'D');
  EXPECT_EQ(o.dos.drives[0].second, testing::TempDir());
  // Two from the first --snapshot, split at the comma, and one from the second: a repeated option
  // adds to the list.
  ASSERT_EQ(o.snapshots.size(), 3u);
  // Snapshots keep the order given, not the order of time: "1:a.png" stays ahead of "0.5:b.png",
  // which lies half a second's clocks into the run.
  EXPECT_EQ(o.snapshots[1].time, pc::kClocksPerSecond / 2);
  EXPECT_EQ(o.snapshots[1].file, "b.png");
  EXPECT_EQ(o.snapshots[2].time, pc::kNever);  // at the end of the run
  EXPECT_EQ(o.snapshots[2].file, "c.png");
  EXPECT_EQ(o.videoState, "v.txt");
  EXPECT_EQ(o.programArguments, std::vector<std::string>{"show.anm"});
  EXPECT_EQ(o.frameLog, "f.log");
  EXPECT_FALSE(o.mouse);
  pc::MachineConfig config = machineConfigFor(o);
  // The duration reaches the machine as the time from which Escape is given, in clocks instead of
  // seconds.
  EXPECT_EQ(config.escapeFrom, pc::secondsToClocks(2.5));
  EXPECT_FALSE(config.mousePresent);
  // The mode is read as hexadecimal: "10" is 10h, decimal 16.
  EXPECT_EQ(config.videoMode, 0x10);
  EXPECT_EQ(config.fmOutput, pc::FmOutput::Dac);
  // Without --fm-output the configuration holds Sum, so the Dac above came from the option.
  EXPECT_EQ(machineConfigFor(parseHostOptions({}).options).fmOutput, pc::FmOutput::Sum);
}

TEST(HostOptions, BadValuesAreReported) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // Most messages name the option, then quote the value refused. The last two pairs give
  // --audio-rate once after --wav and once before it, so the rate must be checked against the
  // file's format in either order; "a.MP3" shows that the extension's case does not matter.
  const Case cases[] = {
      {{"--duration"}, "--duration needs a value"},
      {{"--duration", "soon"}, "--duration: 'soon' is not a time in seconds"},
      {{"--duration", "-1"}, "--duration: '-1' is not a time in seconds"},
      {{"--adapter", "hercules"}, "--adapter: 'hercules' is not one of vga, mcga, ega, cga, mda"},
      {{"--keys", "1:Bogus"}, "--keys: unknown key 'Bogus'"},
      {{"--keys", "1"}, "--keys: '1' is not TIME:KEY"},
      {{"--keys", "x:Esc"}, "--keys: 'x' is not a time in seconds"},
      {{"--snapshot", "1:"}, "--snapshot: '1:' is not TIME:FILE"},
      {{"--dos-memory", "2000"}, "--dos-memory: '2000' is not a size in KB from 0 to 960"},
      {{"--disk-rate", "0"}, "--disk-rate: '0' is not a rate in KB per second"},
      {{"--drive", "dd"}, "--drive: expected a drive letter, '=' and a folder (X=DIR), got \"dd\""},
      {{"--video-mode", "12"}, "--video-mode: '12' is not one of 03, 10, 13"},
      {{"--snapshot", "end:"}, "--snapshot: 'end:' is not TIME:FILE"},
      {{"--gain", "loud"}, "--gain: 'loud' is not a level in dB from -60 to 40"},
      {{"--fm-output", "analog"}, "--fm-output: 'analog' is not one of sum, dac"},
      {{"--audio-rate", "999"}, "--audio-rate: '999' is not a rate from 1000 to 384000 Hz"},
      {{"--wav", "a.opus", "--audio-rate", "44100"},
       "--audio-rate: Opus is written at 48000 Hz only"},
      {{"--audio-rate", "49716", "--wav", "a.MP3"},
       "--audio-rate: MP3 holds 32000, 44100 or 48000 Hz"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseHostOptions(c.arguments).error, c.error);
}

TEST(HostOptions, AMistypedOptionIsRefusedWithTheList) {
  ParsedOptions parsed = parseHostOptions(std::vector<std::string>{"--headless", "--duraton", "3"});
  // Built from hostOptionNames in its own order, so an option added there needs no change in this
  // text.
  std::string list = "Host options:";
  for (std::string_view name : hostOptionNames) list += " " + std::string(name);
  EXPECT_EQ(parsed.error, "unknown host option '--duraton'\n" + list +
                              "\nA program argument that begins with -- goes after \"--\".");
  // Even the "3" after the bad name is not handed on as a program argument.
  EXPECT_TRUE(parsed.options.programArguments.empty());
  // Each name in the list is one the parser takes (with a value where it needs one).
  for (std::string_view name : hostOptionNames) {
    // An option that takes a value consumes the "1"; for a switch such as --headless the "1" is
    // already the first program argument.
    std::vector<std::string> arguments = {std::string(name), "1", "x"};
    if (name == "--adapter") arguments[1] = "vga";
    if (name == "--drive") arguments[1] = "d=" + testing::TempDir();
    if (name == "--keys") arguments[1] = "1:Esc";
    if (name == "--snapshot") arguments[1] = "1:a.png";
    if (name == "--video-mode") arguments[1] = "13";
    // Looks only for the refusal of the name; an error about the value "1" does not count here.
    EXPECT_EQ(parseHostOptions(arguments).error.find("unknown host option"), std::string::npos)
        << name;
  }
}

TEST(HostOptions, KeyListGivesTimedInput) {
  std::vector<pc::InputEvent> events;
  // Clicks share the list with keys and are told apart by the event's kind. Times may be
  // fractions, and a key is either a name or a single character.
  ASSERT_EQ(parseKeyList("0.5:Esc,1:Click,2:RightClick,3:BothClick,4:a,4.25:CtrlHome", events), "");
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].time, pc::kClocksPerSecond / 2);
  EXPECT_EQ(events[0].code, pc::key::kEsc);
  EXPECT_EQ(events[1].kind, pc::InputEvent::Kind::LeftClick);
  EXPECT_EQ(events[2].kind, pc::InputEvent::Kind::RightClick);
  EXPECT_EQ(events[3].kind, pc::InputEvent::Kind::BothClick);
  // Only the low byte is compared, which holds the character; the rest of the code is left open.
  EXPECT_EQ(events[4].code & 0xFF, 'a');
  EXPECT_EQ(events[5].code, pc::key::kCtrlHome);
}

}  // namespace
}  // namespace host
