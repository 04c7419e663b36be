/*
 * Checks how create_project turns a parent, a name and starter files into a folder on disk, and
 * how is_valid_project_name and move_dir behave on their own. The command tests go through a
 * fixture that calls the command table and returns either the created path or the failure message,
 * with a fresh parent folder for each test. Refusals of bad input are checked together with the
 * parent's entry count, because they must come before a folder is made. The move_dir tests cover
 * both ways it works: a rename when the system allows it, and otherwise a copy that leaves the
 * source in place.
 */
#include "apps/desktop/native/workspace/new_project.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

class CreateProject : public ::testing::Test {
 protected:
  CreateProject() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {
    register_new_project_commands(table_);
    parent_ = temp_.folder("Documents");
  }

  Answer call(Json args) {
    return testing::call_command(table_, app_, states_, "create_project", std::move(args));
  }
  // An answer of the wrong kind is recorded without ending the test, and a string it carried is
  // still returned, so later checks may fail as well.
  std::string created(Json args) {
    Answer answer = call(std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : "";
  }
  std::string failure(Json args) {
    Answer answer = call(std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::failure) << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }
  // Counts direct children only, so files nested inside a project don't change the result.
  std::size_t entries_in_parent() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(parent_), fs::directory_iterator()));
  }

  TempFolder temp_;
  testing::FakeApp app_;
  SharedStates states_;
  CommandTable table_;
  fs::path parent_;
};

TEST_F(CreateProject, TrimsTheNameAndNumbersItWhenAskedForAFreshOne) {
  const Json args = {{"parent", parent_.string()}, {"name", " Paper "}, {"files", Json::array()}};
  EXPECT_EQ(created(args), (parent_ / "Paper").string());
  Json unique = args;
  unique["unique"] = true;
  // Paper is taken, so numbering starts at 2; the next call finds Paper 2 taken as well and gives
  // Paper 3.
  EXPECT_EQ(created(unique), (parent_ / "Paper 2").string());
  EXPECT_EQ(created(unique), (parent_ / "Paper 3").string());
  // Without unique a taken name fails, and the message carries the trimmed name.
  EXPECT_EQ(failure(args), (parent_ / "Paper").string() + " already exists. Pick another name.");
  EXPECT_TRUE(fs::is_empty(parent_ / "Paper"));
}

TEST_F(CreateProject, GivesUpAfterNineHundredNinetyNine) {
  fs::create_directory(parent_ / "Paper");
  // Together with plain Paper this takes 999 names, and the search stops at 999 instead of trying
  // Paper 1000.
  for (int n = 2; n <= 999; ++n) fs::create_directory(parent_ / ("Paper " + std::to_string(n)));
  EXPECT_EQ(failure({{"parent", parent_.string()}, {"name", "Paper"}, {"files", Json::array()}, {"unique", true}}),
            (parent_ / "Paper").string() + " already exists. Pick another name.");
}

TEST_F(CreateProject, RefusesBadNamesParentsAndStarterPathsBeforeCreatingAnything) {
  // Lies beside parent_, not in it, so entries_in_parent still counts 0.
  fs::path file = temp_.write("a-file");
  struct Case {
    std::string parent;
    std::string name;
    Json files;
    std::string message;
  };
  const std::string parent = parent_.string();
  const Json none = Json::array();
  const std::string bad_name = "A project name can't be empty or contain a slash.";
  // The row that lists ok.tex before ../x.tex shows that all starter paths are checked before the
  // project folder is made, not one by one while writing.
  const Case cases[] = {
      {parent, "", none, bad_name},
      {parent, "   ", none, bad_name},
      {parent, ".", none, bad_name},
      {parent, "..", none, bad_name},
      {parent, "a/b", none, bad_name},
      {parent, "a\\b", none, bad_name},
      {file.string(), "Paper", none, file.string() + " doesn't exist."},
      {parent + "/missing", "Paper", none, parent + "/missing doesn't exist."},
      {parent, "Paper", Json::array({{{"path", "ok.tex"}}, {{"path", "../x.tex"}}}),
       "../x.tex: the path points outside the project"},
      {parent, "Paper", Json::array({{{"path", "/etc/x"}}}), "/etc/x: expected a path relative to the project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.files.dump());
    EXPECT_EQ(failure({{"parent", c.parent}, {"name", c.name}, {"files", c.files}}), c.message);
    EXPECT_EQ(entries_in_parent(), 0u);
  }
}

TEST_F(CreateProject, WritesStarterFilesAsBytesOrText) {
  // When both are given, bytes wins over contents; a null bytes counts as absent, and a file with
  // neither is created empty. Missing folders such as sections are made on the way. Entries are
  // written in order, so the later .latexmkrc replaces the first.
  const Json files = Json::array({
      {{"path", "sections/./intro.tex"}, {"contents", "Intro \xC3\xA9"}},
      {{"path", "figures/logo.png"}, {"bytes", {0, 255, 10, 13}}, {"contents", "ignored"}},
      {{"path", "empty.tex"}, {"bytes", nullptr}},
      {{"path", ".latexmkrc"}, {"contents", "first"}},
      {{"path", ".latexmkrc"}, {"contents", "second"}},
  });
  const fs::path folder = created({{"parent", parent_.string()}, {"name", ".notes"}, {"files", files}});
  EXPECT_EQ(read_file(folder / "sections" / "intro.tex"), "Intro \xC3\xA9");
  // The length 4 is needed because the data starts with a NUL, which would otherwise end the
  // string at once.
  EXPECT_EQ(read_file(folder / "figures" / "logo.png"), std::string("\x00\xFF\n\r", 4));
  EXPECT_EQ(read_file(folder / "empty.tex"), "");
  EXPECT_EQ(read_file(folder / ".latexmkrc"), "second");
}

TEST_F(CreateProject, StarterFilesThatDoNotDecodeFailTheArguments) {
  struct Case {
    Json files;
    std::string message;
  };
  // A byte ends at 255, so 256 fails while the arguments are decoded, before the command does any
  // work on disk.
  const Case cases[] = {
      {Json::array({{{"contents", "x"}}}), "missing field `path`"},
      {Json::array({{{"path", "a"}, {"bytes", {1, 256}}}}), "invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure({{"parent", parent_.string()}, {"name", "P"}, {"files", c.files}}),
              "invalid args `files` for command `create_project`: " + c.message);
  }
  // The list is required even when there are no starter files: leaving it out fails, while an
  // empty array is accepted.
  EXPECT_EQ(failure({{"parent", parent_.string()}, {"name", "P"}}).rfind("invalid args `files`", 0), 0u);
  EXPECT_EQ(entries_in_parent(), 0u);
}

TEST_F(CreateProject, AStarterFileThatCannotBeWrittenNamesItsPathAndKeepsWhatWasWritten) {
  // The first entry makes "a" a plain file, so a/b.tex needs a folder where that file stands. Both
  // paths are valid by themselves, so the clash shows only during writing, after P and "a" exist,
  // and nothing is rolled back.
  const Json files = Json::array({{{"path", "a"}, {"contents", "file"}}, {{"path", "a/b.tex"}}});
  const std::string message = failure({{"parent", parent_.string()}, {"name", "P"}, {"files", files}});
  // The message names P/a, the folder that couldn't be made, rather than P/a/b.tex.
  EXPECT_EQ(message.rfind((parent_ / "P" / "a").string() + ": ", 0), 0u) << message;
  EXPECT_EQ(read_file(parent_ / "P" / "a"), "file");
}

TEST_F(CreateProject, TwoCallsAtOnceForAFreshNameGetTwoFolders) {
  const Json args = {{"parent", parent_.string()}, {"name", "Paper"}, {"files", Json::array()}, {"unique", true}};
  std::string a, b;
  // Each thread fills its own string and both are read after the joins, so the race is only over
  // the folder name. A separate check for a free name followed by creation could give both calls
  // the same folder.
  std::thread first([&] { a = created(args); });
  std::thread second([&] { b = created(args); });
  first.join();
  second.join();
  EXPECT_NE(a, b);
  EXPECT_EQ(entries_in_parent(), 2u);
}

TEST(ProjectNames, AcceptsOnlyNamesThatMakeOneFolder) {
  struct Case {
    std::string_view name;
    bool valid;
  };
  // The escaped bytes are the UTF-8 em space and ideographic space, so trimming covers Unicode
  // blanks too. Three dots are an ordinary folder name, while ".." is refused even with blanks
  // around it. The NUL row passes its length, since the view would otherwise end after "a".
  const Case cases[] = {
      {"Paper", true}, {".notes", true}, {"\xE2\x80\x83Paper\xE3\x80\x80", true}, {"...", true},
      {"", false},     {" \t\n", false}, {"\xE2\x80\x83", false}, {" .. ", false},
      {"a/b", false},  {std::string_view("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(is_valid_project_name(c.name), c.valid);
  }
}

TEST(MoveDir, RenamesWithinOneFileSystem) {
  TempFolder temp;
  temp.write("staged/figures/a.png", "png");
  struct stat before {}, after {};
  // The inode is read before the move because the source path is gone afterwards; a copy would
  // have a different one.
  ASSERT_EQ(::stat((temp.path() / "staged").c_str(), &before), 0);
  ASSERT_TRUE(move_dir(temp.path() / "staged", temp.path() / "project").ok());
  ASSERT_EQ(::stat((temp.path() / "project").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same folder, renamed
  EXPECT_FALSE(fs::exists(temp.path() / "staged"));
  EXPECT_EQ(read_file(temp.path() / "project" / "figures" / "a.png"), "png");
}

TEST(MoveDir, CopiesIntoAFolderThatIsAlreadyThereAndLeavesTheSource) {
  // A non-empty target makes the rename fail, as another file system would.
  TempFolder temp;
  temp.write("staged/figures/a.png", "new");
  temp.write("staged/run.sh", "#!/bin/sh\n");
  // The mode is set explicitly so that the copy has to carry it over along with the contents.
  fs::permissions(temp.path() / "staged" / "run.sh", fs::perms(0755));
  // The target is relative and must arrive unchanged: the link is copied as a link, not followed.
  fs::create_symlink("figures/a.png", temp.path() / "staged" / "link.png");
  temp.write("project/figures/a.png", "old");
  temp.write("project/main.tex", "keep");

  // The copy merges into the target: figures/a.png is overwritten, while main.tex, which the
  // source lacks, stays.
  ASSERT_TRUE(move_dir(temp.path() / "staged", temp.path() / "project").ok());
  EXPECT_EQ(read_file(temp.path() / "project" / "figures" / "a.png"), "new");
  EXPECT_EQ(read_file(temp.path() / "project" / "main.tex"), "keep");
  EXPECT_EQ(fs::status(temp.path() / "project" / "run.sh").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::read_symlink(temp.path() / "project" / "link.png"), "figures/a.png");
  EXPECT_TRUE(fs::exists(temp.path() / "staged" / "figures" / "a.png"));
}

TEST(MoveDir, CopiesAcrossFileSystems) {
  struct stat tmp {}, shm {};
  // Different st_dev values mean different file systems, between which a rename can't work, so
  // move_dir has to copy.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
      tmp.st_dev == shm.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
  TempFolder target;
  char pattern[] = "/dev/shm/vask-move-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path source = pattern;
  fs::create_directories(source / "figures");
  std::ofstream(source / "figures" / "plot.pdf") << "%PDF";
  const Status moved = move_dir(source, target.path() / "project");
  EXPECT_TRUE(moved.ok()) << (moved.ok() ? "" : moved.error().message);
  EXPECT_EQ(read_file(target.path() / "project" / "figures" / "plot.pdf"), "%PDF");
  EXPECT_TRUE(fs::exists(source / "figures" / "plot.pdf"));
  // No TempFolder owns source, so the test removes it; the checks after the move use EXPECT so
  // that a failed one still reaches this line.
  fs::remove_all(source);
}

TEST(MoveDir, AMissingSourceIsTheSystemError) {
  TempFolder temp;
  const Status moved = move_dir(temp.path() / "nothing", temp.path() / "to");
  ASSERT_FALSE(moved.ok());
  // The message names the source rather than the target.
  EXPECT_EQ(moved.error().message, (temp.path() / "nothing").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vask::app
