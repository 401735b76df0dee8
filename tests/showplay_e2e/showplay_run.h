#pragma once
// The end-to-end tests' showplay: the built program run headless in C:\SHOW of a fresh folder
// that is drive C:.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/headless_run.h"

namespace kit_testing {

class ShowplayRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binaryDir = std::getenv("KIT_BINARY_DIR");
    ASSERT_NE(binaryDir, nullptr) << "KIT_BINARY_DIR is set by the test runner";
    binary_ = builtProgram("showplay/showplay");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("showplay_" + std::to_string(::getpid()) + "_" +
                                         test->test_suite_name() + "_" + test->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "show");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file below drive C:, with its folders.
  void writeFile(const std::string& relative, const std::string& contents) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  // A file in C:\SHOW.
  void writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    writeFile("show/" + name, std::string(bytes.begin(), bytes.end()));
  }

  using Result = RunResult;
  // Runs showplay headless in C:\SHOW after the host options given.
  Result run(const std::vector<std::string>& hostOptions,
             const std::vector<std::string>& arguments) {
    return runHeadless(binary_, root_ / "show", hostOptions, arguments, root_);
  }

  fs::path binary_;
  fs::path root_;
};

}  // namespace kit_testing
