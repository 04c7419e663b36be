#include "core/workspace/folder_names.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vask {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::set<std::string> listed_now(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::set<std::string> remembered(FolderNames& names, const fs::path& folder) {
  std::set<std::string> out;
  names.for_each(folder, [&](std::string_view name) { EXPECT_TRUE(out.emplace(name).second) << name; });
  return out;
}

TEST(FolderNames, GivesWhatAListingWouldGiveAfterAnyChange) {
  char pattern[] = "/tmp/vask-folder-names-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  struct Case {
    std::string_view what;
    void (*change)(const fs::path& folder, const fs::path& outside);
  };
  const Case cases[] = {
      {"a file made", [](const fs::path& f, const fs::path&) { touch(f / "new"); }},
      {"a file removed", [](const fs::path& f, const fs::path&) { fs::remove(f / "a"); }},
      {"a file renamed", [](const fs::path& f, const fs::path&) { fs::rename(f / "a", f / ".a.writing"); }},
      {"a file moved in and one moved out",
       [](const fs::path& f, const fs::path& o) {
         touch(o / "in");
         fs::rename(o / "in", f / "in");
         fs::rename(f / "b", o / "b");
       }},
      {"a folder made inside", [](const fs::path& f, const fs::path&) { fs::create_directory(f / "sub"); }},
      {"a file made and removed again",
       [](const fs::path& f, const fs::path&) {
         touch(f / "brief");
         fs::remove(f / "brief");
       }},
      {"removed and made again with other files",
       [](const fs::path& f, const fs::path&) {
         fs::remove_all(f);
         fs::create_directory(f);
         touch(f / "other");
       }},
      {"its parent renamed and a new folder put in its place",
       [](const fs::path& f, const fs::path& o) {
         fs::rename(f.parent_path(), o / "moved");
         fs::create_directories(f);
         touch(f / "fresh");
       }},
  };
  FolderNames names;  // one for all cases, so that more folders than it keeps pass through it
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    const fs::path base = root / std::string(c.what);
    const fs::path folder = base / "parent" / "objects";
    const fs::path outside = base / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    touch(folder / "a");
    touch(folder / "b");
    ASSERT_EQ(remembered(names, folder), listed_now(folder));
    c.change(folder, outside);
    EXPECT_EQ(remembered(names, folder), listed_now(folder));
    touch(folder / "later");
    EXPECT_EQ(remembered(names, folder), listed_now(folder));
  }
  // Every folder seen before still reads as it is now.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    const fs::path folder = root / std::string(c.what) / "parent" / "objects";
    EXPECT_EQ(remembered(names, folder), listed_now(folder));
  }
  EXPECT_TRUE(remembered(names, root / "nowhere").empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace vask
