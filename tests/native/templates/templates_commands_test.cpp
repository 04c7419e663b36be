/*
 * Drives the template commands through a command table, following templates from import or saving
 * to the projects made from them. State carries over between calls within a test: an import or
 * save answers an id, and later calls name the template by it, so the order of steps matters. Each
 * test gets its own temporary folder, which holds both the sources and the folder for new
 * projects. Checks cover the JSON answers as well as the files that end up on disk.
 */
#include "apps/desktop/native/templates/templates.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/convert/pandoc.hpp"
#include "tests/support/archive_writer.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::FakeApp;
using testing::TempFolder;

// An ofstream doesn't create missing folders, so the parents are made first. Binary mode keeps the
// text byte for byte.
void make_file(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class TemplateCommands : public ::testing::Test {
 protected:
  TemplateCommands() : app_(temp_.path()), states_(std::nullopt, std::nullopt) {
    register_template_commands(table_);
    // The folder for new projects exists before any command runs, so a test that expects a failure
    // can't get it from a missing parent.
    fs::create_directories(parent());
  }
  Answer call(std::string_view name, Json args = Json::object()) {
    return call_command(table_, app_, states_, name, std::move(args));
  }
  fs::path parent() const { return temp_.path() / "projects"; }

  // temp_ comes first because app_ is built from its path, and members are initialised in the
  // order of declaration.
  TempFolder temp_;
  FakeApp app_;
  SharedStates states_;
  CommandTable table_;
};

TEST_F(TemplateCommands, ImportListRenameCreateRemove) {
  auto empty = call("templates_list");
  ASSERT_EQ(empty.kind, Answer::Kind::json);
  // With no templates the answer is an empty array and not null.
  EXPECT_EQ(empty.value, Json::array());

  make_file(temp_.path() / "kit" / "jnl.cls", "\\ProvidesClass{jnl}[2024/01/01 v1 Journal]\\DeclareOption{review}{}");
  make_file(temp_.path() / "kit" / "jnl.bst");
  // The path given is the folder, so the import has to find the class and the bibliography style
  // inside it. The checks below tie review to the DeclareOption line and the style name jnl to
  // jnl.bst.
  auto imported = call("templates_import_class", {{"paths", {(temp_.path() / "kit").string()}}});
  ASSERT_EQ(imported.kind, Answer::Kind::json) << imported.value;
  const std::string id = imported.value["id"];
  EXPECT_EQ(imported.value["kind"], "class");
  EXPECT_EQ(imported.value["classOptions"], Json::array({"review"}));
  EXPECT_EQ(imported.value["bibliographyStyle"], "jnl");
  // The record goes out with its keys in field order.
  ASSERT_TRUE(imported.encoded);
  // Key order can't be seen through lookups in the parsed value, so the encoded text itself is
  // compared up to the description key.
  EXPECT_TRUE(imported.encoded->starts_with("{\"id\":\"" + id + "\",\"name\":\"jnl\",\"description\":"))
      << *imported.encoded;

  auto listed = call("templates_list");
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["id"], id);

  auto renamed = call("templates_rename", {{"id", id}, {"name", " Journal "}, {"description", ""}});
  ASSERT_EQ(renamed.kind, Answer::Kind::json) << renamed.value;
  // The spaces around the name are trimmed before it is stored.
  EXPECT_EQ(renamed.value["name"], "Journal");

  auto created = call("templates_create_project",
                      {{"id", id},
                       {"parent", parent().string()},
                       {"name", "Paper"},
                       {"meta", {{"title", "T"}}},
                       {"files", {{{"path", "main.tex"}, {"contents", "\\documentclass{jnl}"}}}}});
  ASSERT_EQ(created.kind, Answer::Kind::json) << created.value;
  EXPECT_EQ(created.value, (parent() / "Paper").string());
  // The call passed just main.tex, so jnl.cls can have come only from the template.
  EXPECT_TRUE(fs::exists(parent() / "Paper" / "jnl.cls"));

  auto removed = call("templates_remove", {{"id", id}});
  ASSERT_EQ(removed.kind, Answer::Kind::json);
  EXPECT_TRUE(removed.value.is_null());
  // Removing the same id twice must fail with a message for the user, which also shows that the
  // first call really dropped the template.
  auto again = call("templates_remove", {{"id", id}});
  ASSERT_EQ(again.kind, Answer::Kind::failure);
  EXPECT_EQ(again.value, "This template no longer exists. Reopen the template list.");
}

TEST_F(TemplateCommands, PandocTemplateWithoutPandocCarriesThePrefix) {
  make_file(temp_.path() / "t.latex", "$body$");
  // The import must succeed whether or not Pandoc is present; only creating a project from the
  // template needs it.
  auto imported = call("templates_import_pandoc", {{"path", (temp_.path() / "t.latex").string()}});
  ASSERT_EQ(imported.kind, Answer::Kind::json) << imported.value;
  // The data folder holds no Pandoc; PATH may, so only check when none is found there.
  if (find_pandoc(app_.data_dir())) GTEST_SKIP() << "a Pandoc is installed on this machine";
  auto created = call("templates_create_project", {{"id", imported.value["id"]},
                                                   {"parent", parent().string()},
                                                   {"name", "P"},
                                                   {"meta", Json::object()},
                                                   {"files", Json::array()}});
  ASSERT_EQ(created.kind, Answer::Kind::failure);
  // The text before the colon is part of the answer, so a caller can tell this failure from others
  // by its prefix.
  EXPECT_EQ(created.value,
            "pandoc-missing:Pandoc templates need Pandoc, which isn't installed yet. Download Pandoc and try again.");
  // The failed creation must leave no project folder behind.
  EXPECT_FALSE(fs::exists(parent() / "P"));
}

TEST_F(TemplateCommands, SaveProjectAndArchive) {
  make_file(temp_.path() / "Thesis" / "main.tex", "\\documentclass{book}");
  auto saved = call("templates_save_project",
                    {{"project", (temp_.path() / "Thesis").string()}, {"name", ""}, {"description", "d"}});
  ASSERT_EQ(saved.kind, Answer::Kind::json) << saved.value;
  // The name comes from the project folder, while the class name comes from the documentclass line
  // in main.tex.
  EXPECT_EQ(saved.value["name"], "Thesis");
  EXPECT_EQ(saved.value["className"], "book");
  auto from_saved = call("templates_create_project", {{"id", saved.value["id"]},
                                                      {"parent", parent().string()},
                                                      {"name", "Copy"},
                                                      {"meta", Json::object()},
                                                      {"files", Json::array()}});
  ASSERT_EQ(from_saved.kind, Answer::Kind::json) << from_saved.value;
  // The files list was empty, so main.tex must have been copied from the saved template.
  EXPECT_TRUE(fs::exists(parent() / "Copy" / "main.tex"));

  testing::write_test_archive(temp_.path() / "src.zip", testing::ArchiveFormat::zip, {{"paper/main.tex", "m"}});
  auto made = call("templates_create_project_from_archive",
                   {{"archive", (temp_.path() / "src.zip").string()}, {"parent", parent().string()}, {"name", "A"}});
  ASSERT_EQ(made.kind, Answer::Kind::json) << made.value;
  // The archive holds paper/main.tex, but the project gets A/main.tex: the single enclosing folder
  // is dropped.
  EXPECT_TRUE(fs::exists(parent() / "A" / "main.tex"));
  auto bad = call("templates_create_project_from_archive", {{"archive", 3}, {"parent", ""}, {"name", "A"}});
  // An argument of the wrong type, here a number for the archive path, must come back as a failure
  // answer and not as an exception out of the call.
  EXPECT_EQ(bad.kind, Answer::Kind::failure);
}

}  // namespace
}  // namespace vask::app
