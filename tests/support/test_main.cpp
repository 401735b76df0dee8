// The test programs' main. The end-to-end suites find the built programs through KIT_BINARY_DIR;
// a test program run by hand, outside ctest, gets the build folder it was built in, so that
// `build/tests/pc/pc_tests --gtest_filter=...` works as well as ctest does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  ::setenv("KIT_BINARY_DIR", KIT_BINARY_DIR, 0);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
