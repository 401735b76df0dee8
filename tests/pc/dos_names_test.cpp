// DOS names of host folder entries.
#include "pc/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/pc/dos_fixture.h"

namespace pc {
namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

TEST(DosNames, EveryHostNameGetsOneDosName) {
  struct Case {
    std::vector<std::string> hostNames;  // sorted
    std::string expected;
  };
  const Case cases[] = {
      {{"README", "Makefile", "one.pcx", "pics"}, "README MAKEFILE ONE.PCX PICS"},
      {{"verylongname.anm"}, "VERYLONG.ANM"},
      {{"verylongname.anm", "verylongnames.anm"}, "VERYLONG.ANM VERYLO~1.ANM"},
      // A valid name keeps its name even when an alias sorted before it wanted the same.
      {{"VERYLONGNAME.ANM", "verylong.anm"}, "VERYLO~1.ANM VERYLONG.ANM"},
      // Names that differ only in case: the first in sorted order keeps the plain name.
      {{"ONE.PCX", "One.pcx", "one.pcx"}, "ONE.PCX ONE~1.PCX ONE~2.PCX"},
      {{"a.b.c", "archive.tar.gz", "my file.text", "a+b[1].txt", "x.jpeg", "one."},
       "AB.C ARCHIVET.GZ MYFILE.TEX A_B_1_.TXT X.JPE ONE"},
      {{"caf\xC3\xA9.txt"}, "CAF__.TXT"},
      {{"  .txt"}, "_.TXT"},
      // An alias that is itself taken by a valid name moves on to the next number.
      {{"VERYLONG.ANM", "VERYLO~1.ANM", "verylongname.anm"},
       "VERYLONG.ANM VERYLO~1.ANM VERYLO~2.ANM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined(assignDosNames(c.hostNames)), c.expected) << joined(c.hostNames);
  }
}

TEST(DosNames, TenthClashTakesAShorterStem) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 11; ++i) hosts.push_back("longername" + std::to_string(100 + i) + ".anm");
  std::vector<std::string> names = assignDosNames(hosts);
  EXPECT_EQ(names[0], "LONGERNA.ANM");
  EXPECT_EQ(names[1], "LONGER~1.ANM");
  EXPECT_EQ(names[9], "LONGER~9.ANM");
  EXPECT_EQ(names[10], "LONGE~10.ANM");
}

TEST(DosNames, AThousandClashesAreNumberedInHostOrderPastTheNamesTaken) {
  // Names that all cut to LONGPICT.PCX, and two valid 8.3 names that take two of its forms.
  std::vector<std::string> hosts = {"LONGP~50.PCX", "LONGPI~3.PCX"};
  for (int i = 0; i < 1000; ++i)
    hosts.push_back("long picture " + std::to_string(1000 + i) + ".pcx");
  std::sort(hosts.begin(), hosts.end());
  std::vector<std::string> names = assignDosNames(hosts);
  std::size_t clash = 0;
  int n = 0;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (isShortName(hosts[i])) {
      EXPECT_EQ(names[i], hosts[i]);
      continue;
    }
    // The next form not taken: the cut itself, then ~1, ~2, ... with the stem shortened to fit.
    std::string expected;
    do {
      std::string tail = n == 0 ? "" : "~" + std::to_string(n);
      expected = std::string("LONGPICT").substr(0, 8 - tail.size()) + tail + ".PCX";
      ++n;
    } while (expected == "LONGPI~3.PCX" || expected == "LONGP~50.PCX");
    EXPECT_EQ(names[i], expected) << hosts[i];
    ++clash;
  }
  EXPECT_EQ(clash, 1000u);
  EXPECT_EQ(names.back(), "LON~1001.PCX") << "the cut, then ~1 to ~1001 less the two taken";
}

TEST(DosNames, ListingHidesDotNamesAndIsSorted) {
  testing::TempFolder root;
  for (const char* name : {"zeta.txt", ".hidden", ".config", "Alpha.txt", "alpha.txt"})
    root.file(name);
  root.folder("mid");
  std::string listing;
  for (const DosEntry& e : listDosEntries(root.path()))
    listing += e.hostName + "=" + e.dosName + " ";
  EXPECT_EQ(listing, "Alpha.txt=ALPHA.TXT alpha.txt=ALPHA~1.TXT mid=MID zeta.txt=ZETA.TXT ");
}

}  // namespace
}  // namespace pc
