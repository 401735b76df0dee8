// The DAC's level of a sum, at the edges of each exponent, worked out by hand from the word: the
// ten bits below the sum's leading sign bits are kept, the rest become 0. (The die's serial
// output against ours, sample for sample, is in opl2_die.)
#include <gtest/gtest.h>

#include "pc/opl2_dac.h"

namespace {

TEST(Opl2Dac, KeepsTenBitsBelowTheSign) {
  struct Case {
    std::int16_t sum;
    std::int16_t level;
  };
  const Case kCases[] = {
      {0, 0},         {1, 1},         {-1, -1},         {511, 511},     {-512, -512},
      {512, 512},     {513, 512},     {-513, -514},     {1023, 1022},   {1024, 1024},
      {1027, 1024},   {-1025, -1028}, {4084, 4080},     {-4085, -4088}, {16383, 16352},
      {16384, 16384}, {16447, 16384}, {-16385, -16448}, {32767, 32704}, {-32768, -32768},
  };
  for (const Case& c : kCases) EXPECT_EQ(pc::opl2DacLevel(c.sum), c.level) << c.sum;
}

TEST(Opl2Dac, OutputByName) {
  EXPECT_EQ(pc::fmOutputNamed("sum"), pc::FmOutput::Sum);
  EXPECT_EQ(pc::fmOutputNamed("dac"), pc::FmOutput::Dac);
  EXPECT_FALSE(pc::fmOutputNamed("DAC").has_value());
  EXPECT_FALSE(pc::fmOutputNamed("").has_value());
}

}  // namespace
