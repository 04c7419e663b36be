#include "core/update/package.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "tests/support/tar_package.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;
using testing::read_file;

TEST(UpdatePackage, UnpacksTheProgramAndItsShippedPrograms) {
  testing::TempFolder folder;
  const auto archive = folder.path() / "package.tar.gz";
  testing::write_tar_gz(archive, {{"./vask", "#!/bin/sh\n"},
                                  {"binaries/", "", AE_IFDIR},
                                  {"binaries/texlab", "server", AE_IFREG, "", false, 0755},
                                  {"README", "notes", AE_IFREG, "", false, 0644}});
  const auto into = folder.folder("new");
  auto files = unpack_package(archive, into);
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(*files, (std::vector<std::string>{"vask", "binaries/texlab", "README"}));
  EXPECT_EQ(read_file(into / "vask"), "#!/bin/sh\n");
  EXPECT_EQ(read_file(into / "binaries/texlab"), "server");
  struct stat info {};
  ASSERT_EQ(::stat((into / "vask").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((into / "README").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(UpdatePackage, RefusesEntriesThatCouldLeaveTheStagingFolder) {
  testing::TempFolder folder;
  const auto outside = folder.path() / "x";
  struct Case {
    const char* what;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"a parent step", {{"vask", "new"}, {"../x", "escaped"}}},
      {"a parent step inside a name", {{"vask", "new"}, {"binaries/../../x", "escaped"}}},
      {"an absolute name", {{"vask", "new"}, {outside.string(), "escaped"}}},
      {"a symbolic link", {{"binaries", "", AE_IFLNK, folder.path().string()}, {"vask", "new"}}},
      {"a link to a file outside", {{"vask", "", AE_IFLNK, outside.string()}}},
      {"a hard link", {{"vask", "new"}, {"binaries/texlab", "", AE_IFREG, "/etc/passwd", true}}},
      {"a device file", {{"vask", "new"}, {"binaries/texlab", "", AE_IFCHR}}},
      {"a named pipe", {{"vask", "new"}, {"pipe", "", AE_IFIFO}}},
      {"no program", {{"binaries/texlab", "server"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto archive = folder.path() / ("p" + std::to_string(n) + ".tar.gz");
    const auto into = folder.folder("staging" + std::to_string(n++) + "/new");
    testing::write_tar_gz(archive, c.entries);
    auto files = unpack_package(archive, into);
    EXPECT_FALSE(files);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(into.parent_path() / "x"));
  }
}

TEST(UpdatePackage, ReplacesTheInstalledFilesAndKeepsTheOldOnesAside) {
  testing::TempFolder folder;
  const auto install = folder.folder("install");
  folder.write("install/vask", "old program");
  folder.write("install/binaries/texlab", "old server");
  folder.write("install/settings.json", "untouched");
  folder.write("staging/new/vask", "new program");
  folder.write("staging/new/binaries/texlab", "new server");
  const auto aside = folder.folder("staging/old");
  const Status done = replace_installed_files(folder.path() / "staging/new", install, {"vask", "binaries/texlab"}, aside);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(install / "vask"), "new program");
  EXPECT_EQ(read_file(install / "binaries/texlab"), "new server");
  EXPECT_EQ(read_file(install / "settings.json"), "untouched");
  EXPECT_EQ(read_file(aside / "vask"), "old program");
}

TEST(UpdatePackage, PutsTheOldFilesBackWhenARenameFails) {
  struct Case {
    const char* what;
    int failing_call;  // 1-based rename call that fails
    bool texlab_installed;
  } cases[] = {
      {"the first file can't be moved aside", 1, true},
      {"the first new file can't be moved in", 2, true},
      {"the second file can't be moved aside", 3, true},
      {"the second new file can't be moved in", 4, true},
      {"the new folder's file can't be moved in", 3, false},  // binaries/ is made and removed again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder folder;
    const auto install = folder.folder("install");
    folder.write("install/vask", "old program");
    if (c.texlab_installed) folder.write("install/binaries/texlab", "old server");
    folder.write("staging/new/vask", "new program");
    folder.write("staging/new/binaries/texlab", "new server");
    const auto aside = folder.folder("staging/old");
    int calls = 0;
    auto failing = [&](const fs::path& from, const fs::path& to) {
      return ++calls == c.failing_call ? EACCES : rename_path(from, to);
    };
    const Status done =
        replace_installed_files(folder.path() / "staging/new", install, {"vask", "binaries/texlab"}, aside, failing);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().message.find("os error 13"), std::string::npos) << done.error().message;
    EXPECT_EQ(read_file(install / "vask"), "old program");
    if (c.texlab_installed) EXPECT_EQ(read_file(install / "binaries/texlab"), "old server");
    else EXPECT_FALSE(fs::exists(install / "binaries"));
  }
}

TEST(UpdatePackage, StagesBesideTheInstallFolder) {
  testing::TempFolder folder;
  const auto install = folder.folder("opt/vask");
  auto staging = make_staging_folder(install);
  ASSERT_TRUE(staging) << staging.error().message;
  EXPECT_EQ(staging->parent_path(), install.parent_path());
  EXPECT_TRUE(staging->filename().string().starts_with(".vask-update-"));
  struct stat info {};
  ASSERT_EQ(::stat(staging->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace vask
