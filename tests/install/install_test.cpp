// The install as `make install` does it (cmake --install into a staging folder, DESTDIR), and
// `make uninstall`'s script after it: what lands where, that cmake says nothing but what it
// installs, that every link of the installed README finds its file, and that nothing is left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "tests/support/headless_run.h"

namespace {

namespace fs = std::filesystem;
using kit_testing::quoted;
using kit_testing::slurp;

const char* const kPrograms[] = {"showplay",   "fmtune",     "pageload13", "pageload14",
                                 "pageload23", "pageload24", "anmdump",    "showinfo",
                                 "oplrender",  "dosdir",     "makeshow"};

// Runs a shell command; its status, and what it printed on both streams.
std::pair<int, std::string> shell(const std::string& command, const fs::path& output) {
  const int raw = std::system((command + " >" + quoted(output.string()) + " 2>&1").c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(output)};
}

class Install : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "install_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    stage_ = root_ / "stage";
    prefix_ = stage_ / "usr" / "local";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, stage_, prefix_;
};

TEST_F(Install, PutsEveryFileInPlaceQuietlyAndUninstallTakesThemAway) {
  const fs::path build = kit_testing::builtProgram("");
  const auto [status, said] = shell("DESTDIR=" + quoted(stage_.string()) + " cmake --install " +
                                        quoted(build.string()) + " --prefix /usr/local",
                                    root_ / "install.txt");
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(said.find("CMake Warning"), std::string::npos) << said;
  EXPECT_EQ(said.find("Policy"), std::string::npos) << said;

  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const fs::path binary = prefix_ / "bin" / program;
    EXPECT_EQ(::access(binary.c_str(), X_OK), 0);
    const fs::path page = prefix_ / "share" / "man" / "man1" / (std::string(program) + ".1");
    ASSERT_TRUE(fs::exists(page));
    const std::string text = slurp(page);
    for (const char* section :
         {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH \"EXIT STATUS\"",
          ".SH EXAMPLES", ".SH FILES", ".SH \"SEE ALSO\""}) {
      EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    }
    if (std::string(program).find("pageload") == 0 || program == std::string("showplay") ||
        program == std::string("fmtune")) {
      EXPECT_NE(text.find("no\\-hold"), std::string::npos) << "--no-hold";
    }
  }

  // The installed README's links lead to installed files.
  const fs::path doc = prefix_ / "share" / "doc" / "presentation_kit";
  const std::string readme = slurp(doc / "README.md");
  ASSERT_FALSE(readme.empty());
  const std::regex link(R"(\]\(([^)#:]+)(#[^)]*)?\))");
  int links = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), link);
       it != std::sregex_iterator(); ++it) {
    ++links;
    EXPECT_TRUE(fs::exists(doc / (*it)[1].str())) << "README links to " << (*it)[1];
  }
  EXPECT_GT(links, 0);

  // Uninstalling from the list the install wrote leaves only empty shared folders.
  const fs::path manifest = root_ / "manifest.txt";
  fs::copy_file(build / "install_manifest.txt", manifest);
  const auto [removed, told] = shell("DESTDIR=" + quoted(stage_.string()) +
                                         " cmake -DMANIFEST=" + quoted(manifest.string()) + " -P " +
                                         quoted(KIT_SOURCE_DIR "/cmake/uninstall.cmake"),
                                     root_ / "uninstall.txt");
  ASSERT_EQ(removed, 0) << told;
  std::set<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(stage_)) {
    if (!entry.is_directory()) left.insert(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << *left.begin() << "\n" << told;
  EXPECT_FALSE(fs::exists(doc));
  EXPECT_TRUE(fs::exists(prefix_ / "bin"));
}

}  // namespace
