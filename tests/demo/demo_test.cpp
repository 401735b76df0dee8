// `make demo`'s own script where no window can open: without DISPLAY, and with a DISPLAY that
// no X server answers (as over SSH without X forwarding), it records the show and its song.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/support/headless_run.h"

namespace {

namespace fs = std::filesystem;
using kit_testing::quoted;
using kit_testing::slurp;

// A display that no X server answers: a TCP display (port 6000 + N on this machine) that
// nothing listens on, so the client's connection is refused at once.
std::string silentDisplay() {
  for (int number = 97;; ++number) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    if (!answered) return "127.0.0.1:" + std::to_string(number);
  }
}

struct Case {
  const char* name;
  std::string environment;  // what the script is started with
  const char* says;         // a line of what it prints
};

TEST(Demo, RecordsWhereNoWindowOpens) {
  const Case cases[] = {
      {"no DISPLAY", "env -u DISPLAY -u WAYLAND_DISPLAY", "No display."},
      {"a DISPLAY no server answers", "env -u WAYLAND_DISPLAY DISPLAY=" + silentDisplay(),
       "No window: showplay: cannot open a window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pattern = (fs::temp_directory_path() / "demo_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const fs::path folder = root / "sample";
    // The X and D-Bus libraries SDL loads keep some allocations to the end; in the sanitized
    // build they would turn the window's exit status into the leak checker's.
    const std::string command =
        c.environment + " ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " + quoted(DEMO_SCRIPT) +
        " " + quoted(kit_testing::builtProgram("").string()) + " " + quoted(folder.string()) +
        " </dev/null >" + quoted((root / "out.txt").string()) + " 2>" +
        quoted((root / "err.txt").string());
    EXPECT_EQ(std::system(command.c_str()), 0) << slurp(root / "err.txt");
    const std::string out = slurp(root / "out.txt");
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("Recording one pass of the show as " + (folder / "show.gif").string()),
              std::string::npos)
        << out;
    EXPECT_GT(fs::file_size(folder / "show.gif"), 0u);
    EXPECT_GT(fs::file_size(folder / "song.wav"), 44u);
    fs::remove_all(root);
  }
}

}  // namespace
