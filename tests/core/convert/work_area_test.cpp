/*
 * Checks where conversion work folders live, how they are named and which paths are accepted as
 * staged copies. The path tests build real folders and symbolic links in a temporary folder,
 * because the answer depends on what a path resolves to on disk. An accepted path comes back in
 * canonical form; a refused one carries a text that tells a vanished folder from a foreign one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/convert/work_area.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(ConvertDir, IsTheCacheFoldersConvertFolderAndFailsWithoutOne) {
  EXPECT_EQ(*convert_dir("/home/u/.cache/io.vask.app"), fs::path("/home/u/.cache/io.vask.app/convert"));
  // An empty cache folder is an error, not a relative "convert" path.
  EXPECT_FALSE(convert_dir({}).ok());
}

TEST(WorkFolderName, NamesKindProcessAndCounter) {
  // The process id differs from run to run, so the expected names are built from the live one.
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(work_folder_name(WorkFolderKind::staged, 0), "staged-" + pid + "-0");
  EXPECT_EQ(work_folder_name(WorkFolderKind::import, 7), "import-" + pid + "-7");
  EXPECT_EQ(work_folder_name(WorkFolderKind::export_, 12), "export-" + pid + "-12");
}

TEST(CheckStagingPath, AcceptsOnlyExistingPathsStrictlyInsideTheArea) {
  TempFolder folder;
  const fs::path area = folder.folder("cache/convert");
  folder.write("cache/convert/import-1-0/main.tex");
  folder.write("outside/secret.txt");
  // One link leads out of the area and the other back into it, so location must be judged after
  // links are resolved.
  fs::create_directory_symlink(folder.path() / "outside", area / "link-out");
  fs::create_directory_symlink(area / "import-1-0", area / "link-in");

  struct Case {
    fs::path path;
    std::string expected;  // the canonical path, or the refusal text
  };
  const std::string inside = (area / "import-1-0").string();
  // The area itself is refused, also when reached through "import-1-0/..". The path
  // "convert-other" lies outside but doesn't exist, and gets the "gone" text: existence is settled
  // before location.
  const Case cases[] = {
      {area / "import-1-0", inside},
      {area / "import-1-0" / ".." / "import-1-0", inside},
      {area / "link-in", inside},
      {area, std::string(kNotOwnCopyText)},
      {area / "import-1-0" / "..", std::string(kNotOwnCopyText)},
      {area / "link-out", std::string(kNotOwnCopyText)},
      {area / "link-out" / "secret.txt", std::string(kNotOwnCopyText)},
      {area / ".." / "convert-other", std::string(kStagingGoneText)},
      {area / "import-1-9", std::string(kStagingGoneText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto checked = check_staging_path(area, c.path);
    EXPECT_EQ(checked.ok() ? checked->string() : checked.error().message, c.expected);
  }
}

TEST(CheckStagingPath, AMissingAreaFailsWithTheSystemsText) {
  TempFolder folder;
  const auto checked = check_staging_path(folder.path() / "no-area", folder.path() / "no-area" / "x");
  ASSERT_FALSE(checked.ok());
  // A missing area must not be mistaken for a missing staged folder, so the message has to differ
  // from the "gone" text.
  EXPECT_NE(checked.error().message, kStagingGoneText);
  EXPECT_FALSE(checked.error().message.empty());
}

TEST(CheckStagingPath, APrefixNamedFolderBesideTheAreaIsOutside) {
  TempFolder folder;
  const fs::path area = folder.folder("convert");
  // "convert-x" begins with the same characters as "convert", so a plain string prefix test would
  // wrongly let it in.
  folder.folder("convert-x/import");
  const auto checked = check_staging_path(area, folder.path() / "convert-x" / "import");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message, kNotOwnCopyText);
}

}  // namespace
}  // namespace vask
