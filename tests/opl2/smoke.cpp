/*
 * Checks that generating eight samples moves a new chip's index to 8.
 */
#include <gtest/gtest.h>
#include "pc/opl2.h"
TEST(Smoke, Builds) { pc::Opl2 chip; std::int16_t s[8]; chip.generate(s); EXPECT_EQ(chip.sampleIndex(), 8); }
