// Lookups and listings while another process swaps a folder and a link in the drive: whatever
// the moment, a name opens a file inside the drive or none, and a listing shows only what is
// inside, never anything outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/pc/dos_fixture.h"

namespace pc {
namespace {

using testing::TempFolder;

// Exchanges two names of a folder in one step, as renameat2(RENAME_EXCHANGE) does.
bool exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

TEST(DosRace, AFolderSwappedWithALinkOutsideNeverShowsWhatIsOutside) {
  TempFolder root;
  TempFolder outside;
  root.file("sub/x.pcx", "inside");
  outside.file("x.pcx", "outside");
  outside.file("secret.pcx", "outside");
  std::filesystem::create_directory_symlink(outside.path(), root.path() / "subalt");
  ASSERT_TRUE(exchange(root.path() / "sub", root.path() / "subalt"));
  ASSERT_TRUE(exchange(root.path() / "sub", root.path() / "subalt"));

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done) exchange(root.path() / "sub", root.path() / "subalt");
  });
  Machine m(testing::configOn(root));
  Dos& dos = m.dos();
  int opened = 0;
  int outsideShown = 0;
  ::testing::internal::CaptureStderr();  // the note on the first refused link
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int tries = 0; tries < 20000 && std::chrono::steady_clock::now() < end; ++tries) {
    for (const DosDrives::Listed& e : dos.drives().list("SUB").entries) {
      if (e.dosName == "SECRET.PCX") ++outsideShown;
    }
    DosResult r = dos.open("SUB\\X.PCX", 0);
    if (r.carry()) continue;
    ++opened;
    std::string content = testing::readAll(dos, r.value);
    dos.close(r.value);
    if (content != "inside") ++outsideShown;
  }
  done = true;
  swapper.join();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outsideShown, 0) << "of " << opened << " files opened, and the listings";
  EXPECT_GT(opened, 0) << "the folder was never found in place";
}

}  // namespace
}  // namespace pc
