#pragma once
// A virtual PC for the show's tests: drive C: is a fresh host folder, the current directory is
// C:\SHOW, and every module of the show starts from its start state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/machine.h"
#include "showplay/control/show.h"

namespace showplay::testing_support {

inline constexpr int kReturned = -1000;  // the code ran to its end without terminate()

class ShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("showplay_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "show");
    show_.emplace();
  }
  void TearDown() override {
    show_.reset();
    scope_.reset();
    machine_.reset();
    std::filesystem::remove_all(root_);
  }

  // Starts the machine; call after the files are in place if the test needs none later.
  pc::Machine& boot(pc::MachineConfig config = {}) {
    config.dos.drives.insert(config.dos.drives.begin(), {'C', root_.string()});
    config.dos.workingFolder = root_ / "show";
    scope_.reset();
    machine_ = std::make_unique<pc::Machine>(std::move(config));
    scope_.emplace(*machine_);
    // A new run of the show on the new machine.
    show_.reset();
    show_.emplace();
    return *machine_;
  }

  void writeFile(const std::string& relative, const std::string& contents) {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  void makeFolder(const std::string& relative) {
    std::filesystem::create_directories(root_ / relative);
  }

  // Runs code that may end the program; its exit status, or kReturned.
  static int exitStatusOf(const std::function<void()>& code) {
    try {
      code();
    } catch (const pc::ProgramExit& exit) {
      return exit.code;
    }
    return kReturned;
  }

  struct Output {
    int status;
    std::string out;
    std::string err;
  };
  static Output capture(const std::function<void()>& code) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = exitStatusOf(code);
    std::fflush(stdout);
    std::fflush(stderr);
    Output output{status, ::testing::internal::GetCapturedStdout(),
                  ::testing::internal::GetCapturedStderr()};
    return output;
  }

  std::filesystem::path root_;
  std::unique_ptr<pc::Machine> machine_;
  std::optional<pc::MachineScope> scope_;
  std::optional<Show> show_;
};

}  // namespace showplay::testing_support
