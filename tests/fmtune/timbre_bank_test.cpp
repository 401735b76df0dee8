// The timbre bank: opening (read and write), loading the image, lookups by number and by name,
// and the banks that are refused because they do not hold what their header promises.
#include "fmtune/timbre_bank.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fmtune_fixture.h"
#include "formats/bank_writer.h"
#include "formats/music_writer.h"

namespace fmtune {
namespace {

// Builds small banks with the formats writer, puts them in a temporary folder and checks what
// opening, loading and looking up make of them. Opening and loading are separate steps: a file
// that opens can still be refused by bankLoad, and it has to be closed in either case. A loaded
// image is a 6-byte header followed by 65 bytes for each timbre, 9 for its index entry and 56 for
// its record, and the size limits tested here follow from that sum. The seed given to a timbre
// makes its record recognisable when a lookup returns it.
formats::Timbre timbre(const std::string& name, std::uint16_t seed) {
  formats::Timbre t;
  t.name = name;
  for (std::size_t i = 0; i < t.modulator.size(); ++i) {
    t.modulator[i] = static_cast<std::uint16_t>(seed + i);
    // Doubling the seed keeps the carrier values apart from the modulator's for any seed but 0, so
    // exchanged halves of a record would be noticed.
    t.carrier[i] = static_cast<std::uint16_t>(seed * 2 + i);
  }
  t.modulatorWave = seed;
  t.carrierWave = static_cast<std::uint16_t>(seed + 1);
  return t;
}

formats::BankFile bankOf(std::vector<formats::Timbre> timbres) {
  formats::BankFile file;
  file.timbres = std::move(timbres);
  return file;
}

class TimbreBankTest : public testing::FmtuneTest {
 protected:
  TimbreBankTest() : testing::FmtuneTest(testing::configOn(folder_)) {}

  // Gives back an open, loaded bank that the caller must close. A bank that is refused is closed
  // here and comes back as nullopt; a file that does not open is also recorded as a test failure.
  std::optional<TimbreBank> load(const std::vector<std::uint8_t>& file) {
    folder_.write("bank.bnk", file);
    std::optional<TimbreBank> bank = bankOpen("BANK.BNK");
    if (!bank) {
      ADD_FAILURE() << "the bank does not open";
      return std::nullopt;
    }
    if (bankLoad(*bank) != BankLoad::Loaded) {
      bankClose(*bank);
      return std::nullopt;
    }
    return bank;
  }

  // Static because the constructor passes it to the base class before this class's own members
  // exist.
  inline static testing::TempFolder folder_;
};

TEST_F(TimbreBankTest, NumbersFindTheRecordsInOrder) {
  formats::BankFile file = bankOf({timbre("one", 1), timbre("two", 2), timbre("three", 3)});
  std::optional<TimbreBank> bank = load(formats::serializeBank(file));
  ASSERT_TRUE(bank);
  EXPECT_EQ(bankImage(*bank).size(), 6u + 65u * 3u);
  for (std::uint16_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    std::uint16_t number = n;
    TimbreRecord record{};
    // An empty name makes this a lookup by number; `number` is both the question and the answer.
    ASSERT_TRUE(bankFind("", number, record, *bank));
    EXPECT_EQ(number, n);
    EXPECT_EQ(record, formats::timbreRecord(file.timbres[n]));
  }
  // With three timbres the number 3 is the first one out of range. A failed lookup leaves the
  // number as it was.
  for (std::uint16_t n : {3, 4, 255, 1008}) {
    std::uint16_t number = n;
    TimbreRecord record{};
    EXPECT_FALSE(bankFind("", number, record, *bank)) << n;
    EXPECT_EQ(number, n);
  }
  bankClose(*bank);
}

TEST_F(TimbreBankTest, NamesAreExactAndCaseSensitive) {
  // The repeated "organ" shows that the first match wins, at position 1, and "eightchr" is a name
  // of eight characters, which must match without running on into what follows it.
  formats::BankFile file =
      bankOf({timbre("piano", 1), timbre("organ", 2), timbre("organ", 3), timbre("eightchr", 4)});
  std::optional<TimbreBank> bank = load(formats::serializeBank(file));
  ASSERT_TRUE(bank);
  struct Case {
    const char* name;
    bool found;
    std::uint16_t position;
  };
  const Case cases[] = {{"piano", true, 0},  {"organ", true, 1}, {"eightchr", true, 3},
                        {"Piano", false, 0}, {"pian", false, 0}, {"pianos", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A lookup by name pays no heed to the number passed in; 77 is no position in this bank, so a
    // number that was never set would show.
    std::uint16_t number = 77;
    TimbreRecord record{};
    EXPECT_EQ(bankFind(c.name, number, record, *bank), c.found);
    if (c.found) {
      EXPECT_EQ(number, c.position);
      EXPECT_EQ(record, formats::timbreRecord(file.timbres[c.position]));
    }
  }
  bankClose(*bank);
}

TEST_F(TimbreBankTest, RecordsAreWhereTheOffsetWordPutsThem) {
  // The same two records, once right after the index and once 40 bytes earlier, over the names'
  // own bytes (the image is 6 + 65 N bytes either way, so 40 spare bytes are left at its end).
  formats::BankFile plain = bankOf({timbre("a", 10), timbre("b", 20)});
  formats::BankFile early = plain;
  // The index ends at 6 + 18 = 24, so this puts record 0 at 14 and record 1 at 14 + 56 = 70,
  // inside the image but not where the index size alone would suggest.
  early.recordOffset = 6 + 9 * 2 - 10;
  for (const formats::BankFile* file : {&plain, &early}) {
    std::vector<std::uint8_t> bytes = formats::serializeBank(*file);
    // Both files are brought to the 136 bytes that a count of two calls for, so that neither is
    // refused as short.
    bytes.resize(6 + 65 * 2, 0xEE);
    std::optional<TimbreBank> bank = load(bytes);
    ASSERT_TRUE(bank);
    std::uint16_t number = 1;
    TimbreRecord record{};
    ASSERT_TRUE(bankFind("", number, record, *bank));
    EXPECT_EQ(record, formats::timbreRecord(file->timbres[1]));
    bankClose(*bank);
  }
}

TEST_F(TimbreBankTest, AnEmptyBankLoadsAndFindsNothing) {
  // The header alone is a complete bank when its count is 0.
  std::optional<TimbreBank> bank = load(formats::serializeBank({}));
  ASSERT_TRUE(bank);
  EXPECT_EQ(bankImage(*bank).size(), 6u);
  std::uint16_t number = 0;
  TimbreRecord record{};
  EXPECT_FALSE(bankFind("", number, record, *bank));
  bankClose(*bank);
}

TEST_F(TimbreBankTest, FilesThatAreNoWholeBankAreRefusedWithWhatTheyAre) {
  formats::BankFile three = bankOf({timbre("a", 1), timbre("b", 2), timbre("c", 3)});
  std::vector<std::uint8_t> good = formats::serializeBank(three);
  formats::MusicFile song;
  song.events = {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFC};
  std::vector<std::uint8_t> music = formats::serializeMusic(song);
  std::vector<std::uint8_t> musicWithCount = music;
  musicWithCount[2] = 5;  // bytes the player does not read, as a count of five timbres
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    BankLoad answer;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte short", {good.begin(), good.end() - 1}, BankLoad::Short});
  // The header still counts three timbres, so the 195 bytes after it are missed and the file is
  // short. With five bytes there is no whole header to count from, and the answer is Foreign.
  cases.push_back({"header only", {good.begin(), good.begin() + 6}, BankLoad::Short});
  cases.push_back({"shorter than the header", {good.begin(), good.begin() + 5}, BankLoad::Foreign});
  cases.push_back({"an empty file", {}, BankLoad::Empty});
  formats::BankFile late = three;
  // Three records from offset 34 end at 34 + 168 = 202, and the image has 201 bytes.
  late.recordOffset = 6 + 27 + 1;  // the last record would end one byte past the image
  cases.push_back({"records past the image", formats::serializeBank(late), BankLoad::Foreign});
  formats::BankFile many = three;
  many.count = 1009;  // 6 + 65 x 1009 does not fit in 16 bits
  std::vector<std::uint8_t> manyBytes = formats::serializeBank(many);
  // Filled up to the full 65591 bytes, so that the count is what gets the file refused and not a
  // lack of data.
  manyBytes.resize(6 + 65 * 1009, 0);
  cases.push_back({"1009 timbres", manyBytes, BankLoad::Foreign});
  formats::BankFile offsetFar = three;
  // The records would end at 65520 + 168 = 65688. In 16 bits that wraps to 152, which would seem
  // to lie inside the image, so the end has to be worked out in a wider type.
  offsetFar.recordOffset = 0xFFF0;
  cases.push_back({"offset near 64 KB", formats::serializeBank(offsetFar), BankLoad::Foreign});
  // A music file is no bank of no timbres, whatever its first bytes count.
  cases.push_back({"a music file", music, BankLoad::MusicFile});
  cases.push_back({"a music file counting timbres", musicWithCount, BankLoad::MusicFile});
  cases.push_back({"a bank of no timbres", formats::serializeBank({}), BankLoad::Loaded});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("bank.bnk", c.bytes);
    std::optional<TimbreBank> bank = bankOpen("BANK.BNK");
    ASSERT_TRUE(bank);
    EXPECT_EQ(bankLoad(*bank), c.answer);
    // The flag has to agree with the answer, so a refused bank is never marked as loaded.
    EXPECT_EQ(bank->loaded, c.answer == BankLoad::Loaded);
    bankClose(*bank);
  }
  // The largest count there is still loads.
  formats::BankFile most = three;
  // 6 + 65 x 1008 is 65526, which still fits in 16 bits; one more timbre would not.
  most.count = 1008;
  std::vector<std::uint8_t> mostBytes = formats::serializeBank(most);
  mostBytes.resize(6 + 65 * 1008, 0);
  // The offset word is stored low byte first. From 33, the 1008 records end at 33 + 56448 = 56481,
  // well inside the image.
  mostBytes[4] = 6 + 9 * 3;  // keep the offset word small: records right after three names
  mostBytes[5] = 0;
  std::optional<TimbreBank> bank = load(mostBytes);
  ASSERT_TRUE(bank);
  // The highest valid number, one below the count.
  std::uint16_t number = 1007;
  TimbreRecord record{};
  EXPECT_TRUE(bankFind("", number, record, *bank));
  bankClose(*bank);
}

TEST_F(TimbreBankTest, AReadOnlyBankOpensAndAMissingOneDoesNot) {
  folder_.write("ro.bnk", formats::serializeBank({}));
  ::chmod((folder_.path() / "ro.bnk").c_str(), 0444);
  auto bank = bankOpen("RO.BNK");
  ASSERT_TRUE(bank.has_value());
  bankClose(*bank);
  EXPECT_FALSE(bankOpen("MISSING.BNK").has_value());
}

// Gives the machine 1 KB of DOS memory, so that a bank of ordinary size is enough to make the
// allocation fail. config() and the folder are static because the base class is built from them
// first.
class TimbreBankMemoryTest : public testing::FmtuneTest {
 protected:
  static pc::MachineConfig config() {
    pc::MachineConfig c = testing::configOn(folder_);
    c.dos.memoryKilobytes = 1;
    return c;
  }
  TimbreBankMemoryTest() : testing::FmtuneTest(config()) {}
  inline static testing::TempFolder folder_;
};

TEST_F(TimbreBankMemoryTest, NoMemoryForTheImageFailsTheLoad) {
  formats::BankFile file;
  for (int i = 0; i < 20; ++i) file.timbres.push_back(timbre("t", static_cast<std::uint16_t>(i)));
  folder_.write("bank.bnk", formats::serializeBank(file));  // 1306 bytes, over 1 KB
  std::optional<TimbreBank> bank = bankOpen("BANK.BNK");
  ASSERT_TRUE(bank);
  EXPECT_EQ(bankLoad(*bank), BankLoad::NoMemory);
  EXPECT_FALSE(bank->loaded);
  // A load that failed for want of memory still leaves the file open, so the bank is closed before
  // the same name is written again.
  bankClose(*bank);
  file.timbres.resize(10);  // 656 bytes fit
  folder_.write("bank.bnk", formats::serializeBank(file));
  bank = bankOpen("BANK.BNK");
  ASSERT_TRUE(bank);
  // The smaller image loads on the same machine, so the failed attempt has not used up the memory.
  EXPECT_EQ(bankLoad(*bank), BankLoad::Loaded);
  bankClose(*bank);
}

}  // namespace
}  // namespace fmtune
