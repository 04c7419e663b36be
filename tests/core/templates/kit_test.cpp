/*
 * Tests that import a journal's class kit or a single Pandoc template into a store. The source
 * files and the store lie side by side in a temporary folder. A test writes the source, runs the
 * import, and checks the returned info, the stored files or the error text. Refused imports are
 * expected to leave no store folder behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/templates/operations.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

void make_file(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A store that was never created counts as having no draft. The check is needed because
// directory_iterator throws on a missing folder.
bool has_draft(const fs::path& store) {
  if (!fs::exists(store)) return false;
  for (const auto& entry : fs::directory_iterator(store))
    if (entry.path().filename().string().starts_with(".draft-")) return true;
  return false;
}

// Gives the class a description, two options and a reference to an image. The kits that use this
// text hold no logo file, so an image that can't be found must not stop the import.
const char* kClass =
    "\\ProvidesClass{jnl}[2024/01/15 1.2 - Journal article class]\n"
    "\\DeclareOption{twocolumn}{}\\DeclareOption{review}{}\n"
    "\\includegraphics{logo}\n";

TEST(ClassKit, ChoosesTheBibliographyStyle) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> style;
  };
  // A style named in a sample document wins if the kit has that .bst file. Otherwise a single .bst
  // is taken, as with plain2, where the sample names a style the kit lacks. With several, the one
  // whose name starts with the class name is taken, ignoring case, so JNL-author matches jnl. Two
  // such matches give no style.
  const Case cases[] = {
      {"sample names one",
       {{"jnl.cls", kClass}, {"jnl-num.bst", ""}, {"jnl-harv.bst", ""}, {"sample.tex", "\\bibliographystyle{jnl-num}"}},
       "jnl-num"},
      {"two matching stems", {{"jnl.cls", kClass}, {"jnl-num.bst", ""}, {"jnl-harv.bst", ""}}, std::nullopt},
      {"single bst", {{"jnl.cls", kClass}, {"plain2.bst", ""}, {"s.tex", "\\bibliographystyle{other}"}}, "plain2"},
      {"none", {{"jnl.cls", kClass}}, std::nullopt},
      {"one match by name", {{"jnl.cls", kClass}, {"JNL-author.bst", ""}, {"other.bst", ""}}, "JNL-author"},
  };
  for (const auto& c : cases) {
    // A new folder per case, so that .bst files from one kit can't affect the choice in the next.
    TempFolder folder;
    for (const auto& [name, text] : c.files) make_file(folder.path() / "kit" / name, text);
    auto made = import_class_kit(folder.path() / "store", {folder.path() / "kit"});
    ASSERT_TRUE(made) << c.label << ": " << template_error_text(made.error());
    EXPECT_EQ(made->bibliography_style, c.style) << c.label;
    EXPECT_EQ(made->class_name, "jnl");
    EXPECT_EQ(made->name, "jnl");
    EXPECT_EQ(made->description, "Journal article class");
    EXPECT_EQ(made->class_options, (std::vector<std::string>{"twocolumn", "review"}));
    EXPECT_EQ(made->kind, TemplateKind::class_kit);
  }
}

TEST(ClassKit, MainClassImagesAndFlattening) {
  TempFolder folder;
  const fs::path kit = folder.path() / "kit";
  // a.cls comes first by name, but the sample document further down uses b, and that has to decide
  // the main class.
  make_file(kit / "a.cls", "\\ProvidesClass{a}");
  make_file(kit / "b.cls", "\\includegraphics{logo}\\ProvidesClass{b}[2020/01/01 v1 Bee]");
  // b.cls asks for "logo" without an extension, and logo.eps answers to it. unnamed.png and
  // figures/fig1.pdf are mentioned nowhere and stay out.
  make_file(kit / "logo.eps");
  make_file(kit / "unnamed.png");
  make_file(kit / "figures" / "fig1.pdf");
  make_file(kit / "sample.tex", "\\documentclass[review]{b}");
  // The stored kit is flat, so only one x.sty can be kept, and the top-level file must win. The
  // nested one lies in folder a, which sorts earlier, so taking the first file found in name order
  // would pick the wrong one.
  make_file(kit / "x.sty", "top");
  make_file(kit / "a" / "x.sty", "nested");
  make_file(kit / ".git" / "y.sty");
  make_file(kit / "__MACOSX" / "z.sty");
  // A leading dot alone is no reason to leave a file out; .git and __MACOSX are skipped as
  // folders.
  make_file(kit / ".hidden.sty");
  make_file(kit / "notes.txt");
  auto made = import_class_kit(folder.path() / "store", {kit});
  ASSERT_TRUE(made) << template_error_text(made.error());
  EXPECT_EQ(made->class_name, "b");
  EXPECT_EQ(made->description, "Bee");
  // The list is flat and sorted. The sample document and the text file helped or lay in the kit
  // but aren't part of the template.
  EXPECT_EQ(made->files, (std::vector<std::string>{".hidden.sty", "a.cls", "b.cls", "logo.eps", "x.sty"}));
  std::ifstream copied(folder.path() / "store" / made->id / "files" / "x.sty");
  std::string text;
  copied >> text;
  EXPECT_EQ(text, "top");

  // Here the sample names a class that isn't in the kit, so the choice falls back to the first
  // .cls file by name.
  TempFolder other;
  make_file(other.path() / "kit" / "a.cls");
  make_file(other.path() / "kit" / "b.cls");
  make_file(other.path() / "kit" / "s.tex", "\\documentclass{article}");
  auto first = import_class_kit(other.path() / "store", {other.path() / "kit"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->class_name, "a");
}

TEST(ClassKit, Refusals) {
  TempFolder folder;
  const fs::path base = folder.path();
  make_file(base / "sample.tex", "\\documentclass{x}");
  make_file(base / "kit" / "readme.txt");
  // One byte above the limit of 5242880.
  make_file(base / "big" / "huge.cls", std::string(5242881, 'x'));
  struct Case {
    std::vector<fs::path> selection;
    std::string message;
  };
  // The wording follows the selection: loose files are called "The selection", while a folder is
  // named. The size message names the file and not the folder that was picked.
  const Case cases[] = {
      {{}, "Pick the class files or the folder from the journal's author kit."},
      {{base / "sample.tex"},
       "The selection has no .cls file. Pick the .cls file or the folder from the journal's author kit."},
      {{base / "kit"}, "kit has no .cls file. Pick the folder from the journal's author kit."},
      {{base / "big"}, "huge.cls is larger than 5 MB. Pick a smaller file."},
  };
  for (const auto& c : cases) {
    auto failed = import_class_kit(base / "store", c.selection);
    ASSERT_FALSE(failed) << c.message;
    EXPECT_EQ(template_error_text(failed.error()), c.message);
  }
  auto missing = import_class_kit(base / "store", {base / "gone"});
  ASSERT_FALSE(missing);
  // Only the kind is compared, as the text for a missing path carries more than a fixed sentence.
  EXPECT_EQ(missing.error().kind, TemplateError::Kind::access);
  // Checked once after the whole series: a single refusal that had created the store would fail
  // here.
  EXPECT_FALSE(fs::exists(base / "store"));
}

TEST(ClassKit, FiveMegabyteClassImports) {
  TempFolder folder;
  // Exactly 5242880 bytes, the largest class file accepted. It holds nothing but x, so a class
  // that declares no name or description can still be imported.
  make_file(folder.path() / "k" / "exact.cls", std::string(5242880, 'x'));
  // The file itself is selected here, not its folder.
  auto made = import_class_kit(folder.path() / "store", {folder.path() / "k" / "exact.cls"});
  ASSERT_TRUE(made) << template_error_text(made.error());
  EXPECT_EQ(made->files, std::vector<std::string>{"exact.cls"});
  EXPECT_FALSE(has_draft(folder.path() / "store"));
}

TEST(PandocTemplate, ImportsTemplatesWithABodyPlaceholder) {
  struct Case {
    std::string file, text;
    bool ok;
    std::optional<std::string> class_name;
    std::string message;
  };
  // Both $body$ and ${body} count, even inside a TeX comment. A class given as a placeholder,
  // $documentclass$, is no class name and leaves the field empty. The extension ignores case, and
  // .ltx is refused although the text has a body placeholder.
  const Case cases[] = {
      {"t.tex", "\\documentclass{article}\n${body}\n", true, "article"},
      {"T.LATEX", "\\documentclass{$documentclass$}\n$body$\n", true, std::nullopt},
      {"c.latex", "\\documentclass[$opts$]{report}\n% $body$\n", true, "report"},
      {"n.latex", "$body$", true, std::nullopt},
      {"bad\xff.tex", "\xff $body$", true, std::nullopt},
      {"t.ltx", "$body$", false, {}, "t.ltx isn't a Pandoc LaTeX template. Pick a .latex or .tex file."},
      {"nobody.tex", "\\documentclass{article}", false, {},
       "nobody.tex has no $body$ placeholder, so Pandoc can't use it. Pick a template made for Pandoc's LaTeX output."},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    make_file(folder.path() / c.file, c.text);
    auto made = import_pandoc_template(folder.path() / "store", folder.path() / c.file);
    // ASSERT, because the code below reads either the error or the value and needs to know which
    // one is there.
    ASSERT_EQ(made.ok(), c.ok) << c.file;
    if (!made) {
      EXPECT_EQ(template_error_text(made.error()), c.message);
      EXPECT_FALSE(fs::exists(folder.path() / "store"));
      continue;
    }
    EXPECT_EQ(made->class_name, c.class_name) << c.file;
    EXPECT_EQ(made->kind, TemplateKind::pandoc);
    // Whatever the source was called, it is stored as template.latex, the name used in the
    // arguments for rendering.
    EXPECT_EQ(made->files, std::vector<std::string>{"template.latex"});
    std::ifstream stored(folder.path() / "store" / made->id / "files" / "template.latex", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(stored)), {});
    // The source with the byte 0xFF is cleaned on import, so the stored copy no longer holds it.
    EXPECT_EQ(text.find('\xff'), std::string::npos);
  }
  // Importing the same file twice gives two templates with the same name. Only the ids tell them
  // apart.
  TempFolder twice;
  make_file(twice.path() / "same.tex", "$body$");
  auto a = import_pandoc_template(twice.path() / "store", twice.path() / "same.tex");
  auto b = import_pandoc_template(twice.path() / "store", twice.path() / "same.tex");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_EQ(a->name, "same");
  EXPECT_EQ(b->name, "same");
}

}  // namespace
}  // namespace vask
