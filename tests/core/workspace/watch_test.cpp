/*
 * Pins down how a project folder is scanned into a tree of path keys, how reported paths are
 * sorted, and how a tree plus a set of dirty paths becomes a list of changes. The scan and diff
 * tests work on real temporary folders: lay files down, scan, alter the disk, then diff the tree
 * that still holds the earlier state. The diff also updates that tree in place, so the scan has to
 * come before the alteration. Change lists are compared as whole vectors, which makes their order
 * part of what is tested.
 */
#include "core/workspace/watch.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask::watch {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Kind = ProjectChangeKind;

ProjectTree scanned(const fs::path& root) {
  ProjectTree tree{root, {}};
  // The empty prefix makes keys relative to the root, and the depth count starts at 0 there.
  scan_project_tree(root, "", 0, tree.entries);
  return tree;
}

// Drops the stamps, so a comparison made through this helper says nothing about sizes or times.
std::vector<std::string> keys_of(const TreeEntries& entries) {
  std::vector<std::string> out;
  for (const auto& [key, stamp] : entries) out.push_back(key);
  return out;
}

TEST(ScanProjectTree, RecordsProjectEntriesOnlyAndFollowsNoLinkToAFolder) {
  TempFolder temp;
  for (const auto* path : {"main.tex", "main.aux", "main.synctex.gz", "backup.tex~", ".hidden",
                           ".git/HEAD", ".vask/build/main.pdf", "target/x", "node_modules/y",
                           "ch/intro.tex", "ch/intro.log", "ch/.secret"})
    temp.write(path);
  temp.folder("notes.log");
  // The second link makes a cycle: ch/up leads back to the root, which holds ch again. Neither
  // link may appear among the keys, while alias.tex, a link to a file, is recorded like a file.
  fs::create_directory_symlink(temp.path() / "ch", temp.path() / "linked");
  fs::create_directory_symlink(temp.path(), temp.path() / "ch" / "up");
  fs::create_symlink(temp.path() / "main.tex", temp.path() / "alias.tex");
  const ProjectTree tree = scanned(temp.path());
  EXPECT_EQ(keys_of(tree.entries), (std::vector<std::string>{"alias.tex", "ch", "ch/intro.tex", "main.tex",
                                                              "notes.log"}));
  // The link's size is that of the file it points to.
  EXPECT_EQ(tree.entries.at("alias.tex").size, tree.entries.at("main.tex").size);
  // A folder called notes.log is kept although a file such as ch/intro.log is left out, so the
  // extension rule has to look at the entry's type.
  EXPECT_TRUE(tree.entries.at("notes.log").folder);
  // Folders carry no size and no time. Adding a file inside one therefore leaves its stamp alone,
  // and the diff reports the new file without a modified folder beside it.
  EXPECT_EQ(tree.entries.at("ch").size, 0u);
  EXPECT_FALSE(tree.entries.at("ch").modified);
  EXPECT_TRUE(tree.entries.at("main.tex").modified);
}

TEST(ScanProjectTree, RecordsNineNamesDeepAndNoMore) {
  TempFolder temp;
  // The limit counts names in the key: 9.tex here is the ninth name and is recorded. The folder 9
  // is also a ninth name, so it gets an entry, but 10.tex inside it would be the tenth.
  temp.write("1/2/3/4/5/6/7/8/9.tex");
  temp.write("1/2/3/4/5/6/7/8/9/10.tex");
  const ProjectTree tree = scanned(temp.path());
  EXPECT_TRUE(tree.entries.contains("1/2/3/4/5/6/7/8/9.tex"));
  EXPECT_TRUE(tree.entries.contains("1/2/3/4/5/6/7/8/9"));
  EXPECT_FALSE(tree.entries.contains("1/2/3/4/5/6/7/8/9/10.tex"));
}

TEST(ScanProjectTree, StopsAtTheEntryLimit) {
  TempFolder temp;
  // Three folders of 7000 files give 21003 entries with the folders themselves, which is more than
  // the limit allows.
  for (int folder = 0; folder < 3; ++folder) {
    const auto dir = temp.folder("d" + std::to_string(folder));
    for (int i = 0; i < 7000; ++i) std::fclose(std::fopen((dir / std::to_string(i)).c_str(), "w"));
  }
  ProjectTree tree = scanned(temp.path());
  EXPECT_EQ(tree.entries.size(), tree_entry_limit);
  // Entries left out come back as created once a report covers them.
  std::string missing;
  // Directory iteration has no specified order, so which files were left out can't be known
  // beforehand; the loop looks for the first one without an entry.
  for (int i = 0; i < 7000 && missing.empty(); ++i) {
    for (int folder = 0; folder < 3 && missing.empty(); ++folder) {
      const std::string key = "d" + std::to_string(folder) + "/" + std::to_string(i);
      if (!tree.entries.contains(key)) missing = key;
    }
  }
  ASSERT_FALSE(missing.empty());
  // The tree is already at its limit, yet a dirty path that exists on disk is still reported as
  // created.
  const auto changes = diff_project_tree(tree, {missing});
  EXPECT_EQ(changes, (std::vector<ProjectChange>{{missing, Kind::created, false, std::nullopt}}));
}

TEST(ClassifyWatchPath, SortsReportsIntoProjectRepositoryAndIgnored) {
  const fs::path root = "/p/project";
  using K = PathClass::Kind;
  // The verdicts follow from the spelling of the path: notes.log is ignored here because nothing
  // says it is a folder, and main.AUX shows that case doesn't matter. An empty initializer is the
  // ignored verdict. Repository verdicts carry an empty path whichever file was reported, and
  // /p/projectx shows that a shared text prefix doesn't put a path inside the root.
  const std::vector<std::pair<std::string, PathClass>> cases = {
      {"/p/project", {K::Project, ""}},
      {"/p/project/main.tex", {K::Project, "main.tex"}},
      {"/p/project/research/card.md", {K::Project, "research/card.md"}},
      {"/p/project/notes.log", {}},
      {"/p/project/main.AUX", {}},
      {"/p/project/.vask/build/main.pdf", {}},
      {"/p/project/.main.tex.saving", {}},
      {"/p/project/a/node_modules/x", {}},
      {"/p/project/target", {}},
      {"/p/project/x.tex~", {}},
      {"/p/project/.git", {K::Repository, ""}},
      {"/p/project/.git/HEAD", {K::Repository, ""}},
      {"/p/project/.git/index", {K::Repository, ""}},
      {"/p/project/.git/refs/heads/main", {K::Repository, ""}},
      {"/p/project/.git/index.lock", {}},
      {"/p/project/.git/objects/ab/cdef", {}},
      {"/p/project/.git/logs/HEAD", {}},
      {"/p/projectx/main.tex", {}},
      {"/elsewhere/main.tex", {}},
  };
  for (const auto& [path, verdict] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(classify_watch_path(root, path), verdict);
  }
}

// One round of the diff test: before is built and scanned, change then alters the disk, and dirty
// names the root-relative paths to look at, with an empty string meaning the whole tree.
struct DiffCase {
  std::string name;
  std::vector<std::string> before;  // files (a trailing "/" makes a folder)
  std::function<void(const fs::path&)> change;
  std::set<std::string> dirty;
  std::vector<ProjectChange> expected;
};

void build(const TempFolder& temp, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (path.ends_with('/')) temp.folder(path);
    else temp.write(path, "contents of " + path);
  }
}

TEST(DiffProjectTree, ReportsCreatedModifiedRemovedAndRenamed) {
  const auto rename = [](std::string from, std::string to) {
    // Captures by copy, because the returned function runs long after the parameters from and to
    // are gone.
    return [=](const fs::path& root) { fs::rename(root / from, root / to); };
  };
  const auto write = [](std::string path, std::string text) {
    return [=](const fs::path& root) {
      fs::create_directories((root / path).parent_path());
      // The temporary stream closes at the end of the statement, so the text is on disk before the
      // diff runs.
      std::ofstream(root / path, std::ios::binary) << text;
    };
  };
  // Renames carry the new path first and the old one in the last member. When folder a becomes b,
  // the sub-folder gets a rename of its own but the file x.tex below it doesn't, whereas deleting
  // a folder reports every entry it held.
  const std::vector<DiffCase> cases = {
      {"new file", {"main.tex"}, write("ch.tex", "x"), {"ch.tex"},
       {{"ch.tex", Kind::created, false, std::nullopt}}},
      {"rewritten in place", {"main.tex"}, write("main.tex", "longer text"), {"main.tex"},
       {{"main.tex", Kind::modified, false, std::nullopt}}},
      {"replaced by a new file of the same name", {"main.tex"},
       [](const fs::path& root) {
         // Writes the same 20 bytes the file already had, so the size can't reveal the
         // replacement.
         std::ofstream(root / ".main.tex.saving") << "contents of main.tex";
         fs::rename(root / ".main.tex.saving", root / "main.tex");
       },
       {"main.tex"}, {{"main.tex", Kind::modified, false, std::nullopt}}},
      {"deleted file", {"main.tex", "b.tex"},
       [](const fs::path& root) { fs::remove(root / "b.tex"); }, {"b.tex"},
       {{"b.tex", Kind::removed, false, std::nullopt}}},
      {"renamed file", {"a.tex"}, rename("a.tex", "b.tex"), {"a.tex", "b.tex"},
       {{"b.tex", Kind::renamed, false, "a.tex"}}},
      {"two files moved into different folders", {"x/", "y/", "a.tex", "b.tex"},
       [](const fs::path& root) {
         // The two files trade names while moving and are equally long, so pairing old and new
         // entries by name or size would match them the wrong way round.
         fs::rename(root / "a.tex", root / "y/b.tex");
         fs::rename(root / "b.tex", root / "x/a.tex");
       },
       {"a.tex", "b.tex", "x", "y"},
       {{"x/a.tex", Kind::renamed, false, "b.tex"}, {"y/b.tex", Kind::renamed, false, "a.tex"}}},
      {"renamed folder with sub-folder", {"a/sub/x.tex"}, rename("a", "b"), {"a", "b"},
       {{"b", Kind::renamed, true, "a"}, {"b/sub", Kind::renamed, true, "a/sub"}}},
      {"deleted folder", {"a/x.tex", "a/y/"},
       [](const fs::path& root) { fs::remove_all(root / "a"); }, {"a"},
       {{"a", Kind::removed, true, std::nullopt}, {"a/x.tex", Kind::removed, false, std::nullopt},
        {"a/y", Kind::removed, true, std::nullopt}}},
      {"file replaced by a folder", {"a"},
       [](const fs::path& root) {
         // A change of type is neither a modification nor a rename: the path is reported twice,
         // created as a folder before removed as a file.
         fs::remove(root / "a");
         fs::create_directory(root / "a");
       },
       {"a"}, {{"a", Kind::created, true, std::nullopt}, {"a", Kind::removed, false, std::nullopt}}},
      {"a dirty ancestor covers its descendants", {"a/b/c.tex"},
       [](const fs::path& root) { std::ofstream(root / "a/b/new.tex") << "n"; }, {"a", "a/b"},
       {{"a/b/new.tex", Kind::created, false, std::nullopt}}},
      {"whole-tree rescan", {"a.tex", "sub/"},
       [](const fs::path& root) {
         std::ofstream(root / "sub/b.tex") << "b";
         fs::remove(root / "a.tex");
       },
       {""},
       {{"a.tex", Kind::removed, false, std::nullopt}, {"sub/b.tex", Kind::created, false, std::nullopt}}},
      {"build artefacts stay out", {"main.tex"}, write("main.aux", "x"), {"main.aux"}, {}},
      {"ten names deep never changes", {"1/2/3/4/5/6/7/8/9/"},
       write("1/2/3/4/5/6/7/8/9/10.tex", "x"), {"1/2/3/4/5/6/7/8/9/10.tex"}, {}},
      {"unchanged entry", {"main.tex"}, [](const fs::path&) {}, {"main.tex"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    build(temp, c.before);
    ProjectTree tree = scanned(temp.path());
    c.change(temp.path());
    // Besides returning the changes, this brings tree.entries up to date, which the key comparison
    // below relies on.
    const auto changes = diff_project_tree(tree, c.dirty);
    EXPECT_EQ(changes, c.expected);
    // The tree now matches a fresh scan.
    EXPECT_EQ(keys_of(tree.entries), keys_of(scanned(temp.path()).entries));
  }
}

TEST(DiffProjectTree, MissesAContentChangeThatKeepsEveryStamp) {
  TempFolder temp;
  const auto file = temp.write("a.tex", "one");
  ProjectTree tree = scanned(temp.path());
  // Read before the rewrite, so that it can be put back afterwards. With equal length (3 bytes),
  // the same file and the old time, nothing in the stamp differs, and the diff doesn't look at
  // content.
  const auto time = fs::last_write_time(file);
  std::ofstream(file, std::ios::binary) << "two";
  fs::last_write_time(file, time);
  EXPECT_TRUE(diff_project_tree(tree, {"a.tex"}).empty());
}

TEST(DiffProjectTree, ReportsEverythingRemovedWhenTheProjectFolderIsGone) {
  TempFolder temp;
  // The root is a sub-folder, so it can be deleted while the temporary folder around it stays.
  const auto root = temp.folder("project");
  temp.write("project/a.tex");
  temp.write("project/ch/b.tex");
  ProjectTree tree = scanned(root);
  fs::remove_all(root);
  EXPECT_EQ(diff_project_tree(tree, {""}),
            (std::vector<ProjectChange>{{"a.tex", Kind::removed, false, std::nullopt},
                                        {"ch", Kind::removed, true, std::nullopt},
                                        {"ch/b.tex", Kind::removed, false, std::nullopt}}));
  EXPECT_TRUE(tree.entries.empty());
}

TEST(ProjectChangeJson, WritesKindFolderAndFrom) {
  // Comparing parsed values leaves spacing and member order out of the test. A change that isn't a
  // rename still has a from member, set to null.
  EXPECT_EQ(to_json(ProjectChange{"b.tex", Kind::renamed, false, "a.tex"}),
            Json::parse(R"({"path":"b.tex","kind":"renamed","folder":false,"from":"a.tex"})"));
  EXPECT_EQ(to_json(ProjectChange{"a", Kind::removed, true, std::nullopt}),
            Json::parse(R"({"path":"a","kind":"removed","folder":true,"from":null})"));
}

}  // namespace
}  // namespace vask::watch
