/*
 * Checks how a LaTeX project is scanned before an export and how the scan is summed up in a
 * report. The first tests feed strings and folders to the parsing helpers, among them the ones for
 * Pandoc's log, graphics folders and hand-written bibliography labels. The report test then builds
 * a Pandoc syntax tree by hand, so its counts are checked without running Pandoc. The last tests
 * call the whole scan on files in a temporary folder, once through the test Pandoc and otherwise
 * with roots that must be refused before Pandoc starts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "core/convert/export_scan.hpp"
#include "core/convert/tree.hpp"
#include "tests/support/fifo.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using namespace std::chrono_literals;

// The binary is looked up in a pandoc folder beside the folder that VASK_FIXTURES names. That path
// must not end in a slash: parent_path would then remove only the slash, and the result would
// point inside the fixtures folder.
fs::path test_pandoc() { return fs::path(VASK_FIXTURES).parent_path() / "pandoc" / "bin" / "pandoc"; }

// Makes a new cancel flag on each call, so two scans never share one, and nothing in these tests
// raises it.
PandocContext context() { return PandocContext{test_pandoc(), 120s, std::make_shared<std::atomic<bool>>(false)}; }

// Holds the parts of a lost item that the tests compare. The defaulted equality lets one EXPECT_EQ
// check a whole list, its order included.
struct LostRow {
  std::string label;
  std::optional<std::string> location;
  std::uint64_t count;
  bool operator==(const LostRow&) const = default;
};

std::vector<LostRow> rows(const std::vector<LostItem>& items) {
  std::vector<LostRow> out;
  for (const auto& item : items) out.push_back({item.label, item.location, item.count});
  return out;
}

TEST(LostItemsFromLog, LabelsCountsAndLocationsOfSkippedConstructs) {
  // The log mixes lines that must be reported with lines that must not. Layout and internal
  // commands such as \vspace, \@startsection and \, are left out, as are blank or plain text, \end
  // lines and messages that don't start with Skipped. The tabularx line is a WARNING among INFO
  // lines, so both levels have to be read.
  const std::string log =
      "[INFO] Skipped '\\input{a}' at main.tex line 4 column 1\n"
      "[WARNING] Skipped '\\begin{tabularx}' at chapters/one.tex line 12 column 3\n"
      "[INFO] Skipped '\\end{tabularx}' at chapters/one.tex line 14 column 3\n"
      "[INFO] Skipped '\\input{b}' at main.tex line 9 column 1\n"
      "[INFO] Skipped '\\maketitle' at main.tex line 2 column 1\n"
      "[INFO] Skipped '\\vspace{1em}' at main.tex line 3 column 1\n"
      "[INFO] Skipped '\\@startsection' at main.tex line 3 column 1\n"
      "[INFO] Skipped '\\,' at main.tex line 3 column 1\n"
      "[INFO] Skipped '\\foo@bar{x}' at main.tex line 7 column 2\n"
      "[INFO] Skipped '\\begin{minted}' at main.tex line 20 column 1\n"
      "[INFO] Skipped '\\begin{lstlisting}' at main.tex line 30 column 1\n"
      "[INFO] Skipped '\\begin{tikzpicture}'\n"
      "[INFO] Skipped '\\begin{algorithm}' at line 5\n"
      "[INFO] Skipped '\\newpage' at main.tex line 1 column 1\n"
      "[INFO] Skipped '   ' at main.tex line 1 column 1\n"
      "[INFO] Skipped 'plain text' at main.tex line 1 column 1\n"
      "[INFO] Skipped '\\begin{thebibliography}' at main.tex line 40 column 1\n"
      "[INFO] Could not load include file x.tex\n";
  const std::vector<LostRow> expected{
      {"included files Vask couldn't find", "main.tex, line 4", 2},
      {"tabularx environments", "chapters/one.tex, line 12", 1},
      {"\\foo@bar", "main.tex, line 7", 1},
      {"code listings with highlighting", "main.tex, line 20", 2},
      {"TikZ pictures", std::nullopt, 1},
      {"algorithms", std::nullopt, 1},
      {"thebibliography environments", "main.tex, line 40", 1},
  };
  EXPECT_EQ(rows(lost_items_from_log(log)), expected);
}

// Only the first \graphicspath counts, so {b/} in the second case is ignored. Blanks are allowed
// before the outer brace and trimmed inside a group, an empty group is dropped, and a path without
// braces gives no folders.
TEST(ParseGraphicsPath, ReadsTheFirstGroupsOnly) {
  struct Case {
    const char* text;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"\\graphicspath{{figures/}{ img }}", {"figures/", "img"}},
      {"\\graphicspath {{a/}} \\graphicspath{{b/}}", {"a/"}},
      {"\\graphicspath figures/", {}},
      {"\\graphicspath{{}{x}}", {"x"}},
      {"no path here", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_graphics_path(c.text), c.folders);
  }
}

// Author and year come only from a label that ends in a year in parentheses, so "Plain label"
// gives a key and nothing else. \bibitemsep must not be taken for \bibitem, and the entry whose
// bracket never closes is dropped, which leaves five items. Blanks around a key are trimmed, as in
// "{ doe }".
TEST(ParseHandBibliography, KeysAuthorsAndYearsFromTheLabels) {
  const auto items = parse_hand_bibliography(
      "\\begin{thebibliography}{9}\n"
      "\\bibitemsep=1pt\n"
      "\\bibitem[Smith(1984)]{smith} A.\n"
      "\\bibitem[{\\em Jones et~al.}(1994)]{jones} B.\n"
      "\\bibitem{x} C.\n"
      "\\bibitem[Plain label]{y} D.\n"
      "\\bibitem[Doe \\and Roe (2001)] { doe } E.\n"
      "\\bibitem[broken\n"
      "\\end{thebibliography}\n");
  struct Row {
    std::string key;
    std::optional<std::string> author, year;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> got;
  for (const auto& item : items) got.push_back({item.key, item.author, item.year});
  const std::vector<Row> expected{{"smith", "Smith", "1984"},
                                  {"jones", "Jones et al.", "1994"},
                                  {"x", std::nullopt, std::nullopt},
                                  {"y", std::nullopt, std::nullopt},
                                  {"doe", "Doe & Roe", "2001"}};
  EXPECT_EQ(got, expected);
  // An escaped ampersand stays as a character, braces and the \textbf command go while its
  // argument stays, the tie becomes a space, and the two spaces before z shrink to one.
  EXPECT_EQ(plain_label_text("\\&{x}~\\textbf{y}  z"), "&x y z");
}

// The colon separates folders in this option, so a folder with a colon in its name would be split
// in two. In that case the argument is left with an empty value instead of naming wrong folders.
TEST(ResourcePathArgument, GivesUpOnFoldersWithAColon) {
  EXPECT_EQ(resource_path_argument("/p/ch", "/p"), "--resource-path=/p/ch:/p");
  EXPECT_EQ(resource_path_argument("/p:q/ch", "/p:q"), "--resource-path=");
}

// The limit of 3 counts folders below the start: one/two/three/deep.tex is still found,
// one/two/three/four/deeper.tex is not. Byte order puts the capital B.tex before a.tex, and
// one/two before one/z.tex. A leading dot hides files as well as whole folders, so .git/c.tex is
// skipped although its own name is plain.
TEST(CollectTexFiles, ListsThreeLevelsBelowInByteOrderAndSkipsHiddenNames) {
  TempFolder folder;
  for (const char* name : {"b.tex", "a.tex", "x.txt", ".hidden.tex", ".git/c.tex", "one/two/three/deep.tex",
                           "one/two/three/four/deeper.tex", "one/z.tex", "B.tex"})
    folder.write(name, "x");
  std::vector<fs::path> found;
  collect_tex_files(folder.path(), 3, found);
  std::vector<std::string> names;
  for (const auto& path : found) names.push_back(path.lexically_relative(folder.path()).string());
  EXPECT_EQ(names, (std::vector<std::string>{"B.tex", "a.tex", "b.tex", "one/two/three/deep.tex", "one/z.tex"}));
}

// Follows Pandoc's layout for an image: attributes, then the alternative text, then the pair of
// target and title.
Json image(const std::string& target) {
  return Json{{"t", "Image"}, {"c", Json::array({Json::array({"", Json::array(), Json::array()}), Json::array(),
                                                 Json::array({target, ""})})}};
}

TEST(BuildExportReport, CountsWhatTheDocumentHolds) {
  TempFolder folder;
  folder.write("figs/plot.pdf", "%PDF");
  folder.write("figs/old.eps", "%!PS");
  folder.write("photo.png", "png");
  folder.write("refs.bib", "@misc{a}");
  folder.write("reference.docx", "PK");
  LatexScan scan;
  scan.project_folder = folder.path();
  scan.main_folder = folder.path();
  scan.main_file_name = "main.tex";
  // Lets the bare names plot and old be found in figs/, with their extensions filled in, while
  // photo is found in the main folder itself.
  scan.graphics_folders = {"figs/"};
  scan.lost = {{"tabularx environments", "main.tex, line 3", 1}};
  const Json cite = Json{{"t", "Cite"},
                         {"c", Json::array({Json::array({Json{{"citationId", "a"}}, Json{{"citationId", "b"}}}),
                                            Json::array()})}};
  const Json cite_again = Json{{"t", "Cite"}, {"c", Json::array({Json::array({Json{{"citationId", "a"}}}), Json::array()})}};
  // Inline math counts as an equation too, hence 3 equations. Only the equation environment
  // without \nonumber counts as numbered. The bibliography names carry no extension, so the report
  // has to add .bib both to the file that exists and to the one that is missing.
  scan.document = Json{
      {"pandoc-api-version", Json::array({1, 23})},
      {"meta", Json{{"bibliography", Json{{"t", "MetaList"},
                                          {"c", Json::array({Json{{"t", "MetaInlines"}, {"c", Json::array({make_str("refs")})}},
                                                             Json{{"t", "MetaInlines"}, {"c", Json::array({make_str("gone")})}}})}}}}},
      {"blocks",
       Json::array({Json{{"t", "Para"},
                         {"c", Json::array({cite, cite_again, image("plot"), image("plot.pdf"), image("old"),
                                            image("photo"), image("gone.png"), image("gone.png"),
                                            image("https://x.org/a.png"),
                                            Json{{"t", "Math"},
                                                 {"c", Json::array({Json{{"t", "InlineMath"}}, "x"})}},
                                            Json{{"t", "Math"},
                                                 {"c", Json::array({Json{{"t", "DisplayMath"}},
                                                                    "\\begin{equation}a\\end{equation}"})}},
                                            Json{{"t", "Math"},
                                                 {"c", Json::array({Json{{"t", "DisplayMath"}},
                                                                    "\\begin{equation}a\\nonumber\\end{equation}"})}},
                                            make_str("\\zeta"), make_str("\\zeta"), make_str("\\alpha")})}},
                    Json{{"t", "Table"}, {"c", Json::array()}},
                    Json{{"t", "Div"}, {"c", Json::array({Json::array({"", Json::array({"thebibliography"}),
                                                                        Json::array()}),
                                                           Json::array()})}}})}};
  const auto report = build_export_report(scan);
  EXPECT_EQ(report.title, std::nullopt);
  EXPECT_TRUE(report.authors.empty());
  EXPECT_EQ(report.citations, 2U);
  EXPECT_EQ(report.equations, 3U);
  EXPECT_EQ(report.numbered_equations, 1U);
  EXPECT_EQ(report.tables, 1U);
  EXPECT_EQ(report.figures, 4U);
  EXPECT_EQ(report.pdf_figures, std::vector<std::string>{"figs/plot.pdf"});
  EXPECT_EQ(report.vector_figures, std::vector<std::string>{"figs/old.eps"});
  EXPECT_EQ(report.missing_figures, std::vector<std::string>{"gone.png"});
  EXPECT_EQ(report.bibliography, std::vector<std::string>{"refs.bib"});
  EXPECT_EQ(report.missing_bibliography, std::vector<std::string>{"gone.bib"});
  EXPECT_TRUE(report.hand_bibliography);
  EXPECT_EQ(report.reference_doc, "reference.docx");
  // Items found by the scan come first. The backslash words left as text in the tree follow,
  // sorted by label and without a location, so \alpha precedes \zeta although \zeta comes first in
  // the document.
  EXPECT_EQ(rows(report.lost), (std::vector<LostRow>{{"tabularx environments", "main.tex, line 3", 1},
                                                      {"\\alpha", std::nullopt, 1},
                                                      {"\\zeta", std::nullopt, 2}}));
  // The text is compared as a whole, so the order of the keys is part of what is checked, and
  // absent values must appear as null instead of being left out.
  EXPECT_EQ(export_report_json(report).dump(),
            R"({"title":null,"authors":[],"bibliography":["refs.bib"],"missingBibliography":["gone.bib"],)"
            R"("handBibliography":true,"citations":2,"equations":3,"numberedEquations":1,"tables":1,"figures":4,)"
            R"("missingFigures":["gone.png"],"pdfFigures":["figs/plot.pdf"],"vectorFigures":["figs/old.eps"],)"
            R"("lost":[{"label":"tabularx environments","count":1,"location":"main.tex, line 3"},)"
            R"({"label":"\\alpha","count":1,"location":null},{"label":"\\zeta","count":2,"location":null}],)"
            R"("referenceDoc":"reference.docx"})");
}

// A \bibitem in Pandoc's log sends the search through the .tex files below the main folder.
TEST(ScanLatexDocument, ReadsThroughPandocAndFindsTheBibliographyInAnIncludedFile) {
  TempFolder folder;
  // The root's name starts with a dash, which a command line could take for an option. The stray
  // \bibitem{x} outside a thebibliography environment must not become an entry: only smith from
  // back/refs.tex is expected.
  folder.write("paper/-draft.tex",
               "\\documentclass{article}\n\\graphicspath{{figs/}}\n\\begin{document}\n"
               "Text \\cite{smith}.\n\\begin{tabularx}{x}a\\end{tabularx}\n\\input{back/refs}\n\\bibitem{x}\n"
               "\\end{document}\n");
  folder.write("paper/back/refs.tex",
               "\\begin{thebibliography}{9}\n\\bibitem[Smith(1984)]{smith} A book.\n\\end{thebibliography}\n");
  auto scan = scan_latex_document(context(), folder.path(), "paper/-draft.tex");
  ASSERT_TRUE(scan.ok()) << conversion_error_text(scan.error());
  EXPECT_EQ(scan->main_folder, folder.path() / "paper");
  EXPECT_EQ(scan->main_file_name, "-draft.tex");
  EXPECT_EQ(scan->graphics_folders, std::vector<std::string>{"figs/"});
  ASSERT_EQ(scan->hand_bibliography.size(), 1U);
  EXPECT_EQ(scan->hand_bibliography[0].key, "smith");
  EXPECT_EQ(scan->hand_bibliography[0].author, "Smith");
  ASSERT_FALSE(scan->lost.empty());
  EXPECT_EQ(scan->lost[0].label, "tabularx environments");
  EXPECT_EQ(build_export_report(*scan).citations, 1U);
}

TEST(ScanLatexDocument, RefusesBadRootsAndUnreadableFilesBeforeRunning) {
  TempFolder folder;
  // The byte \xe9 on its own at the end is not valid UTF-8, so the file exists but can't be read
  // as text.
  folder.write("latin1.tex", "caf\xe9");
  struct Case {
    const char* root;
    std::string text;
  };
  const Case cases[] = {
      {"../x.tex", "../x.tex: the path points outside the project"},
      {"latin1.tex", (folder.path() / "latin1.tex").string() + ": "},
      {"gone.tex", (folder.path() / "gone.tex").string() + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    // The Pandoc path doesn't exist, so a scan that tried to run it would fail with some other
    // message than the expected one.
    const auto scan = scan_latex_document(PandocContext{"/nonexistent/pandoc", 1s, nullptr}, folder.path(), c.root);
    ASSERT_FALSE(scan.ok());
    EXPECT_TRUE(conversion_error_text(scan.error()).starts_with(c.text)) << conversion_error_text(scan.error());
  }
  // A named pipe as the root is refused before anything waits on it.
  testing::make_fifo(folder.path() / "pipe.tex");
  std::string piped;
  EXPECT_TRUE(testing::returns_without_a_writer(folder.path() / "pipe.tex", [&] {
    const auto scan = scan_latex_document(PandocContext{"/nonexistent/pandoc", 1s, nullptr}, folder.path(), "pipe.tex");
    // An accepted pipe leaves the text empty, which makes the check on its beginning fail below.
    piped = scan.ok() ? "" : conversion_error_text(scan.error());
  }));
  EXPECT_TRUE(piped.starts_with((folder.path() / "pipe.tex").string() + ": ")) << piped;
}

}  // namespace
}  // namespace vask
