/*
 * Tests that build a project from a stored template, on real folders and with a real or scripted
 * Pandoc. The fixture keeps a template store and a parent folder for projects inside one temporary
 * folder. A test first stores a template there, then calls create_project_from_template and looks
 * at the project it returns or at the error text. Failure cases also check that no half-made
 * project stays behind, which lets the cases of a table share one project name.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "core/templates/operations.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// The parent folders come first because an ofstream doesn't create them: it would fail silently,
// and the test would break later for a confusing reason.
void make_file(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Takes the folder beside the fixtures: with VASK_FIXTURES set to /t/fixtures this gives
// /t/pandoc/bin/pandoc. A trailing slash in the macro would break it, since parent_path would then
// only strip the slash.
fs::path test_pandoc() { return fs::path(VASK_FIXTURES).parent_path() / "pandoc" / "bin" / "pandoc"; }

// A script that stands in for Pandoc and fails the way the test wants.
fs::path fake_pandoc(const fs::path& folder, const std::string& body) {
  const fs::path program = folder / "fake-pandoc";
  // Writing to the same path again truncates the old script, so a loop can give the program new
  // behaviour in each round.
  make_file(program, "#!/bin/sh\n" + body + "\n");
  // A new file has no execute bit, and the system refuses to start a script without one.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// GoogleTest builds a new fixture object for each test, so folder_ starts empty and templates
// stored by one test can't reach another.
class FromTemplate : public ::testing::Test {
 protected:
  // A stored template of `kind` with `files` below its files folder.
  std::string store_template(TemplateKind kind, const std::vector<std::pair<std::string, std::string>>& files,
                             const std::string& id = "t-00000001") {
    // The files list in the info stays empty although files are written below. Tests that use this
    // helper therefore depend on what lies in the files folder, not on the recorded list.
    TemplateInfo info;
    info.id = id;
    info.name = "Tmpl";
    info.kind = kind;
    info.created_at = "2026-01-01T00:00:00Z";
    // Created even when `files` is empty. It also makes the template folder that the info file is
    // written into.
    fs::create_directories(store() / id / "files");
    for (const auto& [path, text] : files) make_file(store() / id / "files" / path, text);
    // EXPECT and not ASSERT, because ASSERT returns without a value and wouldn't compile in a
    // function that returns a string.
    EXPECT_TRUE(write_template_info(store() / id, info));
    return id;
  }
  fs::path store() const { return folder_.path() / "store"; }
  fs::path parent() const { return folder_.path() / "projects"; }
  void SetUp() override { fs::create_directories(parent()); }

  TempFolder folder_;
};

TEST_F(FromTemplate, CopiesTheFilesAndWritesTheCallersOnTop) {
  // main.tex is in the template and among the caller's files with different text, so the result
  // shows which of the two wins.
  const auto id = store_template(TemplateKind::class_kit, {{"main.tex", "template"}, {"mycls.cls", "cls"}});
  auto made = create_project_from_template(store(), id, parent(), "Paper", {},
                                           {{"main.tex", "mine"}, {"sub/../notes/a.tex", "a"}}, std::nullopt);
  ASSERT_TRUE(made) << template_error_text(made.error());
  EXPECT_EQ(*made, parent() / "Paper");
  EXPECT_EQ(read_all(*made / "main.tex"), "mine");
  EXPECT_EQ(read_all(*made / "mycls.cls"), "cls");
  // The path sub/../notes/a.tex resolves to notes/a.tex, which is still inside the project, so it
  // is accepted. A path such as ../x.tex is refused in the next test.
  EXPECT_EQ(read_all(*made / "notes" / "a.tex"), "a");
}

TEST_F(FromTemplate, FailuresBeforeAndAfterTheFolderExists) {
  // Explicit ids keep the two templates apart. With the default id the second would be written
  // into the folder of the first.
  const auto pandoc_id = store_template(TemplateKind::pandoc, {{"template.latex", "$body$"}}, "p-1");
  const auto class_id = store_template(TemplateKind::class_kit, {{"a.cls", "x"}}, "c-1");
  // The file inside shows at the end that refusing a taken name neither replaced nor emptied the
  // folder.
  make_file(parent() / "Taken" / "keep.txt", "kept");
  struct Case {
    std::string label, id, name;
    std::vector<TemplateFile> files;
    std::string message;
  };
  // An id that would leave the store, such as ../c-1, gets the same message as an unknown one. The
  // Pandoc case fails because no program is passed, before the project folder may appear.
  const Case cases[] = {
      {"unknown id", "gone-1", "A", {}, "This template no longer exists. Reopen the template list."},
      {"bad id", "../c-1", "A", {}, "This template no longer exists. Reopen the template list."},
      {"no pandoc", pandoc_id, "A", {},
       "Pandoc templates need Pandoc, which isn't installed yet. Download Pandoc and try again."},
      {"bad caller path", class_id, "A", {{"../x.tex", ""}}, "../x.tex: the path leads outside the project"},
      {"taken", class_id, "Taken", {}, (parent() / "Taken").string() + " already exists. Pick another name."},
  };
  for (const auto& c : cases) {
    auto failed = create_project_from_template(store(), c.id, parent(), c.name, {}, c.files, std::nullopt);
    ASSERT_FALSE(failed) << c.label;
    // Only the start of this message is compared: the path as the caller wrote it, followed by a
    // colon.
    if (c.label == "bad caller path")
      EXPECT_TRUE(template_error_text(failed.error()).starts_with("../x.tex: ")) << template_error_text(failed.error());
    else
      EXPECT_EQ(template_error_text(failed.error()), c.message) << c.label;
    // A leftover folder would also spoil the next case, which would then fail because the name is
    // taken.
    EXPECT_FALSE(fs::exists(parent() / "A")) << c.label;
  }
  EXPECT_EQ(read_all(parent() / "Taken" / "keep.txt"), "kept");

  // The info file stays, so the template is still found and the failure comes from its files
  // folder. The error has to name that folder, and B must not remain.
  fs::remove_all(store() / class_id / "files");
  auto no_files = create_project_from_template(store(), class_id, parent(), "B", {}, {}, std::nullopt);
  ASSERT_FALSE(no_files);
  EXPECT_TRUE(template_error_text(no_files.error())
                  .starts_with("Vask couldn't access " + (store() / class_id / "files").string() + ": "));
  EXPECT_FALSE(fs::exists(parent() / "B"));
}

TEST_F(FromTemplate, RendersPandocTemplatesWithTheMetadata) {
  // Only template.latex at the top is the Pandoc template. The file of the same name in sub is an
  // ordinary one and must arrive unchanged, like the image.
  const auto id = store_template(TemplateKind::pandoc,
                                 {{"template.latex", "\\documentclass{article}\n\\title{$title$}\n"
                                                     "$for(author)$A:$author$;$endfor$ D:$date$\n$body$\n"},
                                  {"sub/template.latex", "kept"},
                                  {"logo.png", "png"}});
  // Values carry stray blanks and one author is empty. The expected output has "My Paper" trimmed
  // and the loop run twice, giving A:Ann;A:Ben; with no entry for the empty name.
  TemplateMeta meta{"  My Paper ", "2026-05-01", {"Ann", "", " Ben "}};
  auto made = create_project_from_template(store(), id, parent(), "Rendered", meta, {}, test_pandoc());
  ASSERT_TRUE(made) << template_error_text(made.error());
  // The rendered result is main.tex, so the template source itself must not end up in the project.
  EXPECT_FALSE(fs::exists(*made / "template.latex"));
  EXPECT_EQ(read_all(*made / "sub" / "template.latex"), "kept");
  EXPECT_EQ(read_all(*made / "logo.png"), "png");
  const std::string main = read_all(*made / "main.tex");
  EXPECT_NE(main.find("\\title{My Paper}"), std::string::npos) << main;
  EXPECT_NE(main.find("A:Ann;A:Ben;"), std::string::npos) << main;
  EXPECT_NE(main.find("D:2026-05-01"), std::string::npos) << main;
}

TEST(TemplateRender, ArgumentsLeaveOutBlankValues) {
  // The blank title and the empty date produce no -M pair at all, and neither does the empty
  // author. The remaining authors get one pair each, in their order, with " Ben " trimmed.
  const auto arguments = template_render_arguments("/t/files", {"   ", "", {"Ann", "", " Ben "}});
  EXPECT_EQ(arguments, (std::vector<std::string>{"--from", "markdown", "--to", "latex", "--standalone", "--template",
                                                 "/t/files/template.latex", "-M", "author=Ann", "-M", "author=Ben"}));
}

TEST_F(FromTemplate, RenderFailuresRemoveTheFolder) {
  const auto id = store_template(TemplateKind::pandoc, {{"template.latex", "$body$"}});
  struct Case {
    std::string label, script, message;
  };
  // The first script prints five lines, one of them blank. The message keeps the first three lines
  // that have text, trimmed and joined by spaces, so "fourth" is dropped. With nothing on the
  // error stream the exit status is named instead. The last script exits with success, but \377 is
  // the byte 0xFF, which can't occur in UTF-8, so its output is refused.
  const Case cases[] = {
      {"long error", "printf 'first\\n\\n  second  \\r\\nthird\\nfourth\\n' >&2; exit 3",
       "Pandoc couldn't render the template Tmpl (first second third). Fix the template file and import it again."},
      {"silent", "exit 4",
       "Pandoc couldn't render the template Tmpl (it exited with exit status 4). Fix the template file and import it "
       "again."},
      {"not UTF-8", "printf 'a\\377b'",
       "Pandoc couldn't render the template Tmpl (the output isn't valid UTF-8). Fix the template file and import it "
       "again."},
  };
  for (const auto& c : cases) {
    const fs::path program = fake_pandoc(folder_.path(), c.script);
    auto failed = create_project_from_template(store(), id, parent(), "R", {}, {}, program);
    ASSERT_FALSE(failed) << c.label;
    EXPECT_EQ(template_error_text(failed.error()), c.message) << c.label;
    EXPECT_FALSE(fs::exists(parent() / "R")) << c.label;
  }
  // A program that doesn't exist is reported as a path that can't be accessed, not as a fault in
  // the template.
  auto missing = create_project_from_template(store(), id, parent(), "R", {}, {}, folder_.path() / "no-pandoc");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(template_error_text(missing.error()).starts_with("Vask couldn't access " + (folder_.path() / "no-pandoc").string()));
  EXPECT_FALSE(fs::exists(parent() / "R"));
}

}  // namespace
}  // namespace vask
