/*
 * Tests for the helpers under template import and project creation: choosing files, naming paths,
 * scanning TeX source, walking folders, and reading and copying files. Text helpers are checked
 * with tables of input and expected result. Disk helpers run in a temporary folder, with some
 * inputs placed exactly on a limit and one step beyond it. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/templates/helpers.hpp"
#include "core/templates/project_files.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// The size is in bytes, so a test can place a file exactly on a limit.
void make_file(const fs::path& path, std::size_t size = 1) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, 'x');
}

TEST(KeepTemplateFile, LeavesOutBuildOutput) {
  // The stems stand for the .tex files beside which a PDF counts as build output. They are
  // compared with exact case.
  const std::set<std::string> stems = {"thesis", "paper"};
  struct Case {
    std::string path;
    bool keep;
  };
  // The extension ignores case but the stem doesn't: thesis.PDF is dropped, while THESIS.pdf and
  // Paper.pdf stay. A PDF is dropped only at the top level, so figures/thesis.pdf stays, whereas a
  // .log file is dropped in a subfolder too.
  const Case cases[] = {
      {"thesis.pdf", false},       {"thesis.PDF", false},         {"x.synctex.gz", false},
      {"x.SyncTeX(busy)", false},  {"build/main.log", false},     {".DS_Store", false},
      {"Main.AUX", false},         {"THESIS.pdf", true},          {"figures/thesis.pdf", true},
      {"other.pdf", true},         {"refs.bib", true},            {"thesis.tex", true},
      {"main.bcf", true},          {"x.dvi", true},               {"Paper.pdf", true},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_template_file(stems, c.path), c.keep) << c.path;
}

TEST(PathNames, ExtensionsAndNames) {
  struct Case {
    std::string path, extension, name;
  };
  // The extension starts after the last dot, so x.Tar.GZ gives gz. A leading dot starts no
  // extension, and a trailing one leaves it empty. Paths that end in no real name, such as / or
  // a/.., give an empty name. The byte 0xFF isn't valid UTF-8 and becomes the replacement
  // character, EF BF BD.
  const Case cases[] = {
      {"TEMPLATE.LATEX", "latex", "TEMPLATE.LATEX"},
      {"/home/u/Thesis", "", "Thesis"},
      {"/", "", ""},
      {"", "", ""},
      {"a/..", "", ""},
      {".latexmkrc", "", ".latexmkrc"},
      {"name.", "", "name."},
      {"dir/x.Tar.GZ", "gz", "x.Tar.GZ"},
      {"bad\xff.tex", "tex", "bad\xEF\xBF\xBD.tex"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extension_lower(c.path), c.extension) << c.path;
    EXPECT_EQ(file_name_string(c.path), c.name) << c.path;
  }
}

TEST(TexScanners, ClassesOptionsAndDescriptions) {
  // A comment runs from an unescaped % to the end of its line. The newline stays, so the line
  // structure is kept, and \% is text and stays as well.
  EXPECT_EQ(strip_tex_comments("a % c\r\nb\\% d % e\n\n"), "a \nb\\% d \n\n");
  EXPECT_EQ(strip_tex_comments(""), "");

  struct ClassCase {
    std::string text;
    std::optional<std::string> cls;
  };
  // A commented-out class is passed over, but \% must not hide what follows it. The longer command
  // \documentclassx is no match, and a line break before the brace is allowed. Options are skipped
  // even when they hold a placeholder.
  const ClassCase classes[] = {
      {"\\documentclass[11pt]{ article }", "article"},
      {"% \\documentclass{hidden}\n\\documentclass{seen}", "seen"},
      {"\\% \\documentclass{escaped}", "escaped"},
      {"\\documentclassx{no}\\documentclass\n{yes}", "yes"},
      {"\\documentclass[$opts$]{fixed}", "fixed"},
      {"no class here", std::nullopt},
  };
  for (const auto& c : classes) EXPECT_EQ(read_documentclass(c.text), c.cls) << c.text;
  EXPECT_EQ(command_argument("\\bibliographystyle{jnl-num}", "\\bibliographystyle"), "jnl-num");

  // Groups don't nest: the first closing brace ends the group. From "  {a{b}c}" this takes "a{b"
  // and leaves "c}". Leading blanks are skipped, but other text before the brace means there is no
  // group.
  auto group = take_group("  {a{b}c}", '{', '}');
  ASSERT_TRUE(group);
  EXPECT_EQ(group->first, "a{b");
  EXPECT_EQ(group->second, "c}");
  EXPECT_FALSE(take_group("x{a}", '{', '}'));

  // Options come in order of first appearance, so the second twocolumn adds nothing. The starred
  // form, the name with #, the commented-out line and the longer \DeclareOptionBeamer are left
  // out. \DeclareOptionX counts once its [fam] and <pre> parts are skipped.
  EXPECT_EQ(declared_options("\\DeclareOption{twocolumn}{}\\DeclareOption{review}{}\n"
                             "\\DeclareOption{twocolumn}{}\\DeclareOption*{}\\DeclareOption{a#b}{}\n"
                             "\\DeclareOptionBeamer{x}\\DeclareOptionX[fam]<pre>{kv}{}% \\DeclareOption{gone}"),
            (std::vector<std::string>{"twocolumn", "review", "kv"}));

  struct Description {
    std::string text;
    std::optional<std::string> result;
  };
  // The date, with slashes or dashes, the version, with or without v, and a joining dash are cut
  // off the front. If nothing is left after them, there is no description.
  const Description descriptions[] = {
      {"\\ProvidesClass{jnl}[2024/01/15 1.2 - Journal article class]", "Journal article class"},
      {"\\ProvidesClass{jnl}[2024-01-15 v1.0a Some Journal]", "Some Journal"},
      {"\\ProvidesClass{jnl}", std::nullopt},
      {"\\ProvidesClass{jnl}[2024/01/15 v2]", std::nullopt},
  };
  for (const auto& d : descriptions) EXPECT_EQ(provides_class(d.text), d.result) << d.text;
}

TEST(CollectTreeFiles, OrderDepthLinksAndLimit) {
  TempFolder folder;
  const fs::path root = folder.path();
  make_file(root / "b.tex");
  // Five bytes, unlike the other files, so the size check at the end can tell that sizes are
  // recorded per file.
  make_file(root / "a" / "z.tex", 5);
  make_file(root / "a.tex");
  make_file(root / ".git" / "HEAD");
  fs::path deep = root / "d";
  // Builds a chain of nine folders below d, each with a file f, which goes two levels deeper than
  // the walk reads.
  for (int i = 0; i < 9; ++i) {
    deep /= std::to_string(i);
    make_file(deep / "f");
  }
  // The link points to a real file inside the tree, yet it must not appear in the result.
  fs::create_symlink(root / "b.tex", root / "link.tex");
  std::vector<TreeFile> out;
  ASSERT_TRUE(collect_tree_files(root, root, 0, template_skip_name, out));
  std::vector<std::string> paths;
  for (const auto& f : out) paths.push_back(f.path.string());
  // Folders down to eight levels below the start are read (d is the first, d/0/.../6 the
  // eighth); "1" sorts before "f", so deeper files come first.
  std::vector<std::string> want = {"a/z.tex", "a.tex", "b.tex"};
  std::vector<std::string> levels;
  std::string level = "d";
  // Seven levels are expected, 0 to 6. The files under 7 and 8 are left out without an error.
  for (int i = 0; i < 7; ++i) {
    level += "/" + std::to_string(i);
    levels.push_back(level + "/f");
  }
  want.insert(want.end(), levels.rbegin(), levels.rend());
  EXPECT_EQ(paths, want);
  EXPECT_EQ(out[0].size, 5u);
}

TEST(CollectTreeFiles, TenThousandFilesAndOneMore) {
  TempFolder folder;
  // The unnamed stream is destroyed at once, which closes the file. Holding ten thousand open
  // would hit the limit on open files.
  for (int i = 0; i < 10000; ++i) std::ofstream(folder.path() / std::to_string(i));
  std::vector<TreeFile> out;
  EXPECT_TRUE(collect_tree_files(folder.path(), folder.path(), 0, {}, out));
  std::ofstream(folder.path() / "one-more");
  // Starts the second walk with an empty list, so the refusal comes from the 10001 files on disk
  // and not from earlier entries.
  out.clear();
  auto failed = collect_tree_files(folder.path(), folder.path(), 0, {}, out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(template_error_text(failed.error()),
            folder.path().string() + " holds more than 10000 files. Pick a smaller folder.");
}

TEST(ReadTextCapped, FiveMegabytesExactlyAndOneMore) {
  TempFolder folder;
  // 5242880 is 5 * 1024 * 1024, the largest size accepted; one byte more is refused.
  make_file(folder.path() / "ok.cls", 5242880);
  make_file(folder.path() / "big.cls", 5242881);
  // The literal is split because a hex escape takes in every hex digit that follows: "\xffb" would
  // be read as one number.
  std::ofstream(folder.path() / "bad.tex", std::ios::binary) << "a\xff" "b";
  auto ok = read_text_capped(folder.path() / "ok.cls");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 5242880u);
  auto big = read_text_capped(folder.path() / "big.cls");
  ASSERT_FALSE(big);
  EXPECT_EQ(template_error_text(big.error()), "big.cls is larger than 5 MB. Pick a smaller file.");
  // An invalid byte doesn't make the read fail; it is replaced and the text around it stays.
  EXPECT_EQ(*read_text_capped(folder.path() / "bad.tex"), "a\xEF\xBF\xBD" "b");
  auto missing = read_text_capped(folder.path() / "none.tex");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(template_error_text(missing.error()).starts_with("Vask couldn't access " + folder.path().string() + "/none.tex: "));
}

TEST(CopyFileInto, MakesFoldersAndKeepsModes) {
  TempFolder folder;
  make_file(folder.path() / "src.sh", 3);
  ::chmod((folder.path() / "src.sh").c_str(), 0750);
  ASSERT_TRUE(copy_file_into(folder.path() / "src.sh", folder.path() / "out" / "deep" / "er" / "file.sh"));
  // The word struct is needed because the function stat has the same name as the type.
  struct stat info {};
  ASSERT_EQ(::stat((folder.path() / "out/deep/er/file.sh").c_str(), &info), 0);
  // The mask drops the file type, which st_mode holds as well. 0750 differs from what a newly
  // created file would get, so the mode must have come from the source.
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  EXPECT_EQ(info.st_size, 3);
  auto missing = copy_file_into(folder.path() / "missing.tex", folder.path() / "x.tex");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(template_error_text(missing.error()).starts_with("Vask couldn't access " + folder.path().string() + "/missing.tex: "));
}

TEST(ProjectFolders, NamesSkipsAndCreation) {
  // Blank names, the two dot names and both kinds of slash are refused. The backslash is too,
  // although Unix allows it in a file name.
  for (const std::string name : std::vector<std::string>{"", "   ", ".", "..", "a/b", "a\\b"})
    EXPECT_FALSE(is_valid_project_name(name)) << name;
  EXPECT_TRUE(is_valid_project_name("  Paper  "));
  // "_minted" also matches as a prefix, as _minted-main shows. The other names must match whole
  // and with exact case: .github and __macosx are not skipped.
  for (const std::string name : std::vector<std::string>{".git", ".vask", "__MACOSX", "_minted", "_minted-main"})
    EXPECT_TRUE(template_skip_name(name)) << name;
  for (const std::string name : std::vector<std::string>{"_mint", ".github", "git", "__macosx"})
    EXPECT_FALSE(template_skip_name(name)) << name;

  TempFolder folder;
  // A path that leads outside refuses the whole project. P must not exist afterwards, and the next
  // call needs the name free.
  auto bad = create_project_folder(folder.path(), "P", {{"../x.tex", {}}});
  ASSERT_FALSE(bad);
  EXPECT_FALSE(fs::exists(folder.path() / "P"));
  // Blanks around the name are cut, so the folder is P, and the subfolder for main.tex is made on
  // the way.
  auto made = create_project_folder(folder.path(), " P ", {{"sub/main.tex", {'h', 'i'}}});
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, folder.path() / "P");
  auto again = create_project_folder(folder.path(), "P", {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), (folder.path() / "P").string() + " already exists. Pick another name.");
  EXPECT_EQ(class_of_text("\\documentclass[11pt]{article}"), "article");
  EXPECT_EQ(read_project_text(folder.path() / "P", "sub/main.tex"), "hi");
  EXPECT_FALSE(read_project_text(folder.path() / "P", "none.tex"));
}

}  // namespace
}  // namespace vask
