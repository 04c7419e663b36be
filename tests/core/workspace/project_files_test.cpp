#include "core/workspace/project_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.hpp"
#include "tests/support/unprivileged.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::vector<std::string> paths_of(const std::vector<ProjectFile>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(file.path);
  return out;
}

TEST(ProjectFileKind, FollowsTheExtension) {
  const std::vector<std::pair<std::string, std::optional<ProjectFileKind>>> cases = {
      {"main.tex", ProjectFileKind::tex},     {"chapter.TEX", ProjectFileKind::tex},
      {"a.ltx", ProjectFileKind::tex},        {"refs.bib", ProjectFileKind::bib},
      {"x.cls", ProjectFileKind::style},      {"x.cbx", ProjectFileKind::style},
      {"Plot.PNG", ProjectFileKind::image},   {"a.b.jpeg", ProjectFileKind::image},
      {"notes.txt", std::nullopt},            {"Makefile", std::nullopt},
      {".tex", std::nullopt},                 {"main.", std::nullopt},
      {"main.t\xE9x", std::nullopt},
  };
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(project_file_kind(name), kind);
  }
}

TEST(ListProjectFiles, WalksDepthFirstInByteOrderAndSkipsWhatIsNoProjectFile) {
  TempFolder temp;
  for (const auto* path : {"a.tex", "c.tex", "B.tex", "b/x.bib", "b/y/z.png", "notes.txt",
                           "Makefile", "chapter.TEX", ".git/config.tex", ".vask/build/m.pdf",
                           "node_modules/a.sty", "target/x.tex", "sub/target/y.tex"})
    temp.write(path);
  fs::create_symlink(temp.path() / "a.tex", temp.path() / "link.tex");
  fs::create_directory_symlink(temp.path() / "b", temp.path() / "linked-folder");

  std::vector<ProjectFile> files;
  ASSERT_FALSE(list_project_files(temp.path(), temp.path(), 0, files));
  EXPECT_EQ(paths_of(files), (std::vector<std::string>{"B.tex", "a.tex", "b/x.bib", "b/y/z.png",
                                                       "c.tex", "chapter.TEX"}));
  EXPECT_EQ(files[0].kind, ProjectFileKind::tex);
  EXPECT_EQ(files[2].kind, ProjectFileKind::bib);
  EXPECT_EQ(files[3].kind, ProjectFileKind::image);
}

TEST(ListProjectFiles, ListsEightLevelsDownAndNoFurther) {
  TempFolder temp;
  temp.write("1/2/3/4/5/6/7/8/deep.tex");
  temp.write("1/2/3/4/5/6/7/8/9/deeper.tex");
  std::vector<ProjectFile> files;
  ASSERT_FALSE(list_project_files(temp.path(), temp.path(), 0, files));
  EXPECT_EQ(paths_of(files), std::vector<std::string>{"1/2/3/4/5/6/7/8/deep.tex"});
}

TEST(ListProjectFiles, StopsAtTheFileLimit) {
  TempFolder temp;
  for (int i = 0; i < 6000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.tex", i);
    temp.write(name);
  }
  std::vector<ProjectFile> files;
  ASSERT_FALSE(list_project_files(temp.path(), temp.path(), 0, files));
  ASSERT_EQ(files.size(), 5000u);
  EXPECT_EQ(files.back().path, "f4999.tex");
}

TEST(ListProjectFiles, LeavesOutASubFolderItCannotOpenButFailsOnTheProjectItself) {
  TempFolder temp;
  temp.write("main.tex");
  temp.write("locked/secret.tex");
  const fs::path root = temp.path();
  EXPECT_TRUE(testing::run_unprivileged(root, [&] {
    fs::permissions(root / "locked", fs::perms::none);
    std::vector<ProjectFile> files;
    if (list_project_files(root, root, 0, files)) return false;
    if (paths_of(files) != std::vector<std::string>{"main.tex"}) return false;
    fs::permissions(root, fs::perms::none);
    files.clear();
    const bool refused = list_project_files(root, root, 0, files).value() == EACCES;
    fs::permissions(root, fs::perms::owner_all);
    fs::permissions(root / "locked", fs::perms::owner_all);
    return refused;
  }));
}

struct MainFileCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // path, contents
  std::optional<std::string> expected;
};

TEST(FindMainFile, ChoosesByRootCommentThenDocumentClass) {
  const std::string cls = "\\documentclass{article}\n";
  std::string late_class;
  for (int i = 0; i < 200; ++i) late_class += "text\n";
  late_class += cls;
  std::string in_time;
  for (int i = 0; i < 199; ++i) in_time += "text\n";
  in_time += cls;

  const std::vector<MainFileCase> cases = {
      {"no tex files", {{"notes.bib", ""}}, std::nullopt},
      {"no class line", {{"a.tex", "hello\n"}}, std::nullopt},
      {"stem main wins", {{"main.tex", cls}, {"thesis.tex", cls}}, "main.tex"},
      {"stem before depth", {{"chapters/main.tex", cls}, {"paper.tex", cls}}, "chapters/main.tex"},
      {"fewer parts", {{"b.tex", cls}, {"sub/a.tex", cls}}, "b.tex"},
      {"shorter path", {{"ab.tex", cls}, {"b.tex", cls}}, "b.tex"},
      {"byte order", {{"a.tex", cls}, {"b.tex", cls}}, "a.tex"},
      {"root comment beats class",
       {{"a.tex", cls}, {"chapters/intro.tex", "% !TEX root = ../thesis.tex\n"},
        {"main.tex", cls}, {"thesis.tex", "no class\n"}},
       "thesis.tex"},
      {"tight root comment", {{"a.tex", "%!TEX root=b.tex\n"}, {"b.tex", ""}, {"c.tex", cls}},
       "b.tex"},
      {"wrong case is no root comment",
       {{"a.tex", "% !TeX root = b.tex\n" + cls}, {"b.tex", ""}}, "a.tex"},
      {"missing equals is no root comment",
       {{"a.tex", "% !TEX root b.tex\n" + cls}, {"b.tex", ""}}, "a.tex"},
      {"unlisted root target ends the file",
       {{"a.tex", "% !TEX root = gone.tex\n" + cls}, {"b.tex", cls}}, "b.tex"},
      {"root outside the project is passed over",
       {{"a.tex", "% !TEX root = ../../outside.tex\n" + cls}}, std::nullopt},
      {"class line before root comment decides",
       {{"a.tex", cls + "% !TEX root = b.tex\n"}, {"b.tex", cls}}, "a.tex"},
      {"indented class line", {{"a.tex", "  \\documentclass{article}\n"}}, "a.tex"},
      {"commented class line", {{"a.tex", "% \\documentclass{article}\n"}}, std::nullopt},
      {"text before class", {{"a.tex", "x \\documentclass{article}\n"}}, std::nullopt},
      {"class then comment", {{"a.tex", "\\documentclass{article} % x\n"}}, "a.tex"},
      {"escaped percent keeps the line",
       {{"a.tex", "\\%\\documentclass\n"}}, std::nullopt},
      {"class on line 200", {{"a.tex", in_time}}, "a.tex"},
      {"class on line 201", {{"a.tex", late_class}}, std::nullopt},
      {"invalid UTF-8 ends the file", {{"a.tex", "caf\xE9\n" + cls}}, std::nullopt},
      {"CRLF lines", {{"a.tex", "% !TEX root = b.tex\r\n"}, {"b.tex", ""}}, "b.tex"},
      {"class lines inside verbatim examples",
       {{"a.tex", "Start.\n\\begin{verbatim}\n\\documentclass{article}\n\\end{verbatim}\n"},
        {"b.tex", "\\begin{lstlisting}[language=TeX]\n" + cls + "\\end{lstlisting}\n"},
        {"c.tex", "\\begin{filecontents*}{x.tex}\n" + cls + "\\end{filecontents*}\n"},
        {"d.tex", "\\iffalse\n" + cls + "\\fi\n"},
        {"e.tex", "\\begin{comment}\n" + cls + "\\end{comment}\n"},
        {"thesis/paper.tex", cls}},
       "thesis/paper.tex"},
      {"class line after a closed example",
       {{"a.tex", "\\begin{filecontents}{refs.bib}\n@book{x}\n\\end{filecontents}\n" + cls}}, "a.tex"},
      {"an example opened and closed on one line", {{"a.tex", "\\begin{verbatim}x\\end{verbatim}\n" + cls}}, "a.tex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    for (const auto& [path, contents] : c.files) temp.write(path, contents);
    std::vector<ProjectFile> files;
    ASSERT_FALSE(list_project_files(temp.path(), temp.path(), 0, files));
    EXPECT_EQ(find_main_file(temp.path(), files), c.expected);
  }
}

TEST(ProjectInfoJson, WritesKindsAndANullRoot) {
  const ProjectInfo info{"/p/x", "x", {{"a.tex", ProjectFileKind::tex}}, std::nullopt};
  EXPECT_EQ(to_json(info), Json::parse(R"({"dir":"/p/x","name":"x",
      "files":[{"path":"a.tex","kind":"tex"}],"root":null})"));
}

}  // namespace
}  // namespace vask
