/*
 * Runs the project walk over real temporary folders and checks which entries it lists, in what
 * order, and where it stops. Most tests go through walked, which expects the walk to succeed and
 * returns the paths as a set; the last calls the walk directly to see its error.
 */
#include "core/workspace/project_tree.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Folders get a trailing slash to tell them from files. The set loses order and duplicates, so
// tests that need either read the raw list through out.
std::set<std::string> walked(const fs::path& folder, std::vector<TreeEntry>* out = nullptr) {
  std::vector<TreeEntry> list;
  EXPECT_FALSE(walk_project_files(folder, folder, 0, list));
  std::set<std::string> paths;
  for (const auto& entry : list) paths.insert(entry.path + (entry.folder ? "/" : ""));
  if (out) *out = list;
  return paths;
}

TEST(ProjectTree, ShowsWhatTheTreeShowsAndNothingElse) {
  TempFolder project;
  for (const char* file : {"main.tex", "main.aux", "main.synctex.gz", "MAIN.LOG", "chapters/intro.tex",
                           ".git/config", ".hidden.tex", "sub/.git/x", "node_modules/x.js", "sub/node_modules/y",
                           "target/out", "sub/target/out", "research/card.md", "notes/research/card.md",
                           "build.aux/inside.tex"})
    project.write(file);
  fs::create_symlink(project.path() / "main.tex", project.path() / "inside-link.tex");
  // This file lies beside the temporary project, so the test removes it itself at the end; the
  // project's name in it keeps runs apart.
  const fs::path outside = project.write("../outside-" + project.path().filename().string() + ".tex");
  fs::create_symlink(outside, project.path() / "outside-link.tex");
  fs::create_directory_symlink(project.path() / "chapters", project.path() / "folder-link");
  fs::create_symlink(project.path() / "missing.tex", project.path() / "broken.tex");
  fs::create_symlink(project.path() / "main.tex", project.path() / "link.aux");

  // Links to files are listed even when they lead outside, but folder links and broken links are
  // not. The artifact rule spares folders, so "build.aux/" stays, and "research" is left out only
  // at the top.
  EXPECT_EQ(walked(project.path()),
            (std::set<std::string>{"main.tex", "chapters/", "chapters/intro.tex", "sub/", "notes/",
                                   "notes/research/", "notes/research/card.md", "build.aux/",
                                   "build.aux/inside.tex", "inside-link.tex", "outside-link.tex"}));
  fs::remove(outside);
}

TEST(ProjectTree, ListsEachFolderBeforeWhatIsInIt) {
  TempFolder project;
  project.write("a/b/c.tex");
  std::vector<TreeEntry> list;
  walked(project.path(), &list);
  EXPECT_EQ(list, (std::vector<TreeEntry>{{"a", true}, {"a/b", true}, {"a/b/c.tex", false}}));
}

// The ninth folder is still listed, but not entered.
TEST(ProjectTree, StopsEightLevelsDown) {
  TempFolder project;
  project.write("1/2/3/4/5/6/7/8/9/deep.tex");
  const auto paths = walked(project.path());
  EXPECT_TRUE(paths.contains("1/2/3/4/5/6/7/8/"));
  EXPECT_TRUE(paths.contains("1/2/3/4/5/6/7/8/9/"));
  EXPECT_FALSE(paths.contains("1/2/3/4/5/6/7/8/9/deep.tex"));
}

// Five folders of 5000 files make 25005 entries, enough to pass the limit.
TEST(ProjectTree, StopsAtTwentyThousandEntries) {
  TempFolder project;
  for (int folder = 0; folder < 5; ++folder) {
    const fs::path path = project.folder("f" + std::to_string(folder));
    for (int file = 0; file < 5000; ++file) std::ofstream(path / (std::to_string(file) + ".tex"));
  }
  std::vector<TreeEntry> list;
  walked(project.path(), &list);
  EXPECT_EQ(list.size(), tree_entry_limit);
}

TEST(ProjectTree, AFolderThatCannotBeReadFailsTheWalk) {
  TempFolder project;
  std::vector<TreeEntry> list;
  EXPECT_EQ(walk_project_files(project.path() / "missing", project.path(), 0, list).value(), ENOENT);
}

}  // namespace
}  // namespace vask
