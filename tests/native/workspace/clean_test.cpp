#include "apps/desktop/native/workspace/clean.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "apps/desktop/native/app/state_types.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/locked_folder.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class CleanBuild : public ::testing::Test {
 protected:
  CleanBuild() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {
    register_clean_commands(table_);
    project_ = temp_.folder("project");
  }
  Answer clean(const fs::path& project) {
    return testing::call_command(table_, app_, states_, "clean_build", {{"project", project.string()}});
  }

  TempFolder temp_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
  fs::path project_;
};

TEST_F(CleanBuild, ANeverBuiltProjectRemovesNothing) {
  temp_.write("project/main.tex", "x");
  EXPECT_EQ(clean(project_).value, 0);
  EXPECT_TRUE(fs::exists(project_ / "main.tex"));
}

TEST_F(CleanBuild, RemovesBothBuildFoldersAndRepliesTheirSize) {
  temp_.write("project/.vask/build/main.pdf", std::string(1000, 'p'));
  temp_.write("project/.vask/build/cache/fig.png", std::string(24, 'f'));
  temp_.write("project/.vask/shadow/main.tex", std::string(300, 's'));
  temp_.write("project/.vask/settings.json", "{}");
  temp_.write("project/main.tex", "x");
  fs::create_symlink(project_ / "main.tex", project_ / ".vask" / "shadow" / "link.tex");  // counts 0
  EXPECT_EQ(clean(project_).value, 1324);
  EXPECT_FALSE(fs::exists(project_ / ".vask" / "build"));
  EXPECT_FALSE(fs::exists(project_ / ".vask" / "shadow"));
  EXPECT_TRUE(fs::exists(project_ / ".vask" / "settings.json"));
  EXPECT_TRUE(fs::exists(project_ / "main.tex"));
}

TEST_F(CleanBuild, RemovesOnlyTheShadowFolderWhenThereIsNoBuildFolder) {
  temp_.write("project/.vask/shadow/a.tex", "12345");
  EXPECT_EQ(clean(project_).value, 5);
  EXPECT_TRUE(fs::is_directory(project_ / ".vask"));
}

TEST_F(CleanBuild, NeverRemovesAnythingOutsideTheProjectThroughLinks) {
  temp_.write("elsewhere/build/thesis.pdf", "precious");
  temp_.write("elsewhere/shadow/notes.tex", "precious");
  temp_.write("other/build/keep.pdf", "precious");
  fs::create_directory_symlink(temp_.path() / "elsewhere", project_ / ".vask");
  EXPECT_EQ(clean(project_).kind, Answer::Kind::failure);
  EXPECT_TRUE(fs::exists(temp_.path() / "elsewhere" / "build" / "thesis.pdf"));
  EXPECT_TRUE(fs::exists(temp_.path() / "elsewhere" / "shadow" / "notes.tex"));

  // A build folder that is itself a link goes, its target stays.
  fs::remove(project_ / ".vask");
  fs::create_directories(project_ / ".vask");
  fs::create_directory_symlink(temp_.path() / "other" / "build", project_ / ".vask" / "build");
  EXPECT_EQ(clean(project_).value, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(project_ / ".vask" / "build")));
  EXPECT_TRUE(fs::exists(temp_.path() / "other" / "build" / "keep.pdf"));
}

TEST_F(CleanBuild, ALinkedVaskFolderIsRefusedWhereverItLeads) {
  temp_.write("project/build/thesis.pdf", "the user's own");
  temp_.write("project/shadow/notes.tex", "the user's own");
  temp_.write("project/cache/.vask/build/main.pdf", "1234");
  const std::string message = (project_ / ".vask").string() +
                              " is a link. Vask keeps a project's build files only in a real folder there; remove "
                              "the link and try again.";
  for (const fs::path target : {project_, project_ / "cache" / ".vask", temp_.path() / "elsewhere"}) {
    SCOPED_TRACE(target.string());
    fs::remove(project_ / ".vask");
    fs::create_directory_symlink(target, project_ / ".vask");
    const Answer answer = clean(project_);
    EXPECT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_EQ(answer.value, message);
    EXPECT_TRUE(fs::exists(project_ / "build" / "thesis.pdf"));
    EXPECT_TRUE(fs::exists(project_ / "shadow" / "notes.tex"));
    EXPECT_TRUE(fs::exists(project_ / "cache" / ".vask" / "build" / "main.pdf"));
  }
}

TEST_F(CleanBuild, CancelsTheRunningBuildFirst) {
  auto running = std::make_shared<RunningBuild>(false, "/usr/bin");
  states_.app().running_build = running;
  temp_.write("project/.vask/build/main.pdf", "12");
  EXPECT_EQ(clean(project_).value, 2);
  EXPECT_EQ(states_.app().running_build, nullptr);
  EXPECT_EQ(running->generation.load(), 1u);
}

TEST_F(CleanBuild, AFileOrAMissingFolderFailsAndCancelsNothing) {
  auto running = std::make_shared<RunningBuild>(false, "/usr/bin");
  states_.app().running_build = running;
  const fs::path file = temp_.write("project/main.tex");
  EXPECT_EQ(clean(file).value, file.string() + " isn't a folder.");
  EXPECT_EQ(clean(temp_.path() / "gone").value, (temp_.path() / "gone").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(states_.app().running_build, running);
}

TEST_F(CleanBuild, AFolderThatCannotBeRemovedIsReportedAndTheShadowStays) {
  temp_.write("project/.vask/build/locked/main.pdf", "x");
  temp_.write("project/.vask/shadow/a.tex", "x");
  testing::LockedFolder locked(project_ / ".vask" / "build" / "locked");
  if (!locked.locked()) GTEST_SKIP() << "no way to make a folder refuse changes here";
  const Answer answer = clean(project_);
  ASSERT_EQ(answer.kind, Answer::Kind::failure);
  const std::string prefix = "Vask couldn't remove " + (project_ / ".vask" / "build").string() + ": ";
  EXPECT_EQ(answer.value.get<std::string>().rfind(prefix, 0), 0u) << answer.value;
  EXPECT_NE(answer.value.get<std::string>().find("(os error "), std::string::npos);
  EXPECT_TRUE(fs::exists(project_ / ".vask" / "shadow" / "a.tex"));
}

TEST(FolderSize, CountsRegularFilesOnlyAndNeverFollowsLinks) {
  TempFolder temp;
  temp.write("big/outside.bin", std::string(5000, 'x'));
  temp.write("f/a", "123");
  temp.write("f/sub/b", "4567");
  fs::create_symlink(temp.path() / "big" / "outside.bin", temp.path() / "f" / "file-link");
  fs::create_directory_symlink(temp.path() / "big", temp.path() / "f" / "folder-link");
  EXPECT_EQ(folder_size(temp.path() / "f"), 7u);
  EXPECT_EQ(folder_size(temp.path() / "missing"), 0u);
}

}  // namespace
}  // namespace vask::app
