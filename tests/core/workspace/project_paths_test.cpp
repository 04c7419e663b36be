/*
 * Checks how project paths are cleaned up, resolved against a folder, compared and displayed. The
 * lexical clean-up and the text helpers run on literal strings, while resolution and its link
 * check run on a temporary project that the fixture rebuilds for each test. Resolution accepts
 * less than the clean-up does: names starting with a dot and links leading out are refused there
 * as well. Most tests walk a table of inputs, and SCOPED_TRACE names the input that failed.
 */
#include "core/workspace/project_paths.hpp"

#include <gtest/gtest.h>

#include <limits.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// A row is either an accepted path or a refusal; error is compared only when normalized is empty,
// so accepted rows can leave it at its default.
struct NormalizeCase {
  std::string path;
  std::optional<std::string> normalized;  // empty when refused
  ProjectPathError error = ProjectPathError::Empty;
};

// Names cancel before the result is judged: "a/.." leaves nothing and is Empty, while "a/../.."
// climbs one above the start and is Outside. A leading slash wins over climbing, so "/../x" is
// NotRelative. The embedded NUL needs the explicit length 8, or the string would end after its two
// dots. Length is judged for the whole path, so a single name of 4000 characters passes, but
// PATH_MAX characters leave no room for the terminating NUL.
TEST(NormalizeRelativePath, FollowsTheLexicalRules) {
  const std::vector<NormalizeCase> cases = {
      {"main.tex", "main.tex"},
      {"a//b/./c/", "a/b/c"},
      {"a/../main.tex", "main.tex"},
      {"./chapters/intro.tex", "chapters/intro.tex"},
      {"a\\b.tex", "a\\b.tex"},
      {".git/config", ".git/config"},
      {"...", "..."},
      {".x/../y", "y"},
      {"", std::nullopt, ProjectPathError::Empty},
      {".", std::nullopt, ProjectPathError::Empty},
      {"./", std::nullopt, ProjectPathError::Empty},
      {"a/..", std::nullopt, ProjectPathError::Empty},
      {"..", std::nullopt, ProjectPathError::Outside},
      {"a/../..", std::nullopt, ProjectPathError::Outside},
      {"../x", std::nullopt, ProjectPathError::Outside},
      {"../..", std::nullopt, ProjectPathError::Outside},
      {"/etc/hosts", std::nullopt, ProjectPathError::NotRelative},
      {"/../x", std::nullopt, ProjectPathError::NotRelative},
      {std::string("..\0x/etc", 8), std::nullopt, ProjectPathError::NotRelative},
      {std::string(4000, 'x'), std::string(4000, 'x')},
      {std::string(PATH_MAX, 'x'), std::nullopt, ProjectPathError::TooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path: " + c.path);
    const auto result = normalize_relative_path(c.path);
    if (c.normalized) {
      // ASSERT leaves the test on failure, so the next line never dereferences a missing result.
      ASSERT_TRUE(result.ok()) << project_path_error_text(result.error());
      EXPECT_EQ(*result, *c.normalized);
    } else {
      ASSERT_FALSE(result.ok()) << *result;
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(ProjectPathErrorText, GivesTheReasonCallersShow) {
  // Error 36 is ENAMETOOLONG on Linux, so the last text is tied to that platform's numbering.
  const std::vector<std::pair<ProjectPathError, std::string>> cases = {
      {ProjectPathError::NotRelative, "expected a path relative to the project"},
      {ProjectPathError::Outside, "the path points outside the project"},
      {ProjectPathError::Empty, "the path is empty"},
      {ProjectPathError::Hidden, "names that start with a dot are hidden from the project"},
      {ProjectPathError::ThroughLink, "the path leads outside the project through a link"},
      {ProjectPathError::TooLong, "File name too long (os error 36)"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(project_path_error_text(error), text);
}

// A project with links inside and out, beside a folder outside it.
class ResolveProjectPath : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = temp_.folder("project");
    outside_ = temp_.folder("outside");
    temp_.write("outside/secret.tex", "x");
    temp_.write("project/main.tex", "x");
    temp_.folder("project/chapters");
    fs::create_directory_symlink(outside_, project_ / "out");
    fs::create_symlink(project_ / "main.tex", project_ / "inside.tex");
    // missing.tex is never created, so this link dangles although its target would lie inside the
    // project.
    fs::create_symlink(project_ / "missing.tex", project_ / "gone.tex");
    fs::create_symlink(outside_ / "secret.tex", project_ / "leak.tex");
    // Sits beside the project and gives a second way to reach it.
    fs::create_directory_symlink(project_, temp_.path() / "project-link");
  }

  TempFolder temp_;
  fs::path project_;
  fs::path outside_;
};

// Files needn't exist, and even "main.tex/x", which runs through a regular file, is accepted.
// ".x/../y" passes because its hidden name has cancelled out before hidden names are looked for.
TEST_F(ResolveProjectPath, AcceptsPathsThatStayInsideTheProject) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"main.tex", "main.tex"},
      {"chapters/intro.tex", "chapters/intro.tex"},
      {"new/sub/file.tex", "new/sub/file.tex"},
      {"inside.tex", "inside.tex"},
      {".x/../y", "y"},
      {"a\\b.tex", "a\\b.tex"},
      {"chapters/new/deep/x.tex", "chapters/new/deep/x.tex"},
      {"main.tex/x", "main.tex/x"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE("path: " + path);
    const auto result = resolve_project_path(project_, path);
    ASSERT_TRUE(result.ok()) << project_path_error_text(result.error());
    // A link inside the project keeps its own name: inside.tex is not replaced by main.tex.
    EXPECT_EQ(*result, project_ / expected);
  }
}

// The long path under "out/" has 4 + 2000 + 5 = 2009 characters, short enough to get past the
// length limit and be refused for its link. The 80000 characters of the last row exceed that
// limit.
TEST_F(ResolveProjectPath, RefusesHiddenAbsoluteAndLinkedPaths) {
  const std::vector<std::pair<std::string, ProjectPathError>> cases = {
      {"/etc/hosts", ProjectPathError::NotRelative},
      {"../x", ProjectPathError::Outside},
      {"a/..", ProjectPathError::Empty},
      {".git/config", ProjectPathError::Hidden},
      {"a/.cache/x", ProjectPathError::Hidden},
      {"...", ProjectPathError::Hidden},
      {"out", ProjectPathError::ThroughLink},
      {"out/secret.tex", ProjectPathError::ThroughLink},
      {"out/new/x.tex", ProjectPathError::ThroughLink},
      {"gone.tex", ProjectPathError::ThroughLink},
      {"leak.tex", ProjectPathError::ThroughLink},
      {"out/" + repeated("n/", 1000) + "x.tex", ProjectPathError::ThroughLink},
      // An argument of \input from a document: refused at once, not after minutes.
      {repeated("a/", 40000), ProjectPathError::TooLong},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE("path: " + path);
    const auto result = resolve_project_path(project_, path);
    ASSERT_FALSE(result.ok()) << result->string();
    EXPECT_EQ(result.error(), error);
  }
}

TEST_F(ResolveProjectPath, TheLinkCheckRefusesCandidatesLongerThanTheSystemTakes) {
  // PATH_MAX / 2 repeats of two characters already make PATH_MAX, before the project's own path is
  // added. The next call stays below it, and its missing folders are no error.
  EXPECT_EQ(check_links_stay_inside(project_, project_ / repeated("a/", PATH_MAX / 2)), ProjectPathError::TooLong);
  EXPECT_EQ(check_links_stay_inside(project_, project_ / "chapters" / repeated("a/", 1000)), std::nullopt);
}

TEST_F(ResolveProjectPath, StartsFromTheCanonicalFolderWhenReachedThroughALink) {
  const auto result = resolve_project_path(temp_.path() / "project-link", "chapters/a.tex");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, project_ / "chapters/a.tex");
}

// A missing project gives the same error as a link leading out, so callers can't tell the two
// apart by it.
TEST_F(ResolveProjectPath, RefusesEveryPathOfADeletedProject) {
  fs::remove_all(project_);
  const auto result = resolve_project_path(project_, "main.tex");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), ProjectPathError::ThroughLink);
}

// "/p/projectx" begins with the same characters as "/p/project" but differs in its last name, so a
// plain string prefix test would wrongly accept it.
TEST(IsWithin, ComparesNameByName) {
  EXPECT_TRUE(is_within("/p/project", "/p/project"));
  EXPECT_TRUE(is_within("/p/project/a/b", "/p/project"));
  EXPECT_TRUE(is_within("/p/project/a", "/p/project/"));
  EXPECT_FALSE(is_within("/p/projectx", "/p/project"));
  EXPECT_FALSE(is_within("/p", "/p/project"));
}

// ".." is dropped without taking back the name before it, so b stays in "a/b/c". The lone byte E9
// is not valid UTF-8 and becomes U+FFFD, written EF BF BD.
TEST(RelativeSlashPath, KeepsPlainNamesAndReplacesBadBytes) {
  EXPECT_EQ(relative_slash_path("/a/./b/../c"), "a/b/c");
  EXPECT_EQ(relative_slash_path("."), "");
  EXPECT_EQ(relative_slash_path("x/caf\xE9.tex"), "x/caf\xEF\xBF\xBD.tex");
  EXPECT_EQ(display_project_path("/p/project", "/p/project/ch/a.tex"), "ch/a.tex");
  EXPECT_EQ(display_project_path("/p/project", "/elsewhere/a.tex"), "elsewhere/a.tex");
}

}  // namespace
}  // namespace vask
