/*
 * Checks the export of a scanned document, from single steps up to whole runs. The first tests
 * apply one pass at a time to small syntax trees built by hand: equation numbers, hand-written
 * citations and bibliographies, stray macros. The command line, the front matter filter and the
 * image helpers are tested on plain values. FigureProject then runs the image pass over real
 * files, and ExportProject sends a LaTeX project through the scan, the passes and the test Pandoc.
 * Those last tests also look at what is left on disk after success, refusal and cancelling.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/base/file_io.hpp"
#include "core/convert/csl.hpp"
#include "core/convert/export.hpp"
#include "core/convert/export_figures.hpp"
#include "core/convert/tree.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Goes up one level from VASK_FIXTURES, so the pandoc folder is expected beside the fixtures and
// not inside them.
fs::path test_pandoc() { return fs::path(VASK_FIXTURES).parent_path() / "pandoc" / "bin" / "pandoc"; }

Json para(Json inlines) { return Json{{"t", "Para"}, {"c", std::move(inlines)}}; }
Json doc(Json blocks, Json meta = Json::object()) {
  return Json{{"pandoc-api-version", Json::array({1, 23})}, {"meta", std::move(meta)}, {"blocks", std::move(blocks)}};
}
// The formula is marked as display math even when its text has no environment, and sits at c[1],
// where the tests read it back.
Json math(const std::string& tex) {
  return Json{{"t", "Math"}, {"c", Json::array({Json{{"t", "DisplayMath"}}, tex})}};
}
// Has the form Pandoc's LaTeX reader gives \ref and \eqref: a link whose attributes carry the kind
// of reference and the label. The visible "[label]" text is what stays if nothing resolves it.
Json ref(const std::string& label, const std::string& type) {
  return Json{{"t", "Link"},
              {"c", Json::array({Json::array({"", Json::array(),
                                              Json::array({Json::array({"reference-type", type}),
                                                           Json::array({"reference", label})})}),
                                 Json::array({make_str("[" + label + "]")}), Json::array({"#" + label, ""})})}};
}
// All keys share one mode. The text "[?]" stands where Pandoc puts its fallback, so a pass that
// left the citation alone would be noticed.
Json cite(const std::vector<std::string>& keys, const char* mode = "NormalCitation") {
  Json citations = Json::array();
  for (const auto& key : keys) citations.push_back({{"citationId", key}, {"citationMode", {{"t", mode}}}});
  return Json{{"t", "Cite"}, {"c", Json::array({citations, Json::array({make_str("[?]")})})}};
}
Json image(const std::string& target) {
  return Json{{"t", "Image"}, {"c", Json::array({Json::array({"", Json::array(), Json::array()}), Json::array(),
                                                 Json::array({target, ""})})}};
}
// Returns a reference into the document, so the document must outlive it. The tests take it after
// a pass has run, because a pass may replace the nodes.
const Json& first_inlines(const Json& document) { return document["blocks"][0]["c"]; }

// An equation with \nonumber is left as it is and uses up no number, so eq:b becomes 2 and not 3.
// A numbered one loses its environment and label and gets the number written into the formula.
// \eqref adds parentheses, giving "(2)", while \ref gives a bare "1". A reference to an unknown
// label stays a link.
TEST(NumberEquations, NumbersInOrderAndResolvesReferences) {
  Json document = doc(Json::array({para(Json::array(
      {math("\\begin{equation}\\label{eq:a} a=b \\end{equation}"), math("\\begin{equation}x\\nonumber\\end{equation}"),
       math("\\begin{equation}\\label{eq:b}c\\end{equation}"), ref("eq:b", "eqref"), ref("eq:a", "ref"),
       ref("eq:none", "eqref")}))}));
  number_equations(document);
  const Json& inlines = first_inlines(document);
  EXPECT_EQ(inlines[0]["c"][1], "a=b \\qquad (1)");
  EXPECT_EQ(inlines[1]["c"][1], "\\begin{equation}x\\nonumber\\end{equation}");
  EXPECT_EQ(inlines[2]["c"][1], "c \\qquad (2)");
  EXPECT_EQ(inlines[3], make_str("(2)"));
  EXPECT_EQ(inlines[4], make_str("1"));
  EXPECT_EQ(node_type(inlines[5]), "Link");
}

TEST(ResolveHandCitations, WritesCitationsOfAHandWrittenBibliography) {
  // The position in this list is the number of an entry: jones is 1 and brown is 2. Having neither
  // author nor year, brown can only be shown by its number.
  const std::vector<HandBibItem> items{{"jones", "Jones", "1984"}, {"brown", std::nullopt, std::nullopt}};
  struct Case {
    const char* name;
    Json cite;
    bool numbered;
    std::string text;
  };
  // A missing year affects only its own entry, so "(Jones, 1984; 2)" mixes both forms in one pair
  // of parentheses. An unknown key is shown in brackets, and an empty citation becomes "[]"
  // without failing.
  const Case cases[] = {
      {"author and year", cite({"jones"}), false, "(Jones, 1984)"},
      {"one without a year is numbered", cite({"jones", "brown"}), false, "(Jones, 1984; 2)"},
      {"numbered style", cite({"jones", "brown"}), true, "[1, 2]"},
      {"in text", cite({"jones"}, "AuthorInText"), false, "Jones (1984)"},
      {"author suppressed", cite({"jones"}, "SuppressAuthor"), false, "(1984)"},
      {"unknown key", cite({"smith"}), false, "[smith]"},
      {"no citations", Json{{"t", "Cite"}, {"c", Json::array({Json::array(), Json::array()})}}, false, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json document = doc(Json::array({para(Json::array({c.cite}))}));
    resolve_hand_citations(document, items, c.numbered);
    EXPECT_EQ(first_inlines(document)[0], make_str(c.text));
  }
  // The pass also returns the keys it couldn't find, and the note is made from them. With several
  // keys the note switches to the plural and lists them alphabetically, whatever order they are
  // given in.
  Json document = doc(Json::array({para(Json::array({cite({"smith"})}))}));
  EXPECT_EQ(missing_keys_note(resolve_hand_citations(document, items, false)),
            "No bibliography has an entry for smith. It shows as its key.");
  EXPECT_EQ(missing_keys_note({"zeta", "alpha"}), "No bibliography has an entry for alpha and zeta. They show as their keys.");
}

TEST(RewriteHandBibliography, TheFirstDivBecomesNumberedReferences) {
  // The first paragraph opens with a Span and a soft break before its text, and the second has
  // neither. Both must end up in the same form, and the rule between them is not an entry.
  auto bibliography = [] {
    return Json{{"t", "Div"},
                {"c", Json::array({Json::array({"", Json::array({"thebibliography"}), Json::array()}),
                                   Json::array({para(Json::array({Json{{"t", "Span"},
                                                                       {"c", Json::array({Json::array({"", Json::array(), Json::array()}),
                                                                                          Json::array({make_str("99")})})}},
                                                                  Json{{"t", "SoftBreak"}}, make_str("A.")})),
                                                Json{{"t", "HorizontalRule"}}, para(Json::array({make_str("B.")}))})})}};
  };
  // One bibliography is at the top level and another is nested in a block quote. The first is
  // replaced by its heading and three blocks, which with the paragraph before and the quote after
  // makes 6 blocks. The nested one must stay unchanged.
  Json document = doc(Json::array({para(Json::array({make_str("x")})), bibliography(),
                                   Json{{"t", "BlockQuote"}, {"c", Json::array({bibliography()})}}}));
  rewrite_hand_bibliography(document, true);
  const Json& blocks = document["blocks"];
  ASSERT_EQ(blocks.size(), 6U);
  EXPECT_EQ(blocks[1], (Json{{"t", "Header"},
                             {"c", Json::array({1, Json::array({"references", Json::array({"unnumbered"}), Json::array()}),
                                                Json::array({make_str("References")})})}}));
  // The leading Span and the soft break are gone, and the number takes their place. The rule keeps
  // its position and uses up no number, so the next paragraph is [2].
  EXPECT_EQ(blocks[2]["c"], Json::array({make_str("[1]"), Json{{"t", "Space"}}, make_str("A.")}));
  EXPECT_EQ(node_type(blocks[3]), "HorizontalRule");
  EXPECT_EQ(blocks[4]["c"], Json::array({make_str("[2]"), Json{{"t", "Space"}}, make_str("B.")}));
  EXPECT_EQ(blocks[5]["c"][0], bibliography());

  Json plain = doc(Json::array({bibliography()}));
  // Without numbering the heading is still added and the leading Span still removed, but no label
  // is put in front of the text.
  rewrite_hand_bibliography(plain, false);
  EXPECT_EQ(plain["blocks"][1]["c"], Json::array({make_str("A.")}));
}

// Only a backslash followed by a letter marks a leftover macro here, so "\1" stays.
TEST(StripStrayMacros, DropsBackslashWordsFromEveryList) {
  Json document = doc(Json::array({para(Json::array({make_str("\\foo"), make_str("a"), make_str("\\1"), make_str("\\bar")}))}));
  strip_stray_macros(document);
  EXPECT_EQ(first_inlines(document), Json::array({make_str("a"), make_str("\\1")}));
}

// Arguments are compared as a full list, so their order is fixed too: the input file first, the
// output last, and the citation settings just before the output.
TEST(ExportArguments, OneCommandLinePerFormat) {
  // The other inputs are copies of this one with single fields set, so a difference between two
  // expected command lines comes from those fields or from the options.
  const ExportCommandInputs plain{"/w/document.json", "/o/out", {}, std::nullopt, std::nullopt, std::nullopt, false};
  ExportCommandInputs cited = plain;
  cited.bibliography = {"/p/refs.bib"};
  cited.style_file = "/w/ieee.csl";
  cited.citeproc = true;
  ExportCommandInputs titled = plain;
  titled.title = "main";
  ExportCommandInputs word = cited;
  word.reference_doc = "/w/reference.docx";
  // Starts from the default options and lets the callback change some of them. The cases with an
  // empty callback therefore also pin the defaults, such as --mathjax for HTML.
  auto options = [](ExportFormat format, auto&& set) {
    ExportOptions o;
    o.format = format;
    set(o);
    return o;
  };
  const Args citation_block{"--citeproc", "--bibliography=/p/refs.bib", "--csl=/w/ieee.csl",
                            "--metadata=link-citations:true", "--metadata=reference-section-title:References"};
  // Takes head by value, so the citation block is added to a copy and can be reused by the next
  // case.
  auto with = [](Args head, const Args& middle, Args tail) {
    head.insert(head.end(), middle.begin(), middle.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Case {
    const char* name;
    ExportCommandInputs inputs;
    ExportOptions options;
    Args args;
  };
  // Some options give way to the format: EPUB gets --mathml although MathJax was asked for, and
  // Markdown ignores section numbers but keeps the table of contents. The title goes into
  // pagetitle for HTML and into title for EPUB. Writing to markdown-citations turns off Pandoc's
  // citation syntax, so the citations that citeproc formatted are written out instead of their
  // [@key] form.
  const Case cases[] = {
      {"html with mathml", plain, options(ExportFormat::html, [](ExportOptions& o) { o.math = MathMode::mathml; }),
       {"/w/document.json", "--from=json", "--to=html5", "--standalone", "--mathml", "--output=/o/out"}},
      {"html with a page title", titled, options(ExportFormat::html, [](ExportOptions&) {}),
       {"/w/document.json", "--from=json", "--to=html5", "--standalone", "--mathjax", "--metadata=pagetitle:main",
        "--output=/o/out"}},
      {"epub always mathml", titled, options(ExportFormat::epub, [](ExportOptions& o) { o.math = MathMode::mathjax; }),
       {"/w/document.json", "--from=json", "--to=epub3", "--mathml", "--metadata=title:main", "--output=/o/out"}},
      {"markdown never numbers sections", plain,
       options(ExportFormat::markdown, [](ExportOptions& o) { o.number_sections = o.toc = true; }),
       {"/w/document.json", "--from=json", "--to=markdown", "--standalone", "--wrap=preserve", "--toc",
        "--toc-depth=3", "--output=/o/out"}},
      {"pandoc markdown with citeproc", cited, options(ExportFormat::markdown, [](ExportOptions&) {}),
       with({"/w/document.json", "--from=json", "--to=markdown-citations", "--standalone", "--wrap=preserve"},
            citation_block, {"--output=/o/out"})},
      {"github markdown", cited,
       options(ExportFormat::markdown, [](ExportOptions& o) { o.flavor = MarkdownFlavor::github; }),
       with({"/w/document.json", "--from=json", "--to=gfm", "--wrap=none"}, citation_block, {"--output=/o/out"})},
      {"word with numbered sections", word,
       options(ExportFormat::docx, [](ExportOptions& o) { o.number_sections = true; }),
       with({"/w/document.json", "--from=json", "--to=docx", "--reference-doc=/w/reference.docx", "--number-sections"},
            citation_block, {"--output=/o/out"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(export_arguments(c.inputs, c.options), c.args);
  }
}

// The settings that steer citeproc must not end up in the exported file. Removing a key also
// removes the list lines under it, so in the first case "- refs.bib" and "- more.bib" go with
// bibliography. Keys are matched as a whole: bibliographystyle stays, and so does its list. Text
// without an opening and a closing marker comes back unchanged, and a later "---" in the body is
// not touched.
TEST(MarkdownFrontMatter, DropsTheCitationSettings) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"list lines under a removed key",
       "---\ntitle: A\nbibliography:\n- refs.bib\n- more.bib\nlink-citations: true\ncsl: /w/ieee.csl\nauthor: B\n---\nBody\n---\n",
       "---\ntitle: A\nauthor: B\n---\nBody\n---\n"},
      {"CRLF line ends become LF inside the front matter",
       "---\ntitle: A\r\nreference-section-title: References\r\nauthor: B\r\n---\nrest\r\n",
       "---\ntitle: A\nauthor: B\n---\nrest\r\n"},
      {"an opening marker with CRLF is no front matter", "---\r\nbibliography: a\r\n---\r\n",
       "---\r\nbibliography: a\r\n---\r\n"},
      {"keys that only start alike", "---\nbibliographystyle: x\n- kept\n---\n", "---\nbibliographystyle: x\n- kept\n---\n"},
      {"no front matter", "Body only\n", "Body only\n"},
      {"no closing marker", "---\nbibliography: a\n", "---\nbibliography: a\n"},
      {"too short", "---", "---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(markdown_front_matter(c.text), c.expected);
  }
}

// The type follows the extension, whatever its case. A name such as ".png" has no extension in
// std::filesystem, so it falls back to the general type, as PDF does.
TEST(ImageHelpers, MediaTypesBase64AndFolderNames) {
  EXPECT_EQ(image_mime_type("a.PNG"), "image/png");
  EXPECT_EQ(image_mime_type("a.jpeg"), "image/jpeg");
  EXPECT_EQ(image_mime_type("a.svg"), "image/svg+xml");
  EXPECT_EQ(image_mime_type("a.pdf"), "application/octet-stream");
  EXPECT_EQ(image_mime_type(".png"), "application/octet-stream");
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  // The length is given because the data contains a zero byte, where a plain C string would end.
  // The bytes above 0x7f also show that they are encoded as unsigned values.
  EXPECT_EQ(base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
  EXPECT_EQ(figures_folder_name("/out/thesis.md"), "thesis-figures");
  // Only the last extension is dropped, so a.b.md keeps "a.b". A name made of a dot and letters
  // counts as all stem, and a path that ends in a slash has no file name and falls back to
  // "document".
  EXPECT_EQ(figures_folder_name("/out/a.b.md"), "a.b-figures");
  EXPECT_EQ(figures_folder_name("/out/.md"), ".md-figures");
  EXPECT_EQ(figures_folder_name("/out/"), "document-figures");
}

// Sets up figures that clash or need replacing: two different files called a.png, a PDF with a PNG
// made for it in a cache outside the project, and an EPS without one. The folder is declared first
// because the members after it are created inside it.
struct FigureProject {
  TempFolder folder;
  fs::path project = folder.folder("project");
  fs::path staged = folder.write("cache/staged-1-0/plot.png", "PNGDATA");
  FigureProject() {
    folder.write("project/plots/a.png", "A1");
    folder.write("project/other/a.png", "A2");
    folder.write("project/plots/plot.pdf", "%PDF");
    folder.write("project/old.eps", "%!PS");
  }
  // Can be called again on the same project: it rebuilds the document and the pass each time. The
  // inlines are returned as a copy, so an earlier result survives the next run, while the pass
  // pointer refers to the latest run only.
  Json run(ExportFormat format, const fs::path& output, FigurePass*& pass_out, std::map<std::string, std::string> rasters = {}) {
    options.format = format;
    options.rasters = std::move(rasters);
    // The tests address these images by position. 0 and 2 are the same file, 1 is the other a.png
    // named without its extension, 3 is the PDF and 4 the EPS, 5 is a web address and 6 doesn't
    // exist.
    document = doc(Json::array({para(Json::array({image("plots/a.png"), image("other/a"), image("plots/a.png"),
                                                   image("plots/plot"), image("old"), image("https://x.org/y.png"),
                                                   image("gone.png")}))}));
    pass.emplace(document, project, std::vector<std::string>{}, project, options, output);
    walk_ast(document, RewriteImages{*pass});
    pass_out = &*pass;
    return first_inlines(document);
  }
  ExportOptions options;
  Json document;
  // Declared last, so it is destroyed before the options and the document it was built from.
  std::optional<FigurePass> pass;
};

std::string target(const Json& inlines, std::size_t i) { return inlines[i]["c"][2][0].get<std::string>(); }

// A second file with a name already taken gets a number, so other/a.png becomes a-2.png, while a
// repeated image reuses its first copy. That makes 4 copies for five images that were found. The
// PDF is replaced by its PNG; the EPS has none, so it is copied as it is and listed as unreplaced.
// The web address and the missing file keep their targets.
TEST(RewriteImages, MarkdownCopiesBesideTheOutputUnderFreeNames) {
  FigureProject p;
  const fs::path out = p.folder.folder("out") / "thesis.md";
  FigurePass* pass = nullptr;
  const Json inlines = p.run(ExportFormat::markdown, out, pass, {{"plots/plot.pdf", p.staged.string()}});
  EXPECT_EQ(target(inlines, 0), "thesis-figures/a.png");
  EXPECT_EQ(target(inlines, 1), "thesis-figures/a-2.png");
  EXPECT_EQ(target(inlines, 2), "thesis-figures/a.png");
  EXPECT_EQ(target(inlines, 3), "thesis-figures/plot.png");
  EXPECT_EQ(target(inlines, 4), "thesis-figures/old.eps");
  EXPECT_EQ(target(inlines, 5), "https://x.org/y.png");
  EXPECT_EQ(target(inlines, 6), "gone.png");
  EXPECT_EQ(testing::read_file(out.parent_path() / "thesis-figures/a.png"), "A1");
  EXPECT_EQ(testing::read_file(out.parent_path() / "thesis-figures/a-2.png"), "A2");
  EXPECT_EQ(testing::read_file(out.parent_path() / "thesis-figures/plot.png"), "PNGDATA");
  EXPECT_EQ(pass->copies.size(), 4U);
  EXPECT_EQ(pass->unreplaced, std::vector<std::string>{"old.eps"});
}

TEST(RewriteImages, HtmlInlinesTheImagesAndAGoneRasterCountsAsNone) {
  FigureProject p;
  FigurePass* pass = nullptr;
  Json inlines = p.run(ExportFormat::html, p.folder.path() / "out.html", pass, {{"plots/plot.pdf", p.staged.string()}});
  EXPECT_EQ(target(inlines, 0), "data:image/png;base64," + base64_encode("A1"));
  EXPECT_EQ(target(inlines, 3), "data:image/png;base64," + base64_encode("PNGDATA"));
  EXPECT_EQ(pass->unreplaced, std::vector<std::string>{"old.eps"});

  // With the PNG deleted, the entry in the raster map leads nowhere. The second run then embeds
  // the PDF itself and lists it as unreplaced, ahead of the EPS because it comes first in the
  // document.
  fs::remove(p.staged);
  inlines = p.run(ExportFormat::html, p.folder.path() / "out.html", pass, {{"plots/plot.pdf", p.staged.string()}});
  EXPECT_EQ(target(inlines, 3), "data:application/octet-stream;base64," + base64_encode("%PDF"));
  EXPECT_EQ(pass->unreplaced, (std::vector<std::string>{"plots/plot.pdf", "old.eps"}));
}

// Word output refers to the files where they are, so an absolute path with the extension filled in
// is enough and no figures folder is made.
TEST(RewriteImages, WordGetsTheResolvedPath) {
  FigureProject p;
  FigurePass* pass = nullptr;
  const Json inlines = p.run(ExportFormat::docx, p.folder.path() / "out.docx", pass);
  EXPECT_EQ(target(inlines, 1), (p.project / "other/a.png").string());
  EXPECT_EQ(target(inlines, 3), (p.project / "plots/plot.pdf").string());
  EXPECT_FALSE(fs::exists(p.folder.path() / "out-figures"));
}

TEST(RewriteImages, AFigureThatCannotBeCopiedStopsThePass) {
  FigureProject p;
  // A plain file takes the name the figures folder needs, so the folder can't be created and the
  // first copy fails.
  p.folder.write("out/thesis-figures", "a file where the folder goes");
  FigurePass* pass = nullptr;
  const Json inlines = p.run(ExportFormat::markdown, p.folder.path() / "out/thesis.md", pass);
  ASSERT_TRUE(pass->error.has_value());
  EXPECT_EQ(pass->error->path, p.folder.path() / "out/thesis-figures/a.png");
  // The image after the failed one still has its original target, without even the extension
  // added: the pass changes nothing more once an error is set.
  EXPECT_EQ(target(inlines, 1), "other/a");
}

// A small project through the test Pandoc: the scan, the passes, the work files and the run.
struct ExportProject {
  TempFolder folder;
  fs::path project = folder.folder("paper");
  // Only the path is formed here and the folder isn't created; the export has to make it before it
  // writes its work files.
  fs::path work = folder.path() / "work";
  // Must be declared before pandoc, which is initialized with it. Raising this flag is how a test
  // cancels a run that uses that context.
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  PandocContext pandoc{test_pandoc(), 120s, cancel};

  // A failed scan is recorded with EXPECT because ASSERT can't be used in a function that returns
  // a value. The caller then goes on with an empty scan.
  LatexScan scan() {
    auto scanned = scan_latex_document(pandoc, project, "main.tex");
    EXPECT_TRUE(scanned.ok()) << conversion_error_text(scanned.error());
    return scanned.ok() ? std::move(*scanned) : LatexScan{};
  }
};

TEST(ExportDocument, MarkdownWithABibliographyWritesFormattedCitationsAndCleanFrontMatter) {
  ExportProject p;
  p.folder.write("paper/main.tex",
                 "\\documentclass{article}\n\\title{On Things}\n\\begin{document}\n\\maketitle\n"
                 "As shown \\cite{smith}.\n\\begin{equation}\\label{eq:a}x=1\\end{equation}\nBy \\eqref{eq:a}.\n"
                 "\\includegraphics{fig}\n\\bibliography{refs}\n\\end{document}\n");
  p.folder.write("paper/refs.bib", "@book{smith, author={Smith, Ann}, title={A Book}, year={2001}}\n");
  p.folder.write("paper/fig.png", "PNG");
  ExportOptions options;
  options.format = ExportFormat::markdown;
  options.citations = CitationStyle::ieee;
  const std::string output = (p.folder.folder("out") / "paper.md").string();
  auto result = export_document(p.pandoc, p.scan(), options, output, p.work);
  ASSERT_TRUE(result.ok()) << conversion_error_text(result.error());
  EXPECT_EQ(result->output, output);
  EXPECT_EQ(result->notes, std::vector<std::string>{"The figures are copied to paper-figures next to the Markdown file."});
  const std::string text = testing::read_file(output);
  EXPECT_TRUE(text.starts_with("---\ntitle: On Things\n")) << text;
  // The run passes link-citations to Pandoc, which is what makes the citation below a link, yet
  // the setting itself must be gone from the front matter.
  EXPECT_EQ(text.find("link-citations"), std::string::npos) << text;
  EXPECT_NE(text.find("[\\[1\\]](#ref-smith)"), std::string::npos) << text;
  EXPECT_EQ(text.find("csl:"), std::string::npos);
  EXPECT_NE(text.find("\\qquad (1)"), std::string::npos) << text;
  EXPECT_NE(text.find("(1)"), std::string::npos);
  EXPECT_NE(text.find("paper-figures/fig.png"), std::string::npos) << text;
  // The style and the converted tree are written to the work folder, where they can be checked
  // after the run, and not beside the output.
  EXPECT_EQ(testing::read_file(p.work / "ieee.csl"), std::string(csl_style(CitationStyle::ieee)->xml));
  EXPECT_TRUE(fs::exists(p.work / "document.json"));
  // Only the output and its figures: no partial file is left beside it.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(fs::path(output).parent_path()))
    beside.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"paper-figures", "paper.md"}));
}

// No reference document is chosen, so the export creates one in the work folder. Both .docx files
// are ZIP archives, which begin with "PK". The source has no \title, so the HTML page takes "main"
// as its title.
TEST(ExportDocument, WordMakesItsReferenceDocumentAndHtmlTakesTheFallbackTitle) {
  ExportProject p;
  p.folder.write("paper/main.tex", "\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");
  ExportOptions word;
  word.format = ExportFormat::docx;
  word.font = "Fira Sans";
  const std::string docx = (p.folder.path() / "main.docx").string();
  auto result = export_document(p.pandoc, p.scan(), word, docx, p.work);
  ASSERT_TRUE(result.ok()) << conversion_error_text(result.error());
  EXPECT_TRUE(testing::read_file(docx).starts_with("PK"));
  EXPECT_TRUE(testing::read_file(p.work / "reference.docx").starts_with("PK"));

  ExportOptions html;
  html.format = ExportFormat::html;
  const std::string page = (p.folder.path() / "main.html").string();
  // Uses a work folder of its own, so nothing left by the Word export can affect this run.
  result = export_document(p.pandoc, p.scan(), html, page, p.folder.path() / "work2");
  ASSERT_TRUE(result.ok()) << conversion_error_text(result.error());
  EXPECT_NE(testing::read_file(page).find("<title>main</title>"), std::string::npos);
}

TEST(ExportDocument, AReferenceDocumentOutsideTheProjectOrGoneEndsTheExport) {
  ExportProject p;
  p.folder.write("paper/main.tex", "\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");
  p.folder.write("outside.docx", "PK");
  // The link lies inside the project but leads out of it, so comparing the path as text wouldn't
  // be enough; it has to be followed. It gets a different message from the plain "../" path.
  fs::create_symlink(p.folder.path() / "outside.docx", p.project / "linked.docx");
  const LatexScan scan = p.scan();
  const std::pair<const char*, std::string> cases[] = {
      {"gone.docx", "The reference document is gone. Choose another one or use Vask's styles."},
      {"../outside.docx", "The reference document ../outside.docx can't be used: the path points outside the project. "
                          "Choose another one or use Vask's styles."},
      {"linked.docx", "The reference document linked.docx can't be used: the path leads outside the project through "
                      "a link. Choose another one or use Vask's styles."},
  };
  for (const auto& [given, message] : cases) {
    SCOPED_TRACE(given);
    ExportOptions options;
    options.format = ExportFormat::docx;
    options.reference_doc = given;
    auto result = export_document(p.pandoc, scan, options, (p.folder.path() / "x.docx").string(), p.work);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(conversion_error_text(result.error()), message);
  }
  // None of the three refusals may leave an output file, not even an empty one.
  EXPECT_FALSE(fs::exists(p.folder.path() / "x.docx"));
}

TEST(ExportDocument, ACancelledExportKeepsTheEarlierFileWhole) {
  ExportProject p;
  p.folder.write("paper/main.tex", "\\documentclass{article}\n\\begin{document}\nHello.\n\\end{document}\n");
  const fs::path output = p.folder.write("out/main.html", "earlier export");
  // The scan uses the same cancel flag, so it has to finish before the thread that raises the flag
  // is started.
  LatexScan scan = p.scan();
  ExportOptions options;
  options.format = ExportFormat::html;
  // The flag goes up 300 ms into the export, so the export must still be running at that moment to
  // come back as cancelled.
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    p.cancel->store(true);
  });
  auto result = export_document(p.pandoc, std::move(scan), options, output.string(), p.work);
  // Joined before the first ASSERT, which would leave the test early: destroying a thread that
  // hasn't been joined ends the whole program.
  canceller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(conversion_error_text(result.error()), "The conversion was cancelled.");
  EXPECT_EQ(testing::read_file(output), "earlier export");
  // Exactly one entry means that the earlier file is still there and that the cancelled run left
  // no partial file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(output.parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vask
