// anmdump, run as a program on files the writer makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/anim_writer.h"
#include "host/image.h"

namespace {

namespace fs = std::filesystem;

// `status` is the exit code, or -1 when the program could not be started or did not exit normally;
// `out` holds both output streams.
struct Result {
  int status;
  std::string out;
};

// The folder name joins the process id and the test's name, so tests run in parallel do not touch
// each other's files.
class Anmdump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("anmdump_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary: it closes at the end of this statement, so the bytes are on file
    // before the path is handed to a program.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return dir_ / name;
  }

  Result run(const std::string& arguments) {
    const char* binary = std::getenv("KIT_BINARY_DIR");
    // The arguments go to the shell unquoted, so the caller's spaces separate them. Standard error
    // is folded into the pipe, which lets the tests match messages and listing in one string.
    std::string command =
        std::string(binary ? binary : ".") + "/tools/anmdump/anmdump " + arguments + " 2>&1";
    Result result{-1, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> chunk{};
    // Reads until the pipe is at its end before pclose waits for the exit status; a program with
    // much to print would otherwise block on a full pipe or lose its output.
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
      result.out.append(chunk.data(), n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  fs::path dir_;
};

// Frame i has the 320 bytes from offset i * 320 set to i + 1: in frame 2, offsets 640 to 959 hold
// 3. No two frames are alike, so their checksums reveal the order. `count` must not exceed the
// rows in a frame.
std::vector<formats::Frame> frames(int count) {
  std::vector<formats::Frame> list(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::fill_n(list[static_cast<std::size_t>(i)].begin() + i * 320, 320,
                static_cast<std::uint8_t>(i + 1));
  }
  return list;
}

// Taken from the source pixels, so a match shows that writing and unpacking gave the frame back
// unchanged.
std::uint32_t crcOf(const formats::Frame& frame) {
  return host::crc32Of(frame);
}

// The figures follow from the content: 5 frames and the wrap delta make 6 records, and at 2
// records a page they need 3 large pages.
TEST_F(Anmdump, DescribesTheFileAndListsTheFramesOfEachPass) {
  formats::AnimContent anim;
  anim.frames = frames(5);
  anim.rate = 20;
  anim.wrap = true;
  anim.limits.maxRecords = 2;
  // Expected back in the listing as range 3, colours 16-31, running in reverse.
  anim.cycles[3] = {0, 16384, 2, 16, 31};
  fs::path file = write("verylongname.anm", formats::buildAnim(anim));
  Result r = run("--crc --passes 2 " + file.string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("file: verylongname.anm ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rate: 20 frames per second\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frames: 6 in all, 5 a pass; wrap delta: valid\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("large pages: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  range 3: colours 16-31, rate 16384 (18.21 steps a second), reverse\n"),
            std::string::npos)
      << r.out;
  // Two passes: frames 0..4, then the wrap delta back to frame 0, then 1..4.
  std::string expected;
  const int order[] = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4};
  for (int i = 0; i < 10; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%d %08x\n", i,
                  crcOf(anim.frames[static_cast<std::size_t>(order[i])]));
    expected += line;
  }
  // Searched for as one block, so the lines must be adjacent and in order, not merely present.
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST_F(Anmdump, WritesEachFrameAsPngThroughThePalette) {
  formats::AnimContent anim;
  anim.frames = frames(2);
  formats::setColour(anim.palette, 2, 255, 0, 0);
  fs::path file = write("two.anm", formats::buildAnim(anim));
  Result r = run("--png " + (dir_ / "png").string() + " " + file.string());
  // An assertion that ends the test, since without a good run the file checks below would say
  // nothing new.
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(dir_ / "png/frame-00000.png"));
  EXPECT_TRUE(fs::exists(dir_ / "png/frame-00001.png"));
  // Numbering starts at 0, so two frames end at 00001.
  EXPECT_FALSE(fs::exists(dir_ / "png/frame-00002.png"));
}

TEST_F(Anmdump, APngFolderThatCannotBeMadeIsBlamedBeforeAnyFrame) {
  fs::path file = write("two.anm", formats::buildAnim(formats::AnimContent{.frames = frames(2)}));
  // The parent is a regular file, which makes creating the folder fail with "Not a directory"
  // whatever the user's permissions.
  const std::string folder = (dir_ / "two.anm" / "png").string();
  Result r = run("--png " + folder + " " + file.string());
  EXPECT_EQ(r.status, 1);
  // Compared whole, so any output about a frame would fail the test.
  EXPECT_EQ(r.out, "anmdump: cannot make the folder " + folder + ": Not a directory\n");
}

TEST_F(Anmdump, BadFilesGetThePlayersMessagesAndFail) {
  // The layout is built first and altered before it is serialized, which puts a wrong width into
  // an otherwise well-formed file.
  formats::AnimLayout layout = formats::layoutAnim(formats::AnimContent{.frames = frames(2)});
  layout.image.header.width = 640;
  fs::path invalid = write("bad.anm", formats::serializeAnim(layout.image));
  Result r = run(invalid.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Invalid anim file \"c:\\bad.anm\"\n");

  // 2000 zero bytes are too few to read, and that is reported as a disk error, not as an invalid
  // file.
  fs::path shortFile = write("short.anm", std::vector<std::uint8_t>(2000, 0));
  r = run(shortFile.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Disk error while reading file \"c:\\short.anm\"\n");

  r = run((dir_ / "none.anm").string());
  EXPECT_EQ(r.status, 1);
  // A missing file is named by its host path, unlike the two above, which appear under a DOS path
  // on C:.
  EXPECT_EQ(r.out, "anmdump: " + (dir_ / "none.anm").string() + ": no such file\n");
}

}  // namespace
