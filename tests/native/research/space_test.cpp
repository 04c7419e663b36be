/*
 * Builds one temporary tree of folders, a plain file and symbolic links, then runs
 * resolve_research_space over a table of paths and compares the cards folder, the library flag and
 * the state folder, or the error text. A row's paths are written with a placeholder that expand
 * replaces just before the call, as the temporary folder is known only at run time. A second test
 * covers a relative path, which depends on the working directory of the process.
 */
#include "apps/desktop/native/research/space.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;

struct SpaceCase {
  const char* name;
  std::string given;                   // relative to the temporary folder unless absolute
  // nullopt means that no library path is known, and the same folder then resolves as a project
  // with its cards in a research subfolder.
  std::optional<std::string> library;  // likewise
  // Expected: cards folder (relative to the temporary folder), library flag; or an error.
  std::string cards;
  bool is_library = false;
  // A row with an error is checked for this text alone, so its cards and is_library values are
  // never compared.
  std::string error;  // "{t}" stands for the temporary folder
};

// The search starts again from the beginning after each replacement, so root must not itself
// contain the placeholder or the loop would never end.
std::string expand(const std::string& text, const fs::path& root) {
  std::string out = text;
  for (auto at = out.find("{t}"); at != std::string::npos; at = out.find("{t}"))
    out.replace(at, 3, root.string());
  return out;
}

// A library is told by its path as given: extra slashes still match, but a link to it counts as a
// project. The row in other case needs a file system that distinguishes case. A library may be
// absent from disk, while a project must exist.
TEST(ResolveResearchSpace, TellsLibraryFromProjects) {
  const std::vector<SpaceCase> cases = {
      {"library as given", "{t}/Vask Library", "{t}/Vask Library", "{t}/Vask Library", true, ""},
      {"library with trailing slash", "{t}/Vask Library/", "{t}/Vask Library", "{t}/Vask Library/", true, ""},
      {"library with doubled slash", "{t}//Vask Library", "{t}/Vask Library", "{t}//Vask Library", true, ""},
      {"library not yet existing", "{t}/New Library", "{t}/New Library", "{t}/New Library", true, ""},
      {"library that is a file", "{t}/plain.txt", "{t}/plain.txt", "", true, "{t}/plain.txt isn't a folder."},
      {"library through a link is a project", "{t}/lib-link", "{t}/Vask Library", "{t}/Vask Library/research", false, ""},
      {"library in other case is a project", "{t}/vask library", "{t}/Vask Library", "", false,
       "{t}/vask library: No such file or directory"},
      {"library not yet computed", "{t}/Vask Library", std::nullopt, "{t}/Vask Library/research", false, ""},
      {"project", "{t}/thesis", "{t}/Vask Library", "{t}/thesis/research", false, ""},
      {"project with dot parts", "{t}/thesis/../thesis/.", std::nullopt, "{t}/thesis/research", false, ""},
      {"project through a link", "{t}/thesis-link", std::nullopt, "{t}/thesis/research", false, ""},
      {"missing project", "{t}/missing", std::nullopt, "", false, "{t}/missing: No such file or directory"},
      {"project that is a file, through a link", "{t}/file-link", std::nullopt, "", false, "{t}/plain.txt isn't a folder."},
      {"empty path", "", "", "", false, ": No such file or directory"},
  };
  testing::TempFolder temp;
  const auto& t = temp.path();
  fs::create_directories(t / "Vask Library");
  fs::create_directories(t / "thesis");
  std::ofstream(t / "plain.txt") << "x";
  fs::create_directory_symlink(t / "Vask Library", t / "lib-link");
  fs::create_directory_symlink(t / "thesis", t / "thesis-link");
  // The link's row expects the error to name plain.txt, the link's target, and not the link.
  fs::create_symlink(t / "plain.txt", t / "file-link");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<fs::path> library;
    if (c.library) library = fs::path(expand(*c.library, t));
    const auto space = resolve_research_space(expand(c.given, t), library);
    if (!c.error.empty()) {
      ASSERT_FALSE(space.ok());
      EXPECT_EQ(space.error(), expand(c.error, t));
      continue;
    }
    ASSERT_TRUE(space.ok()) << space.error();
    EXPECT_EQ(space->cards_folder, fs::path(expand(c.cards, t)));
    EXPECT_EQ(space->is_library, c.is_library);
    // A library keeps .vask inside the given folder, a project beside its research folder:
    // {t}/thesis/../thesis/. gives cards in {t}/thesis/research, so the state folder is
    // {t}/thesis/.vask.
    const fs::path root = c.is_library ? fs::path(expand(c.given, t)) : space->cards_folder.parent_path();
    EXPECT_EQ(space->state_folder, root / ".vask");
  }
}

TEST(ResolveResearchSpace, RelativeProjectBecomesCanonical) {
  testing::TempFolder temp;
  fs::create_directories(temp.path() / "p");
  const auto before = fs::current_path();
  fs::current_path(temp.path());
  const auto space = resolve_research_space("p", std::nullopt);
  // The working directory belongs to the whole process, so it is restored before the assertions,
  // since a failing ASSERT_TRUE leaves the test at once.
  fs::current_path(before);
  ASSERT_TRUE(space.ok());
  EXPECT_EQ(space->cards_folder, temp.path() / "p" / "research");
}

}  // namespace
}  // namespace vask
