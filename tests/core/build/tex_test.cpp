/*
 * Checks where TeX and its companion programs are looked for, which distribution is chosen and
 * what environment a child gets. Small fake installations stand in for real ones, and the places
 * to search are passed in as values, so that the machine's own TeX doesn't decide a result.
 * Candidates come from the search path and the known places; detection then takes the first that
 * has a usable latexmk and notes which engines lie beside it.
 */
#include "core/build/tex.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/build/path_text.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Without execute permission the file exists but must not pass for a program, which several tests
// below rely on.
fs::path make_tool(const TempFolder& temp, std::string_view relative, bool executable = true) {
  const fs::path path = temp.write(relative, "#!/bin/sh\nexit 0\n");
  fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  return path;
}

// The default root doesn't exist, so no year folder of a real TeX Live turns up among the
// candidates.
TexSearchPlaces places_with(std::optional<std::string> path_value, fs::path root = "/nonexistent-texlive") {
  TexSearchPlaces places;
  places.path_value = std::move(path_value);
  places.texlive_root = std::move(root);
  return places;
}

// Compares as text because fs::path compares element by element and would call /usr//bin equal to
// /usr/bin, hiding a path that wasn't cleaned.
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.native());
  return out;
}

// Entries of the search path come first and a repeated folder keeps its first place: three
// spellings of /usr/bin give one entry, and the fixed /usr/bin at the end drops out. The path
// /a/../b stays as written, since it means something else than /b when /a is a link.
TEST(TexBinCandidates, CleansTheSearchPathAndAddsTheFixedPlaces) {
  struct Case {
    std::optional<std::string> path_value;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> fixed = {"/Library/TeX/texbin", "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
  const std::vector<Case> cases = {
      {std::nullopt, fixed},
      {"/usr/bin:/usr/bin/:/usr//bin",
       {"/usr/bin", "/Library/TeX/texbin", "/opt/homebrew/bin", "/usr/local/bin"}},
      {"/opt/./tex/bin", {"/opt/tex/bin", "/Library/TeX/texbin", "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}},
      {"/a/../b", {"/a/../b", "/Library/TeX/texbin", "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}},
      // Empty and relative entries would find tools in whatever folder the program runs in.
      {"/x::./bin:bin:", {"/x", "/Library/TeX/texbin", "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}},
      {"", fixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path_value.value_or("<unset>"));
    EXPECT_EQ(texts(tex_bin_candidates(places_with(c.path_value))), c.expected);
  }
}

TEST(TexBinCandidates, VisitsTexLiveYearsNewestFirstAsText) {
  TempFolder temp;
  const fs::path root = temp.folder("texlive");
  temp.folder("texlive/2023/bin/x86_64-linux");
  temp.folder("texlive/2024/bin/x86_64-linux");
  // Compared as text, 999 comes before 2024 because 9 is greater than 2. The year folders stand
  // between /Library/TeX/texbin and the other fixed places.
  temp.folder("texlive/999/bin/x86_64-linux");
  temp.write("texlive/2025", "a file, not a year folder");
  temp.folder("texlive/texmf-local/bin/x86_64-linux");
  const auto candidates = texts(tex_bin_candidates(places_with(std::nullopt, root)));
  const std::vector<std::string> expected = {
      "/Library/TeX/texbin",
      (root / "999/bin/x86_64-linux").native(),
      (root / "2024/bin/x86_64-linux").native(),
      (root / "2023/bin/x86_64-linux").native(),
      "/opt/homebrew/bin",
      "/usr/local/bin",
      "/usr/bin",
  };
  EXPECT_EQ(candidates, expected);
}

TEST(DetectTexDistribution, TakesTheFirstFolderWithAnExecutableLatexmk) {
  TempFolder temp;
  // Not counted: no execute bits, a folder, a broken link.
  make_tool(temp, "plain/latexmk", false);
  temp.folder("folder/latexmk");
  temp.folder("broken");
  fs::create_symlink(temp.path() / "missing", temp.path() / "broken/latexmk");
  // Counted: a link to an executable file.
  make_tool(temp, "real/latexmk-target");
  temp.folder("linked");
  fs::create_symlink(temp.path() / "real/latexmk-target", temp.path() / "linked/latexmk");
  make_tool(temp, "linked/pdflatex");
  make_tool(temp, "linked/lualatex");
  // A later folder with more engines is never used.
  make_tool(temp, "later/latexmk");
  make_tool(temp, "later/xelatex");

  std::string path_value;
  // Leaves a colon at the end, and so an empty last entry, which the candidate list drops.
  for (const char* folder : {"plain", "folder", "broken", "linked", "later"})
    path_value += (temp.path() / folder).native() + ":";
  TexSearchPlaces places = places_with(path_value);
  // Takes out the fixed places, or a TeX installed on this machine could be found as well.
  places.before_years.clear();
  places.after_years.clear();
  const auto found = detect_tex_distribution(places);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "TeX Live");
  // The folder that was searched, not the one the link leads to: the engines are looked up beside
  // the link.
  EXPECT_EQ(found->bin_dir, temp.path() / "linked");
  EXPECT_TRUE(found->pdflatex);
  EXPECT_FALSE(found->xelatex);
  EXPECT_TRUE(found->lualatex);
}

TEST(DetectTexDistribution, FindsNothingWithoutLatexmk) {
  TempFolder temp;
  // An engine alone doesn't make a distribution.
  make_tool(temp, "bin/pdflatex");
  TexSearchPlaces places = places_with((temp.path() / "bin").native());
  places.before_years.clear();
  places.after_years.clear();
  EXPECT_FALSE(detect_tex_distribution(places));
}

TEST(IsMiktex, RecognisesEitherOfItsPrograms) {
  TempFolder temp;
  make_tool(temp, "miktex/miktex");
  make_tool(temp, "mpm/mpm");
  make_tool(temp, "mpm/latexmk");
  make_tool(temp, "texlive/latexmk");
  // Has the right name but can't be run, so it doesn't count.
  make_tool(temp, "inert/miktex", false);
  EXPECT_TRUE(is_miktex(temp.path() / "miktex"));
  EXPECT_TRUE(is_miktex(temp.path() / "mpm"));
  EXPECT_FALSE(is_miktex(temp.path() / "texlive"));
  EXPECT_FALSE(is_miktex(temp.path() / "inert"));

  // This folder has mpm but no miktex program, so the name shows that detection accepts either of
  // them too.
  TexSearchPlaces places = places_with((temp.path() / "mpm").native());
  places.before_years.clear();
  places.after_years.clear();
  const auto found = detect_tex_distribution(places);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "MiKTeX");
}

TEST(ApplyTexEnvironment, SetsTheTexVariablesAndAnAbsoluteSearchPath) {
  struct Case {
    std::string bin_dir;
    std::optional<std::string> program_path;
    std::optional<std::string> child_path;  // nullopt: not set, the child inherits PATH
  };
  // The program folder goes first and only absolute entries follow it: ":/usr/bin::.:bin:" keeps
  // just /usr/bin. A program folder with a colon in its name can't be written in PATH, where it
  // would read as two entries, so the variable isn't set at all.
  const std::vector<Case> cases = {
      {"/tex/bin", "/usr/bin:/bin", "/tex/bin:/usr/bin:/bin"},
      {"/tex/bin", std::nullopt, "/tex/bin"},
      {"/tex/bin", "", "/tex/bin"},
      // An empty or relative entry would run programs from the project folder the child runs in.
      {"/tex/bin", ":/usr/bin::.:bin:", "/tex/bin:/usr/bin"},
      {"/tex/bin:odd", "/usr/bin", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bin_dir + " with " + c.program_path.value_or("<unset>"));
    ChildCommand command;
    // An old value that has to be replaced, not extended.
    command.set_env("TEXINPUTS", "stale");
    apply_tex_environment(command, c.bin_dir, "/s/:/p/:", "/p/.vask/build/formats", c.program_path);
    const std::string* path = command.env_value("PATH");
    if (c.child_path) {
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(*path, *c.child_path);
    } else {
      EXPECT_EQ(path, nullptr);
    }
    EXPECT_EQ(*command.env_value("TEXFORMATS"), "/p/.vask/build/formats:");
    // One value serves the TeX sources, the bibliographies and their styles, so all three are
    // found in the same folders.
    for (const char* name : {"TEXINPUTS", "BIBINPUTS", "BSTINPUTS"}) EXPECT_EQ(*command.env_value(name), "/s/:/p/:");
    EXPECT_EQ(*command.env_value("max_print_line"), "10000");
    EXPECT_EQ(*command.env_value("error_line"), "254");
    EXPECT_EQ(*command.env_value("half_error_line"), "238");
    EXPECT_TRUE(command.stdin_null);
  }
}

// There is one piece more than there are colons, so an empty value still gives one empty piece.
// Dropping the empty ones is left to the callers that must not search the current folder.
TEST(SplitPathVariable, KeepsEveryPiece) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {""}},
      {"/a", {"/a"}},
      {"/a:/b", {"/a", "/b"}},
      {":/a", {"", "/a"}},
      {"/a:", {"/a", ""}},
      {"/a::/b", {"/a", "", "/b"}},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(texts(split_path_variable(value)), expected);
  }
}

// The empty piece between the two colons gives the bare name git, a path relative to the current
// folder.
TEST(FindGit, JoinsEachPieceWithTheName) {
  EXPECT_EQ(texts(find_git("/usr/bin::/opt/git/bin")),
            (std::vector<std::string>{"/usr/bin/git", "git", "/opt/git/bin/git"}));
}

TEST(LocateTectonic, WantsARegularFileBesideTheExecutable) {
  TempFolder temp;
  const fs::path app = temp.write("app/vask");
  EXPECT_FALSE(locate_tectonic_beside(app));
  // Something of the right name is there now, but a folder doesn't count.
  temp.folder("app/tectonic");
  EXPECT_FALSE(locate_tectonic_beside(app));
  temp.write("with/tectonic", "not executable, still counts");
  // The program with/vask was never written: only its folder is used.
  EXPECT_EQ(locate_tectonic_beside(temp.path() / "with/vask"), temp.path() / "with/tectonic");
  // A bare name has no folder to look in, so there is no result.
  EXPECT_FALSE(locate_tectonic_beside("vask"));
}

}  // namespace
}  // namespace vask
