/*
 * Runs the import's rewrite steps on small hand-made input and compares the result with exact
 * values. A Pandoc JSON tree comes from parsed, header or image and goes through walk_json,
 * walk_ast or walk_ast_lists with a visitor. Counting and collecting visitors write into variables
 * of the test, while CollectFigures keeps its results and its error in its own fields, to be read
 * after the walk. Tests that touch the disk use a TempFolder, and the LaTeX tests compare plain
 * strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert/import_rewrite.hpp"
#include "core/convert/tree.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Lines = std::vector<std::string>;

Json parsed(std::string_view text) { return *parse_json(text); }

// Builds a level 1 heading that reads first, a space, then Title, so first stands where a typed
// number would. The identifier is at c[1][0].
Json header(const std::string& first, const std::string& id = "") {
  return Json{{"t", "Header"},
              {"c", Json::array({1, Json::array({id, Json::array(), Json::array()}),
                                 Json::array({make_str(first), Json{{"t", "Space"}}, make_str("Title")})})}};
}

TEST(LiftWordAbstract, TakesOnlyTopLevelAbstractDivs) {
  // The Abstract Title block goes away without its text being returned, the second block has its
  // style behind another attribute, and the third hides an Abstract div one level down, where it
  // is left alone. Four blocks less the two styled ones leave two.
  Json tree = parsed(R"({"blocks":[
    {"t":"Div","c":[["",[],[["custom-style","Abstract Title"]]],[{"t":"Para","c":[{"t":"Str","c":"Abstract"}]}]]},
    {"t":"Div","c":[["",[],[["x","y"],["custom-style","Abstract"]]],[{"t":"Para","c":[{"t":"Str","c":"We"}]}]]},
    {"t":"Div","c":[["",[],[]],[{"t":"Div","c":[["",[],[["custom-style","Abstract"]]],[]]}]]},
    {"t":"Para","c":[]}],"meta":{}})");
  const auto abstract = lift_word_abstract(tree);
  EXPECT_EQ(Json(abstract).dump(), R"([{"c":[{"c":"We","t":"Str"}],"t":"Para"}])");
  ASSERT_EQ(tree["blocks"].size(), 2u);
  EXPECT_EQ(node_type(tree["blocks"][0]), "Div");  // the nested one stays
}

TEST(CountImportFeatures, CountsEachKind) {
  // Raw pieces count only in the html format, so the latex one adds nothing, and a Span needs a
  // style attribute. The single Cite names two sources and adds 2, not 1.
  Json tree = parsed(R"([{"t":"Math","c":[{"t":"InlineMath"},"x"]},{"t":"Table","c":[]},
    {"t":"RawBlock","c":["html","<b>"]},{"t":"RawInline","c":["latex","\\x"]},
    {"t":"Span","c":[["",[],[["style","color:red"]]],[]]},{"t":"Span","c":[["",[],[]],[]]},
    {"t":"Cite","c":[[{"citationId":"a"},{"citationId":"b"}],[]]}])");
  ImportFeatureCounts counts;
  walk_json(tree, CountImportFeatures{counts});
  EXPECT_EQ(counts.equations, 1u);
  EXPECT_EQ(counts.tables, 1u);
  EXPECT_EQ(counts.html_pieces, 1u);
  EXPECT_EQ(counts.styled_spans, 1u);
  EXPECT_EQ(counts.citations, 2u);
}

TEST(UnwrapPlainContainers, SplicesWrappersWithoutIdentifiers) {
  // A class doesn't save the first Span, but an identifier saves the second, since a link may
  // point at it. The Div has no content list at all and simply vanishes.
  Json tree = parsed(R"([{"t":"Span","c":[["",["c"],[]],[{"t":"Str","c":"a"},
      {"t":"Span","c":[["",[],[]],[{"t":"Str","c":"b"}]]}]]},
    {"t":"Span","c":[["bookmark",[],[]],[{"t":"Str","c":"kept"}]]},{"t":"Div","c":[["",[],[]]]}])");
  walk_ast_lists(tree, unwrap_plain_containers);
  // The inner wrapper came up into an array already rebuilt: it stays for this pass.
  EXPECT_EQ(tree.dump(),
            R"([{"c":"a","t":"Str"},{"c":[["",[],[]],[{"c":"b","t":"Str"}]],"t":"Span"},{"c":[["bookmark",[],[]],[{"c":"kept","t":"Str"}]],"t":"Span"}])");
}

TEST(NumberedHeadings, AreStrippedOnlyWhenFourFifthsCarryNumbers) {
  struct Case {
    Lines firsts;
    bool stripped;
  };
  // 4 of 5 is exactly four fifths and is enough; 3 of 5 and 1 of 2 fall short. A lone numbered
  // heading is 1 of 1 and still isn't stripped, so the share isn't the only condition.
  const Case cases[] = {
      {{"1", "2.", "3.1", "10.2.1.", "Intro"}, true},
      {{"1", "2", "3", "Intro", "End"}, false},
      {{"1", "Intro"}, false},
      {{"1"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firsts.size());
    Json tree = Json::array();
    for (const auto& first : c.firsts) tree.push_back(header(first));
    std::size_t headings = 0, numbered = 0;
    walk_json(tree, CountNumberedHeadings{headings, numbered});
    EXPECT_EQ(should_strip_heading_numbers(headings, numbered), c.stripped);
  }
  // Two dots in a row, a bare dot and letters all fail. 1000 is refused although it is all digits,
  // while 10.2.1. passes above with its closing dot.
  for (const char* text : {"A.", "1000", "1..2", ".", "1a"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_numbered_heading(header(text)));
  }
  Json numbered = header("2.1");
  strip_heading_numbers(numbered);
  EXPECT_EQ(numbered["c"][2].dump(), R"([{"c":"Title","t":"Str"}])");
}

TEST(FigureSlug, KeepsSafeCharactersAndTrimsDashesAndDots) {
  // Characters outside the kept set become dashes, then both ends are trimmed. Here the space and
  // the opening bracket give the two dashes, and the closing bracket's dash is cut off. If nothing
  // remains, the name is figure.
  EXPECT_EQ(figure_slug("My Photo (1)"), "My-Photo--1");
  EXPECT_EQ(figure_slug(".-a.b_c-."), "a.b_c");
  EXPECT_EQ(figure_slug("Ünï"), "n");
  EXPECT_EQ(figure_slug("((("), "figure");
}

Json image(const std::string& target) {
  return Json{{"t", "Image"}, {"c", Json::array({Json::array({"", Json::array(), Json::array()}), Json::array(),
                                                 Json::array({target, ""})})}};
}

TEST(CollectFigures, CopiesFilesInsideTheDocumentsFolderUnderFreeNames) {
  TempFolder folder;
  folder.write("doc/a.png", "A");
  folder.write("doc/sub/a.png", "B");
  folder.write("doc/My Photo (1).JPG", "C");
  folder.write("doc/plain", "D");
  folder.write("secret.png", "S");
  // out leads to the parent of doc, so out/secret.png looks like a path inside doc but resolves
  // outside it.
  fs::create_directory_symlink(folder.path(), folder.path() / "doc" / "out");
  // sub/a.png meets a taken name and becomes a-2.png, while ./a.png is the same file as a.png and
  // reuses its copy. Refused and absent files keep their address in the tree and are listed as
  // missing.
  Json tree = Json::array({image("a.png"), image("sub/a.png"), image("./a.png"), image("My Photo (1).JPG"),
                           image("plain"), image("https://x/y.png"), image("https://x/y.png"),
                           image("data:image/png;base64,AA"), image("/etc/hostname"), image("../secret.png"),
                           image("out/secret.png"), image("gone.png")});
  CollectFigures figures;
  figures.resource_folder = folder.path() / "doc";
  figures.figures_folder = folder.path() / "staging" / "figures";
  walk_ast(tree, figures);
  ASSERT_FALSE(figures.error);
  Lines targets;
  walk_json(tree, CollectImageTargets{targets});
  EXPECT_EQ(targets, (Lines{"figures/a.png", "figures/a-2.png", "figures/a.png", "figures/My-Photo--1.jpg",
                            "figures/plain.png", "https://x/y.png", "https://x/y.png", "data:image/png;base64,AA",
                            "/etc/hostname", "../secret.png", "out/secret.png", "gone.png"}));
  EXPECT_EQ(figures.map.size(), 4u);
  EXPECT_EQ(figures.web, (Lines{"https://x/y.png", "data:image/png;base64,AA"}));
  EXPECT_EQ(figures.missing, (Lines{"/etc/hostname", "../secret.png", "out/secret.png", "gone.png"}));
  std::vector<std::string> copied;
  for (const auto& entry : fs::directory_iterator(figures.figures_folder)) copied.push_back(entry.path().filename());
  // directory_iterator promises no order. Sorted, a-2.png comes before a.png because a dash is
  // below a dot.
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (Lines{"My-Photo--1.jpg", "a-2.png", "a.png", "plain.png"}));
}

TEST(CollectFigures, NumbersWordImagesAndTakesThemFromTheMediaFolder) {
  TempFolder folder;
  const fs::path media = folder.folder("staging/.media");
  folder.write("staging/.media/media/image1.jpeg", "J");
  folder.write("staging/.media/media/image2.png", "P");
  folder.write("doc/x.docx");
  Json tree = Json::array({image((media / "media/image1.jpeg").string()), image("../staging/.media/media/image2.png"),
                           image("/etc/hostname")});
  CollectFigures figures;
  figures.resource_folder = folder.path() / "doc";
  figures.media_folder = media;
  figures.source = ImportSource::docx;
  figures.figures_folder = folder.path() / "staging" / "figures";
  walk_ast(tree, figures);
  Lines targets;
  walk_json(tree, CollectImageTargets{targets});
  EXPECT_EQ(targets, (Lines{"figures/figure-1.jpeg", "figures/figure-2.png", "/etc/hostname"}));
  EXPECT_EQ(figures.missing, Lines{"/etc/hostname"});
}

TEST(CollectFigures, ACopyFailureStopsThePassWithTheDestination) {
  TempFolder folder;
  folder.write("doc/a.png");
  folder.write("staging/figures");  // a file where the folder should be
  Json tree = Json::array({image("a.png")});
  CollectFigures figures;
  figures.resource_folder = folder.path() / "doc";
  figures.figures_folder = folder.path() / "staging" / "figures";
  walk_ast(tree, figures);
  ASSERT_TRUE(figures.error);
  EXPECT_EQ(figures.error->kind, ConvertErrorKind::file_system);
  // The error names the copy that couldn't be made, not the folder that blocked it.
  EXPECT_EQ(figures.error->path, figures.figures_folder / "a.png");
}

TEST(HeadingIds, OnlyLinkedHeadingsKeepTheirIdentifiers) {
  Json tree = Json::array({header("Intro", "intro"), header("Other", "other"),
                           parsed(R"({"t":"Link","c":[["",[],[]],[],["#intro",""]]})")});
  Lines links;
  // Links are collected from the whole tree first: this one follows the heading it names, so a
  // single pass would drop intro before seeing the link.
  walk_json(tree, CollectLinkTargets{links});
  walk_ast(tree, DropUnlinkedHeadingIds{links});
  EXPECT_EQ(tree[0]["c"][1][0], "intro");
  EXPECT_EQ(tree[1]["c"][1][0], "");
}

TEST(ImportBodyFixes, CleanPandocsLatex) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // In the first case the alt text and the path have braces of their own, so the wrapper ends at
  // its matching brace, not at the first closing one. Item text moves up only from an indented
  // line that has text and doesn't open an environment. Results end in a newline even where the
  // input has none.
  const Case cases[] = {
      {"bounded image", "A \\pandocbounded{\\includegraphics[keepaspectratio,alt={x}]{figures/figure-1.png}} B",
       "A \\includegraphics[width=\\linewidth,keepaspectratio,alt={x}]{figures/figure-1.png} B\n"},
      {"bounded other", "\\pandocbounded{\\includegraphics{x}}", "\\includegraphics{x}\n"},
      {"bounded without group", "\\pandocbounded x", "\\pandocbounded x\n"},
      {"longtable",
       "{\\def\\LTcaptype{none} % do not increment counter\n\\begin{longtable}[]{ll}\na\n\\end{longtable}\n}\nafter",
       "\\begin{longtable}[]{ll}\na\n\\end{longtable}\nafter\n"},
      {"longtable unclosed", "{\\def\\LTcaptype{none} % do not increment counter\nrest",
       "{\\def\\LTcaptype{none} % do not increment counter\nrest\n"},
      {"tightlist and items",
       "\\begin{itemize}\n\\tightlist\n\\item\n  First point\n\\item[a]\n  Second\n\\item\n  \\begin{x}\n\\end{itemize}",
       "\\begin{itemize}\n\\item First point\n\\item[a] Second\n\\item\n  \\begin{x}\n\\end{itemize}\n"},
      {"item followed by unindented or blank", "\\item\nplain\n\\item\n   \n\\item[a][b]\n  x",
       "\\item\nplain\n\\item\n   \n\\item[a][b]\n  x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fix_import_body(c.in), c.out);
  }
}

TEST(ImportPackages, AddsEachRowsLinesOnceInTableOrder) {
  // xcolor comes last although its command is first in the text: the order is the table's. The
  // second longtable adds nothing.
  EXPECT_EQ(import_packages("\\textcolor{red}{x} \\begin{longtable} \\begin{longtable}"),
            (Lines{"\\usepackage{longtable}", "\\usepackage{booktabs}", "\\usepackage{array}", "\\usepackage{calc}",
                   "\\usepackage{xcolor}"}));
  EXPECT_EQ(import_packages("$\\mathbbm{1}$ \\cancelto \\hl{x} \\bm{v} \\tightlist"),
            (Lines{"\\usepackage{amssymb}", "\\usepackage{soul}", "\\usepackage{cancel}", "\\usepackage{bm}",
                   "\\providecommand{\\tightlist}{\\setlength{\\itemsep}{0pt}\\setlength{\\parskip}{0pt}}"}));
  EXPECT_EQ(import_packages("plain text"), Lines{});
}

}  // namespace
}  // namespace vask
