/*
 * Tests that save a project folder as a template. They build a project on disk, save it into a
 * store beside it, and check which files were taken, what was read from the main document, and
 * what the store looks like afterwards. Size checks use files of exact length around the 200 MB
 * limit. Refusals must not create the store, and a copy that fails midway must leave it empty.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/templates/operations.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/unprivileged.hpp"

namespace vask {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

void make_file(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets the length with ftruncate instead of writing the bytes. On most file systems the file is
// then sparse, so even 200 MB costs little time or space.
void make_sized(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Tells whether an unfinished template is left. It returns early for a missing store, which the
// iterator would answer with an exception.
bool has_draft(const fs::path& store) {
  if (!fs::exists(store)) return false;
  for (const auto& entry : fs::directory_iterator(store))
    if (entry.path().filename().string().starts_with(".draft-")) return true;
  return false;
}

TEST(SaveProject, LeavesOutBuildOutputAndToolFolders) {
  TempFolder folder;
  const fs::path project = folder.path() / "Thesis";
  make_file(project / "main.tex", "\\documentclass[11pt]{article}\n\\bibliographystyle{plain}\n");
  // main.pdf goes because main.tex lies beside it. Paper.pdf stays, since its stem differs in case
  // from paper.tex, and so does figures/plot.pdf in its subfolder. .vscode is kept, while .vask,
  // .git and _minted-main are skipped.
  for (const char* name : {"main.pdf", "main.aux", "main.synctex.gz", ".vask/build/x", ".git/HEAD", "figures/plot.pdf",
                           "refs.bib", ".DS_Store", ".vscode/settings.json", "_minted-main/x.pyg", "paper.tex",
                           "Paper.pdf"})
    make_file(project / name);
  // The link leads out of the project. It must not be followed, or a file from elsewhere would be
  // copied into the template.
  fs::create_symlink("/etc/hostname", project / "outside.tex");
  const fs::path store = folder.path() / "store";
  // A blank name falls back to the name of the project folder, here Thesis, and the description is
  // trimmed.
  auto saved = save_project_as_template(store, project, "   ", " A thesis ");
  ASSERT_TRUE(saved) << template_error_text(saved.error());
  // Sorted with capitals before small letters, so Paper.pdf comes before figures.
  EXPECT_EQ(saved->files, (std::vector<std::string>{".vscode/settings.json", "Paper.pdf", "figures/plot.pdf",
                                                     "main.tex", "paper.tex", "refs.bib"}));
  EXPECT_EQ(saved->name, "Thesis");
  EXPECT_EQ(saved->description, "A thesis");
  EXPECT_TRUE(saved->id.starts_with("thesis-"));
  EXPECT_EQ(saved->kind, TemplateKind::project);
  EXPECT_EQ(saved->class_name, "article");
  // main.tex sets an option and a bibliography style, but for a saved project only the class name
  // is recorded.
  EXPECT_TRUE(saved->class_options.empty());
  EXPECT_FALSE(saved->bibliography_style);
  EXPECT_TRUE(fs::exists(store / saved->id / "files" / "figures" / "plot.pdf"));
  // Reads the info back from disk to show that the file list was stored and not just returned.
  auto read = read_template_info(store / saved->id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->files, saved->files);
  EXPECT_FALSE(has_draft(store));
}

TEST(SaveProject, RefusalsTouchNothing) {
  TempFolder folder;
  const fs::path store = folder.path() / "store";
  struct Case {
    std::string label;
    // Builds the project for its case when called and returns the folder to save, so the tables
    // below can hold setups that run one at a time.
    std::function<fs::path()> setup;
    std::string message;
  };
  const fs::path base = folder.path();
  const Case cases[] = {
      {"only build output",
       [&] {
         make_file(base / "Logs" / "main.log");
         make_file(base / "Logs" / "main.aux");
         return base / "Logs";
       },
       "Logs has no files to save as a template."},
      {"a file",
       [&] {
         make_file(base / "plain.txt");
         return base / "plain.txt";
       },
       (base / "plain.txt").string() + " isn't a folder."},
      {"over 200 MB",
       [&] {
         // 209715200 is 200 * 1024 * 1024. The first file alone is allowed; the single byte in the
         // second takes the sum over the limit.
         make_sized(base / "Big" / "a.dat", 209715200);
         make_sized(base / "Big" / "b.dat", 1);
         return base / "Big";
       },
       "Big is larger than 200 MB, so it can't be saved as a template. Remove large files such as datasets or "
       "videos and try again."},
  };
  for (const auto& c : cases) {
    auto failed = save_project_as_template(store, c.setup(), "x", "");
    ASSERT_FALSE(failed) << c.label;
    EXPECT_EQ(template_error_text(failed.error()), c.message) << c.label;
  }
  auto missing = save_project_as_template(store, base / "nope", "x", "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(template_error_text(missing.error()).starts_with("Vask couldn't access " + (base / "nope").string() + ": "));
  // Holds for the three cases and the missing project together, since they share one store path.
  EXPECT_FALSE(fs::exists(store));
}

TEST(SaveProject, TwoHundredMegabytesExactlyIsSaved) {
  TempFolder folder;
  const fs::path project = folder.path() / "Exact";
  // 209715199 and 1 add up to 209715200, which is still accepted. With no .tex file in the project
  // there is no class name.
  make_sized(project / "a.dat", 209715199);
  make_sized(project / "b.dat", 1);
  auto saved = save_project_as_template(folder.path() / "store", project, "Exact", "");
  ASSERT_TRUE(saved) << template_error_text(saved.error());
  EXPECT_FALSE(saved->class_name);
}

TEST(SaveProject, AFailedCopyLeavesNoDraft) {
  TempFolder folder;
  const fs::path project = folder.path() / "P";
  make_file(project / "a.tex");
  make_file(project / "locked.tex");
  const fs::path store = folder.path() / "store";
  // The store exists beforehand, because is_empty below throws on a missing folder.
  fs::create_directories(store);
  // Root may read a file whatever its mode, so the locked file would be copied without trouble.
  // Without root's rights, mode 0 makes the copy fail. The checks are joined into one result that
  // is asserted outside.
  const bool checked = testing::run_unprivileged(folder.path(), [&] {
    ::chmod((project / "locked.tex").c_str(), 0);
    auto failed = save_project_as_template(store, project, "P", "");
    return !failed &&
           template_error_text(failed.error()).starts_with("Vask couldn't access " + (project / "locked.tex").string()) &&
           !has_draft(store) && fs::is_empty(store);
  });
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace vask
