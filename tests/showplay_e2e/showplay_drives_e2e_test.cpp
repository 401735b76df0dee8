// showplay started in a folder of its own with no --drive, as a user starts it: the names it
// takes, and the files it cannot reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/anim_writer.h"
#include "tests/showplay_e2e/showplay_run.h"

namespace {

namespace fs = std::filesystem;

class ShowplayDrives : public kit_testing::ShowplayRun {
 protected:
  // Runs showplay headless in the show's folder, which is then drive C: by default.
  Result runHere(const std::vector<std::string>& hostOptions,
                 const std::vector<std::string>& arguments) {
    return kit_testing::runHeadless(binary_, root_ / "show", hostOptions, arguments);
  }
  // An animation of two frames whose second has one pixel of the colour given.
  void writeAnimation(const std::string& relative, std::uint8_t colour) {
    formats::AnimContent anim;
    anim.frames.resize(2);
    anim.frames[1][1000] = colour;
    std::vector<std::uint8_t> bytes = formats::buildAnim(anim);
    writeFile(relative, std::string(bytes.begin(), bytes.end()));
  }
  // The frame log of a run that plays the file named.
  std::string framesOf(const std::string& name) {
    Result r = runHere({"--frame-log", "frames.txt"}, {name});
    EXPECT_EQ(r.out, "") << name;
    return kit_testing::slurp(root_ / "show" / "frames.txt");
  }
};

TEST_F(ShowplayDrives, ANameTypedAsTheHostSpellsItPlaysThatFile) {
  writeAnimation("show/verylongname.anm", 7);
  writeAnimation("show/verylongname2.anm", 9);
  writeAnimation("show/my show.anm", 11);
  writeAnimation("show/Sub Folder/inner one.anm", 13);
  std::string first = framesOf("verylongname.anm");
  std::string second = framesOf("verylongname2.anm");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second) << "the long name opened the file its 8.3 cut names";
  EXPECT_EQ(framesOf("VERYLO~1.ANM"), second);
  EXPECT_EQ(framesOf("VERYLONG"), first);
  std::string blanks = framesOf("my show");
  EXPECT_NE(blanks, first);
  EXPECT_EQ(framesOf("MYSHOW.ANM"), blanks);
  EXPECT_EQ(framesOf("sub folder/Inner One.anm"), framesOf("SUBFOLDE\\INNERONE.ANM"));
}

TEST_F(ShowplayDrives, MessagesNameTheFileByItsDosPath) {
  formats::AnimLayout layout =
      formats::layoutAnim(formats::AnimContent{.frames = std::vector<formats::Frame>(2)});
  layout.image.header.width = 640;  // not an animation the player takes
  std::vector<std::uint8_t> bytes = formats::serializeAnim(layout.image);
  writeFile("show/Sub Folder/a damaged one.anm", std::string(bytes.begin(), bytes.end()));
  Result r = runHere({}, {"Sub Folder/a damaged one.anm"});
  EXPECT_NE(r.out.find("\"c:\\subfolde\\ADAMAGED.ANM\""), std::string::npos) << r.out;
}

TEST_F(ShowplayDrives, NothingOutsideTheStartFolderIsReached) {
  writeAnimation("outside.anm", 7);
  writeFile("secret.txt", "top secret\n");
  const std::string cFolder = fs::canonical(root_ / "show").string();
  const std::string hint = "C: is the folder " + cFolder;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    bool hinted;  // standard error names C:'s folder and suggests --drive
  };
  const std::string outsideFile = fs::canonical(root_ / "outside.anm").string();
  const std::vector<Case> cases = {
      {"a script by an absolute DOS path",
       {"@C:\\etc\\passwd"},
       "Can't open script file: C:\\etc\\passwd\n",
       false},
      {"a script up from the start folder",
       {"@..\\secret.txt"},
       "Can't open script file: ..\\secret.txt\n",
       true},
      {"up from the start folder", {"../outside.anm"}, "invalid path: ../outside.anm\n", true},
      {"a host path", {outsideFile}, "invalid path: " + outsideFile + "\n", true},
  };
  for (const Case& c : cases) {
    Result r = runHere({}, c.arguments);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err.find("top secret"), std::string::npos) << c.name;
    EXPECT_EQ(r.err.find("root:"), std::string::npos) << c.name;
    EXPECT_EQ(r.err.find(hint) != std::string::npos && r.err.find("--drive") != std::string::npos,
              c.hinted)
        << c.name << ": " << r.err;
  }
  // A folder mounted on request is reached: here the one above, as C:.
  Result r =
      runHere({"--drive", "C=" + root_.string(), "--frame-log", "frames.txt"}, {"../outside.anm"});
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(kit_testing::slurp(root_ / "show" / "frames.txt").empty());
}

}  // namespace
