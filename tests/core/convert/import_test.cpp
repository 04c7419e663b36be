/*
 * Runs whole imports, from a document on disk to the preview and the staging folder. The tests
 * write their sources into a TempFolder, call import_document with a context, then check both the
 * returned ImportPreview and the files left in staging. Apart from the early refusals and the name
 * checks, they rely on a real Pandoc program kept beside the fixtures. The Word test first makes
 * its own input with run_pandoc and then imports that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_io.hpp"
#include "core/convert/import.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Notes = std::vector<std::string>;
using namespace std::chrono_literals;

// parent_path drops only the last component, so VASK_FIXTURES must not end in a slash; with one,
// the result would stay inside the fixtures folder.
fs::path test_pandoc() { return fs::path(VASK_FIXTURES).parent_path() / "pandoc" / "bin" / "pandoc"; }

// A default argument is evaluated at each call, so every context made without a flag gets its own,
// unset one, and no test can cancel another's run.
PandocContext context(CancelFlag cancel = std::make_shared<std::atomic<bool>>(false)) {
  return PandocContext{test_pandoc(), 120s, std::move(cancel)};
}

// A 1×1 PNG.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae\x42\x60\x82",
    70);

// The placeholder keeps an absent or unreadable file distinct from an empty one when the text is
// compared.
std::string read(const fs::path& path) { return read_file_if_readable(path).value_or("<none>"); }

TEST(ImportSourceOf, DecidesByTheExtensionAlone) {
  struct Case {
    const char* name;
    std::optional<ImportSource> source;
  };
  // Case doesn't matter for the extension. By the rules of std::filesystem, .docx is a name with a
  // leading dot and no extension, and .. has none either, so both give nullopt.
  const Case cases[] = {
      {"/d/Paper.DOCX", ImportSource::docx}, {"/d/notes.TXT", ImportSource::markdown},
      {"/d/a.mdown", ImportSource::markdown}, {"/d/a.mkd", ImportSource::markdown},
      {"/d/a.markdown", ImportSource::markdown}, {"/d/a.doc", std::nullopt}, {"/d/a.rtf", std::nullopt},
      {"/d/README", std::nullopt}, {"/d/.docx", std::nullopt}, {"/d/..", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(import_source_of(c.name), c.source);
  }
  EXPECT_EQ(suggested_import_name("/d/ My Paper .docx"), "My Paper");
  // The leading space makes .md an extension here. The stem is a single space, trimming empties
  // it, and the fallback name is used.
  EXPECT_EQ(suggested_import_name("/d/ .md"), "Imported");
}

TEST(ImportDocument, RefusesOtherKindsAndMissingFilesBeforeAnyRun) {
  TempFolder folder;
  // A folder with an accepted extension: it passes the check on the name but isn't a file, so it
  // gets the same message as gone.md.
  folder.folder("x.docx");
  folder.write("a.rtf");
  const fs::path staging = folder.path() / "staging";
  const auto refused = import_document(context(), folder.path() / "a.rtf", staging);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(conversion_error_text(refused.error()),
            (folder.path() / "a.rtf").string() + " isn't a Word document or a Markdown file.");
  for (const char* name : {"x.docx", "gone.md"}) {
    const auto gone = import_document(context(), folder.path() / name, staging);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(conversion_error_text(gone.error()), (folder.path() / name).string() + " doesn't exist anymore.");
  }
  EXPECT_FALSE(fs::exists(staging));
}

TEST(ImportDocument, ACancelledImportStopsWithTheCancelledError) {
  TempFolder folder;
  const auto input = folder.write("doc/a.md", "# A\n");
  const auto cancelled = import_document(context(std::make_shared<std::atomic<bool>>(true)), input,
                                         folder.path() / "staging");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind, ConvertErrorKind::cancelled);
}

TEST(ImportDocument, MarkdownWithMetadataReferencesBibliographiesAndImages) {
  TempFolder folder;
  folder.write("doc/a.bib", "\n@article{a1, title={A}}\n\n");
  folder.write("doc/b.json", R"([{"id":"b1","type":"book","title":"B","issued":{"date-parts":[[2001]]}}])");
  folder.write("doc/refs.yaml", "x");
  folder.write("doc/a.png", kPng);
  folder.write("doc/pics/a.png", kPng);
  folder.write("secret.png", kPng);
  // It exists, but above the document's folder, so it must be reported like missing.bib and its
  // leak entry must not reach refs.bib.
  folder.write("outside.bib", "@misc{leak, title={L}}");
  // The front matter mixes forms on purpose: one author is a map and one a plain string, the date
  // is a number, and the abstract has two paragraphs. a.png is used twice and pics/a.png once,
  // which makes two figures.
  const auto input = folder.write("doc/Paper Draft.md",
                                  "---\n"
                                  "title: My *big* day\n"
                                  "author:\n  - name: Ada\n    affiliation: X\n  - Bob\n"
                                  "date: 2024\n"
                                  "abstract: |\n  First.\n\n  Second.\n"
                                  "bibliography: [a.bib, b.json, refs.yaml, missing.bib, ../outside.bib]\n"
                                  "references:\n  - id: k1\n    type: book\n    title: T\n"
                                  "    issued: {date-parts: [[2020]]}\n"
                                  "---\n\n"
                                  "# Intro\n\nSee [@k1]. ![p](a.png) ![q](pics/a.png) ![r](a.png)\n\n"
                                  "![e](/etc/hostname) ![s](../secret.png) ![w](https://example.org/w.png)\n\n"
                                  "- one\n- two\n\n<b>bold</b>\n");
  const fs::path staging = folder.path() / "staging";
  const auto imported = import_document(context(), input, staging);
  ASSERT_TRUE(imported.ok()) << conversion_error_text(imported.error());
  const ImportPreview& preview = *imported;
  EXPECT_EQ(preview.source, ImportSource::markdown);
  EXPECT_EQ(preview.suggested_name, "Paper Draft");
  EXPECT_EQ(preview.title, "My \\emph{big} day");
  EXPECT_EQ(preview.authors, (Notes{"Ada", "Bob"}));
  EXPECT_EQ(preview.date, "2024");
  EXPECT_EQ(preview.abstract, "First.\n\nSecond.");
  EXPECT_EQ(preview.figures, 2u);
  EXPECT_TRUE(preview.bibliography);
  EXPECT_NE(preview.body.find("\\includegraphics[width=\\linewidth,keepaspectratio,alt={p}]{figures/a.png}"),
            std::string::npos)
      << preview.body;
  EXPECT_NE(preview.body.find("figures/a-2.png"), std::string::npos);
  EXPECT_NE(preview.body.find("\\item one\n\\item two"), std::string::npos) << preview.body;
  EXPECT_EQ(preview.body.find("\\tightlist"), std::string::npos);
  EXPECT_EQ(preview.body.find("\\label{intro}"), std::string::npos);  // no link names it
  EXPECT_EQ(read(staging / "figures" / "a.png"), kPng);
  EXPECT_FALSE(fs::exists(staging / "figures" / "secret.png"));
  EXPECT_FALSE(fs::exists(staging / ".media"));

  const std::string refs = read(staging / "refs.bib");
  // Entries from the front matter come first, then the bibliographies in their listed order. The
  // a1 pattern also checks that the blank lines around a.bib shrink to one before the next entry.
  // npos is the largest value, so a missing b1 would pass the order check alone; hence the test
  // for it first.
  const auto k1 = refs.find("@book{k1"), a1 = refs.find("@article{a1, title={A}}\n\n@"), b1 = refs.find("{b1,");
  EXPECT_TRUE(k1 != std::string::npos && a1 != std::string::npos && b1 != std::string::npos) << refs;
  EXPECT_TRUE(k1 < a1 && a1 < b1) << refs;
  EXPECT_EQ(refs.find("leak"), std::string::npos);
  EXPECT_TRUE(refs.ends_with("}\n") && !refs.ends_with("\n\n")) << refs;

  // The order of the notes is part of the result: bibliographies as listed, then images, then
  // HTML. The bold text counts as two pieces because its opening and closing tags are separate raw
  // nodes.
  EXPECT_EQ(preview.notes,
            (Notes{"Vask couldn't read the bibliography refs.yaml. Add its entries to refs.bib by hand.",
                   "The bibliography missing.bib isn't next to the document, so its entries are missing from "
                   "refs.bib.",
                   "The bibliography ../outside.bib isn't next to the document, so its entries are missing from "
                   "refs.bib.",
                   "Vask couldn't find \"/etc/hostname\" and \"../secret.png\", so they are left out.",
                   "1 image from the web is left out. Download it into figures to use it.",
                   "2 pieces of HTML are left out."}));
}

TEST(ImportDocument, CitationsWithoutABibliographyGetTheirNote) {
  TempFolder folder;
  // One citation group with two keys, and the note counts the keys.
  const auto input = folder.write("doc/a.md", "Text [@x; @y].\n");
  const fs::path staging = folder.path() / "staging";
  const auto imported = import_document(context(), input, staging);
  ASSERT_TRUE(imported.ok()) << conversion_error_text(imported.error());
  EXPECT_FALSE(imported->bibliography);
  EXPECT_FALSE(fs::exists(staging / "refs.bib"));
  EXPECT_EQ(imported->title, "");
  EXPECT_TRUE(imported->authors.empty());
  EXPECT_EQ(imported->notes,
            Notes{"The document cites 2 sources but has no bibliography. Add the entries to refs.bib."});
  EXPECT_TRUE(fs::exists(staging / ".document.json"));
  // With this template one Pandoc output carries the metadata as JSON and the body, and the marker
  // line shows where one ends and the other begins.
  EXPECT_EQ(read(staging / ".meta.latex"), "$meta-json$\n%%VASK-BODY%%\n$body$\n");
}

TEST(ImportDocument, NumberedHeadingsLoseTheirNumbersWhenMostCarryOne) {
  TempFolder folder;
  // Four of five headings carry a number here, which reaches the four fifths; below it is three of
  // five, so 2 Method stays.
  const auto stripped = folder.write("doc/s.md", "# 1 Intro\n\n# 2 Method\n\n# 3 Data\n\n# 4 End\n\n# Appendix\n");
  const auto kept = folder.write("doc/k.md", "# 1 Intro\n\n# 2 Method\n\n# 3 Data\n\n# Notes\n\n# Appendix\n");
  const auto first = import_document(context(), stripped, folder.path() / "s");
  const auto second = import_document(context(), kept, folder.path() / "k");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->body.find("\\section{Method}"), std::string::npos) << first->body;
  EXPECT_NE(second->body.find("\\section{2 Method}"), std::string::npos) << second->body;
}

TEST(ImportDocument, WordDocumentWithAnAbstractStyleAndAPicture) {
  TempFolder folder;
  folder.write("src/pic.png", kPng);
  // Pandoc writes custom-style blocks as named Word paragraph styles, which is how the abstract
  // can be recognized after the round trip.
  const auto source = folder.write("src/in.md",
                                   "::: {custom-style=\"Abstract Title\"}\nAbstract\n:::\n\n"
                                   "::: {custom-style=\"Abstract\"}\nWe study things.\n:::\n\n"
                                   "# Intro\n\nBody text with $x^2$. ![](pic.png)\n");
  const fs::path docx = folder.path() / "doc" / "Paper.DOCX";
  fs::create_directories(docx.parent_path());
  // The run's folder is the source's own, so that pic.png is found. The output folder has to exist
  // before Pandoc writes into it.
  PandocRun make{test_pandoc(), {source.string(), "--from=markdown", "--to=docx", "--output=" + docx.string()},
                 source.parent_path(), 120s, std::make_shared<std::atomic<bool>>(false)};
  ASSERT_TRUE(run_pandoc(make).ok());

  const fs::path staging = folder.path() / "staging";
  const auto imported = import_document(context(), docx, staging);
  ASSERT_TRUE(imported.ok()) << conversion_error_text(imported.error());
  EXPECT_EQ(imported->source, ImportSource::docx);
  EXPECT_EQ(imported->abstract, "We study things.");
  EXPECT_EQ(imported->body.find("We study"), std::string::npos) << imported->body;
  // The Abstract Title line must go too, or the word would stay behind in the body as plain text.
  EXPECT_EQ(imported->body.find("Abstract"), std::string::npos) << imported->body;
  EXPECT_EQ(imported->figures, 1u);
  EXPECT_TRUE(fs::is_regular_file(staging / "figures" / "figure-1.png"));
  EXPECT_NE(imported->body.find("figures/figure-1.png"), std::string::npos) << imported->body;
  EXPECT_FALSE(fs::exists(staging / ".media"));
  EXPECT_EQ(imported->notes, Notes{"1 equation became LaTeX math. Check it in the preview."});
}

}  // namespace
}  // namespace vask
