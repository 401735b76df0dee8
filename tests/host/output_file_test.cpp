// The one way recordings reach their files: written beside and renamed, in place for devices,
// every fault reported with the file's name.
#include "host/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/stop_signals.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Runs OutputFile against real files, links, devices and FIFOs in a folder made anew for each
// test. A destination is opened, written and then committed; without a successful commit a regular
// file keeps its old contents, and error() gives the destination and the reason. The tests look at
// the folder from outside, through contents() and entries(), because the hidden file beside the
// destination matters as much as the result.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("kit-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process may have had the same id; its leftovers would upset the exact lists that
    // entries() is compared with.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string contents(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
  }
  // Names in the folder, hidden ones too.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no set order.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(OutputFileTest, ARegularFileIsWrittenBesideAndAppearsWholeAtCommit) {
  put("log.txt", "old\n");
  OutputFile out;
  ASSERT_TRUE(out.open(path("log.txt")));
  EXPECT_FALSE(out.inPlace());
  EXPECT_TRUE(out.print("frame=%d\n", 1));
  EXPECT_TRUE(out.write(std::string(100000, 'x')));  // past the buffer
  EXPECT_EQ(contents("log.txt"), "old\n") << "the old file stands until the new one is whole";
  EXPECT_EQ(entries().size(), 2u) << "one hidden file beside it";
  EXPECT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(contents("log.txt"), "frame=1\n" + std::string(100000, 'x'));
  EXPECT_EQ(entries(), std::vector<std::string>{"log.txt"});
}

TEST_F(OutputFileTest, AFileNotCommittedLeavesNothingAndTheOldFileStands) {
  put("kept.txt", "old\n");
  {
    OutputFile out;
    ASSERT_TRUE(out.open(path("kept.txt")));
    // The block ends without a commit, so the destructor has to discard the hidden file.
    out.write(std::string_view("half"));
  }
  {
    OutputFile out;
    ASSERT_TRUE(out.open(path("new.txt")));
    out.write(std::string_view("half"));
    // A fault found by the caller counts like a failed write: commit refuses, and the caller's
    // words become the reason.
    out.fail("the encoder gave up");
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.error(), "cannot write " + path("new.txt") + ": the encoder gave up");
  }
  EXPECT_EQ(contents("kept.txt"), "old\n");
  // Checked after both blocks, once the destructors have run: neither new.txt nor a hidden file is
  // left.
  EXPECT_EQ(entries(), std::vector<std::string>{"kept.txt"});
}

TEST_F(OutputFileTest, ALinkedFileIsReplacedAndTheLinkStays) {
  put("real.txt", "old\n");
  fs::create_symlink(dir_ / "real.txt", dir_ / "link.txt");
  ::chmod(path("real.txt").c_str(), 0640);
  OutputFile out;
  // Opened by the link's name. A rename onto that name would put a regular file where the link
  // was, so the new file has to replace the link's target.
  ASSERT_TRUE(out.open(path("link.txt")));
  out.write(std::string_view("new\n"));
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(contents("real.txt"), "new\n");
  // The renamed file is a new one with a mode of its own, so the old 0640 has to be carried over
  // to it.
  EXPECT_EQ(fs::status(dir_ / "real.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(OutputFileTest, DestinationsThatCannotBeWrittenAreFoundAtOpenWithTheReason) {
  // A rename needs rights on the folder only and would replace this file in spite of its mode, so
  // open has to test the file's own permission.
  put("readonly.txt", "mine\n");
  ::chmod(path("readonly.txt").c_str(), 0444);
  fs::create_directories(dir_ / "folder");
  struct Case {
    std::string name;
    std::string reason;
  };
  std::vector<Case> cases = {
      {path("missing/out.gif"), "No such file or directory"},
      {path("folder"), "Is a directory"},
  };
  // The owner of every file (root) may write a read-only one all the same.
  if (::geteuid() != 0) cases.push_back({path("readonly.txt"), "Permission denied"});
  for (const Case& c : cases) {
    OutputFile out;
    EXPECT_FALSE(out.open(c.name)) << c.name;
    EXPECT_EQ(out.error(), "cannot write " + c.name + ": " + c.reason);
  }
  EXPECT_EQ(contents("readonly.txt"), "mine\n");
}

TEST_F(OutputFileTest, DevicesAreWrittenInPlaceAndAFullDeviceFailsWithItsReason) {
  {
    OutputFile out;
    ASSERT_TRUE(out.open("/dev/null"));
    EXPECT_TRUE(out.inPlace());
    out.write(std::string(200000, 'x'));
    EXPECT_TRUE(out.commit()) << out.error();
  }
  // The commit must neither rename over a device nor remove it, which root would be able to do.
  EXPECT_TRUE(fs::exists("/dev/null"));
  OutputFile full;
  ASSERT_TRUE(full.open("/dev/full"));
  // So short a line may stay in the buffer, so the failure is looked for at commit, when it must
  // go out.
  full.write(std::string_view("a line\n"));
  EXPECT_FALSE(full.commit());
  EXPECT_EQ(full.error(), "cannot write /dev/full: No space left on device");
  EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(OutputFileTest, AFifoIsWrittenInPlaceAndAClosedReaderIsAFailure) {
  ignoreBrokenPipes();  // as every program of the kit does: a closed stream is a failed write
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  OutputFile out;
  // Opening a FIFO for writing waits for its reader: open the reader first, without blocking.
  int readEnd = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readEnd, 0);
  ASSERT_TRUE(out.open(path("pipe")));
  EXPECT_TRUE(out.inPlace());
  EXPECT_FALSE(out.seekable());
  out.write(std::string_view("through\n"));
  EXPECT_TRUE(out.seek(0, SEEK_SET) < 0) << "a FIFO cannot seek, and that alone is no failure";
  EXPECT_FALSE(out.failed());
  ::close(readEnd);  // before the buffered line went out: the stream is closed
  // The first line is still buffered too; with no reader left, writing them out gives the broken
  // pipe that commit reports.
  out.write(std::string_view("lost\n"));
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(out.error(), "cannot write " + path("pipe") + ": Broken pipe");
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
}

TEST_F(OutputFileTest, HiddenFilesOfItsNameLeftByAGoneProcessAreRemoved) {
  pid_t gone = ::fork();
  // The child leaves by _exit, so it neither runs the test program's exit handlers nor flushes its
  // buffers a second time. Once waited for, its id belongs to no process; before that it would
  // still count as one.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  // The parent's id stands for a process that is running and is not this one.
  const std::string alive = std::to_string(::getppid());
  // Each of these misses one condition for removal: a process that is gone, this destination's
  // name, the number after the dash, or the leading dot.
  const std::vector<std::string> stay = {
      ".log.txt." + alive + "-0.part",  // its process may still finish it
      ".other.txt." + dead + "-0.part", ".log.txt." + dead + ".part",
      "log.txt." + dead + "-1.part"};
  for (const std::string& name : stay) put(name, "x");
  // This one and the next meet every condition; the number may have more than one digit.
  put(".log.txt." + dead + "-0.part", "x");
  put(".log.txt." + dead + "-12.part", "x");

  OutputFile out;
  ASSERT_TRUE(out.open(path("log.txt")));
  out.write(std::string_view("new\n"));
  ASSERT_TRUE(out.commit());
  std::vector<std::string> expected = stay;
  expected.push_back("log.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected);
}

TEST_F(OutputFileTest, AFifoWithoutAReaderIsRefusedAtOnceAndAFullOneWaitsUntilAbandoned) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  OutputFile refused;
  EXPECT_FALSE(refused.open(path("pipe")));
  EXPECT_EQ(refused.error(), "cannot write " + path("pipe") + ": no process reads the FIFO");

  // A reader that takes nothing, and a FIFO full before the file opens.
  int held = ::open(path("pipe").c_str(), O_RDWR | O_NONBLOCK);
  // Opened for both reading and writing, this end counts as the FIFO's reader, so the open below
  // is not refused.
  ASSERT_GE(held, 0);
  const std::string block(4096, 'x');
  // Fills the FIFO until a write would block; O_NONBLOCK turns that into -1, which ends the loop.
  while (::write(held, block.data(), block.size()) > 0) {
  }
  std::atomic<bool> abandon{false};
  abandonWaitsWhen(&abandon);
  OutputFile out;
  // A full FIFO still opens, as it has a reader; only the writing has to wait.
  ASSERT_TRUE(out.open(path("pipe")));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    abandon = true;
  });
  out.write(std::string_view("waits\n"));
  // Waits for room that never comes, until the stopper sets the flag about 100 ms later.
  EXPECT_FALSE(out.commit());
  stopper.join();
  // The flag is a local of this test, so the pointer to it is taken back before it goes out of
  // scope.
  abandonWaitsWhen(nullptr);
  EXPECT_EQ(out.error(),
            "cannot write " + path("pipe") + ": its reader stopped taking what is written");
  ::close(held);
}

}  // namespace
}  // namespace host
