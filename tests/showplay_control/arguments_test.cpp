// Option words, numbers, and the command line with its per-file settings.
#include "showplay/control/arguments.h"

#include <vector>

#include "showplay/control/play_list.h"
#include "tests/showplay_control/fixture.h"

namespace showplay {
namespace {

using testing_support::ShowTest;

// Id 0 means that the word is no option. A word must be a full name with at most one dash before
// it, so --s, -sx and the cut-off defaul give 0, as do file names and numbers.
TEST(MatchOption, WordsMatchNamesWithOrWithoutOneDashIgnoringCase) {
  struct Case {
    const char* word;
    std::uint16_t id;
  };
  const Case cases[] = {
      {"s", 1},         {"-S", 1},          {"S", 1},      {"--s", 0},     {"-sx", 0},
      {"repeat", 1},    {"-REPEAT", 1},     {"l", 2},      {"-loop", 2},   {"r", 3},
      {"rate", 3},      {"t", 4},           {"Time", 4},   {"w", 5},       {"wait", 5},
      {"p", 10},        {"preload", 10},    {"dt", 6},     {"-DT", 6},     {"defaulttime", 6},
      {"dr", 7},        {"defaultrate", 7}, {"co", 8},     {"nocycle", 8}, {"nb", 9},
      {"-noBlank", 9},  {"d", 0},           {"defaul", 0}, {"", 0},        {"-", 0},
      {"intro.anm", 0}, {"5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(matchOption(c.word, optionTable()), c.id) << c.word;
}

TEST(MatchOption, EveryNameDiffersFromEveryOther) {
  std::vector<std::string> names;
  for (const OptionSpec& row : optionTable()) {
    if (row.optionId == 0) break;
    names.push_back(row.longName);
    ASSERT_NE(row.shortName, nullptr);
    names.push_back(row.shortName);
    // Each name, as a word, finds its own row.
    EXPECT_EQ(matchOption(row.longName, optionTable()), row.optionId) << row.longName;
    EXPECT_EQ(matchOption(row.shortName, optionTable()), row.optionId) << row.shortName;
  }
  // Ten options with two names each. The count also catches a table whose closing row, the one
  // with id 0, comes too soon.
  EXPECT_EQ(names.size(), 20u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]);
  }
}

TEST(IsNumber, DigitsModulo65536AsSigned16Bit) {
  struct Case {
    const char* text;
    bool number;
    std::int16_t value;
  };
  // The value keeps the low 16 bits: 70000 - 65536 = 4464, and 32768 becomes -32768. An empty word
  // counts as the number 0, while a sign, a space or a point makes the word no number.
  const Case cases[] = {
      {"0", true, 0},          {"5", true, 5},      {"007", true, 7},   {"32767", true, 32767},
      {"32768", true, -32768}, {"65535", true, -1}, {"65536", true, 0}, {"70000", true, 4464},
      {"", true, 0},           {"-1", false, 0},    {"+1", false, 0},   {"1a", false, 0},
      {" 1", false, 0},        {"1.5", false, 0},
  };
  for (const Case& c : cases) {
    // 99 is no expected value in the table, so a row with a number passes only if isNumber stored
    // its result. For the other rows the value is not checked.
    std::int16_t value = 99;
    EXPECT_EQ(isNumber(c.text, value), c.number) << c.text;
    if (c.number) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

class CommandLineTest : public ShowTest {
 protected:
  // Runs under capture, so that an error that ends the program comes back as a status and its
  // text.
  Output read(std::vector<std::string> words) {
    return capture([&] { readArguments(words); });
  }
  static std::vector<const PlayEntry*> entries() {
    std::vector<const PlayEntry*> found;
    // listEnd() is the entry that closes the list: it is recognised by its address and left out.
    // The pointers found are to the list's own entries, not to copies.
    for (PlayEntry* e = listHead(); e != &listEnd(); e = e->next) found.push_back(e);
    return found;
  }
};

TEST_F(CommandLineTest, OptionsSetTheNextFileAndAreResetAfterIt) {
  boot();
  auto output =
      read({"-t",    "5", "title.lbm", "-l", "2",  "intro.anm", "-p", "-r",    "12",    "a",
            "b.pcx", "p", "co",        "c",  "nb", "d",         "-t", "70000", "e.lbm", "5"});
  ASSERT_EQ(output.status, testing_support::kReturned) << output.out << output.err;
  auto list = entries();
  ASSERT_EQ(list.size(), 8u);
  struct Want {
    const char* baseName;
    std::int16_t loops, rate, time;
    std::uint8_t flags;
  };
  // b.pcx has no options and takes over none of a's: rate 0, time 1, flags 5. The 13 of a is 5
  // plus 8 for -p. The time 70000 wraps to 4464, and the last 5 is a file name, since no option
  // before it still waits for a number.
  const Want want[] = {
      {"title", 0, 0, 5, 5}, {"intro", 2, 0, 0, 5}, {"a", 1, 12, 0, 13},  {"b", 0, 0, 1, 5},
      {"c", 1, 0, 0, 0},     {"d", 1, 0, 0, 0},     {"e", 0, 0, 4464, 5}, {"5", 1, 0, 0, 5},
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_STREQ(list[i]->baseName, want[i].baseName) << i;
    EXPECT_EQ(list[i]->loops, want[i].loops) << i;
    EXPECT_EQ(list[i]->rate, want[i].rate) << i;
    EXPECT_EQ(list[i]->displayTime, want[i].time) << i;
    EXPECT_EQ(list[i]->flags, want[i].flags) << i;
  }
}

TEST_F(CommandLineTest, GlobalSettingsAndTheWaitOption) {
  struct Case {
    std::vector<std::string> words;
    std::int16_t showRepeats, defaultTime, defaultRate;
    std::uint8_t endFlags, lastFlags;
    std::size_t count;
  };
  // Without a number s gives -1, and the x.anm after it is still taken as a file. The last entry's
  // flags are 5 in the rows without w; in the row with it they are 7, which is 5 plus 2.
  const std::vector<Case> cases = {
      {{"a", "s"}, -1, 1, 0, 0, 5, 1},
      {{"s", "3", "a"}, 3, 1, 0, 0, 5, 1},
      {{"s", "x.anm"}, -1, 1, 0, 0, 5, 1},
      {{"w", "a", "b", "-w"}, 1, 1, 0, 2, 7, 2},
      {{"dt", "0", "dr", "9", "a"}, 1, 0, 9, 0, 5, 1},
      {{"-l", "x.anm"}, 1, 1, 0, 0, 5, 1},
  };
  // Boots for each case, as the counts and settings compared are exact and must not carry over
  // from the case before.
  for (const Case& c : cases) {
    boot();
    auto output = read(c.words);
    ASSERT_EQ(output.status, testing_support::kReturned) << c.words[0];
    EXPECT_EQ(playList().showRepeats, c.showRepeats) << c.words[0];
    EXPECT_EQ(playList().defaultDisplayTime, c.defaultTime) << c.words[0];
    EXPECT_EQ(playList().defaultRate, c.defaultRate) << c.words[0];
    EXPECT_EQ(listEnd().flags, c.endFlags) << c.words[0];
    EXPECT_EQ(listTail()->flags, c.lastFlags) << c.words[0];
    EXPECT_EQ(entries().size(), c.count) << c.words[0];
  }
  boot();
  read({"l", "x.anm"});
  EXPECT_EQ(listTail()->loops, -1) << "l before a file name loops it without end";
}

TEST_F(CommandLineTest, ErrorsEndWithTheirMessageOnStandardError) {
  struct Case {
    std::vector<std::string> words;
    const char* err;
  };
  // A missing number and a word that is no number give the same message; -5 is of the second kind
  // because of its sign. In the last row s takes the 3 and w is an option too, which leaves no
  // file to play.
  const std::vector<Case> cases = {
      {{"a", "r", "x.anm"}, "*** Error: the rate option needs a number of frames per second\n"},
      {{"a", "dr"}, "*** Error: the rate option needs a number of frames per second\n"},
      {{"t", "-5", "a"}, "*** Error: the time option needs a number of seconds\n"},
      {{"a", "dt"}, "*** Error: the time option needs a number of seconds\n"},
      {{"a", "l"}, "*** Error: the loop option needs a file name after it\n"},
      {{"s", "3", "w"}, "*** Error: no file name for the options\n"},
  };
  for (const Case& c : cases) {
    boot();
    auto output = read(c.words);
    EXPECT_EQ(output.status, 1) << c.err;
    EXPECT_EQ(output.err, c.err);
    EXPECT_EQ(output.out, "") << c.err;
  }
}

}  // namespace
}  // namespace showplay
