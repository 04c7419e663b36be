/*
 * Tests how a user's LaTeX preamble and snippet become a complete document with a tight page.
 * document_prefix rewrites the preamble for one SnippetPlan and ends it with a fixed report block,
 * and snippet_source adds the body between the document's begin and end. snippet_plans lists the
 * class and output modes to try, in order. command_arguments finds the bracket and brace groups
 * after a command. Texts are compared exactly, since line positions matter: snippet_body_line must
 * name the line where the body starts.
 */
#include "core/pictures/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pictures/render.hpp"

namespace vask {
namespace {

const std::string kDviHead = "\\def\\pgfsysdriver{pgfsys-dvisvgm.def}\n";
const std::string kNoClass = "\\documentclass[border=4pt]{standalone}\n";

// The prefix without its fixed head and report block, to compare the rewritten preamble alone.
std::string rewritten(const std::string& preamble, SnippetPlan plan = {}) {
  // Checks the fixed parts while cutting them off. The driver line is there only in output mode 0,
  // so only then is it taken from the front.
  std::string prefix = document_prefix(preamble, plan);
  EXPECT_TRUE(prefix.ends_with(kReportBlock)) << prefix;
  prefix.resize(prefix.size() - kReportBlock.size());
  if (plan.output_mode == 0) {
    EXPECT_TRUE(prefix.starts_with(kDviHead)) << prefix;
    prefix.erase(0, kDviHead.size());
  }
  return prefix;
}

TEST(DocumentPrefix, EmptyPreambleGivesTheDriverTheStandaloneClassAndTheReportBlock) {
  // Pins the block's length: a change to the block that alters its size has to change this number
  // too.
  EXPECT_EQ(kReportBlock.size(), 731u);
  EXPECT_EQ(document_prefix("", SnippetPlan{}), kDviHead + kNoClass + std::string(kReportBlock));
  EXPECT_EQ(document_prefix("", SnippetPlan{std::nullopt, 0, 1}), kNoClass + std::string(kReportBlock));
}

TEST(DocumentPrefix, RewritesThePreambleForATightPage) {
  struct Case {
    std::string preamble;
    SnippetPlan plan;
    std::string expected;
  };
  // The fields are format, class mode and output mode. Class mode 1 puts article in place of the
  // preamble's own class; output mode 1 leaves out the driver line and keeps \pdfoutput.
  const SnippetPlan dvi{};
  const SnippetPlan pdf{std::nullopt, 0, 1};
  const SnippetPlan article{std::nullopt, 1, 0};
  // The first \documentclass becomes standalone with the old class as an option, and only point
  // sizes survive: from " 10pt , pt,1.5pt" come "10pt,pt". Page packages such as geometry leave a
  // package list, and the whole command goes when nothing else is in it; a list with nothing to
  // remove keeps its spacing. Commented commands, and a name after a double backslash, stay.
  // \geometry goes with its arguments, while \linenumbers leaves its "[3]" behind.
  const std::vector<Case> cases = {
      {"\\documentclass[a4paper,11pt,twocolumn]{article}\n", dvi,
       "\\documentclass[class=article,11pt,border=4pt]{standalone}\n"},
      {"\\documentclass[12pt]{revtex4-2}\n", article, "\\documentclass[class=article,12pt,border=4pt]{standalone}\n"},
      {"\\documentclass[12pt]{revtex4-2}\n", dvi, "\\documentclass[class=revtex4-2,12pt,border=4pt]{standalone}\n"},
      {"\\documentclass[ 10pt , pt,1.5pt]{ book }\n", dvi,
       "\\documentclass[class=book,10pt,pt,border=4pt]{standalone}\n"},
      {"\\documentclass\n", dvi, "\\documentclass[class=article,border=4pt]{standalone}\n"},
      {"\\documentclass[border=2mm]{standalone}\n", dvi, "\\documentclass[border=2mm]{standalone}\n"},
      {"\\documentclass{article}\n\\documentclass{book}\n", dvi,
       "\\documentclass[class=article,border=4pt]{standalone}\n\\documentclass{book}\n"},
      {"\\documentclass{article}\n\\usepackage[margin=1in]{geometry}\n\\usepackage{tikz}\n", dvi,
       "\\documentclass[class=article,border=4pt]{standalone}\n\n\\usepackage{tikz}\n"},
      {"\\documentclass{article}\\usepackage{amsmath, geometry ,lineno}", dvi,
       "\\documentclass[class=article,border=4pt]{standalone}\\usepackage{amsmath}\n"},
      {"\\documentclass{article}\\usepackage[x]{ amsmath,tikz }", dvi,
       "\\documentclass[class=article,border=4pt]{standalone}\\usepackage[x]{ amsmath,tikz }\n"},
      {"\\documentclass{article}\\RequirePackage[opt]{tikz,showframe}", dvi,
       "\\documentclass[class=article,border=4pt]{standalone}\\RequirePackage[opt]{tikz}\n"},
      {"\\documentclass{article}\\usepackage{}\\usepackage{ , }", dvi,
       "\\documentclass[class=article,border=4pt]{standalone}\\usepackage{}\\usepackage{ , }\n"},
      {"\\pdfoutput=1\n\\documentclass{article}\n", dvi,
       "\n\\documentclass[class=article,border=4pt]{standalone}\n"},
      {"\\pdfoutput = 1\n\\documentclass{article}\n", dvi,
       "\n\\documentclass[class=article,border=4pt]{standalone}\n"},
      {"\\pdfoutput=1\n\\documentclass{article}\n", pdf,
       "\\pdfoutput=1\n\\documentclass[class=article,border=4pt]{standalone}\n"},
      {"\\documentclass{article}\n\\geometry{margin=1cm}\\newgeometry [x] {y}z\n", dvi,
       "\\documentclass[class=article,border=4pt]{standalone}\nz\n"},
      {"\\documentclass{article}\n% \\geometry{margin=1cm}\n\\\\geometry{a}\n", dvi,
       "\\documentclass[class=article,border=4pt]{standalone}\n% \\geometry{margin=1cm}\n\\\\geometry{a}\n"},
      {"\\documentclass{article}\n\\linenumbers[3]\\restoregeometry\n", dvi,
       "\\documentclass[class=article,border=4pt]{standalone}\n[3]\n"},
      {"\\usepackage{tikz}", dvi, kNoClass + "\\usepackage{tikz}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preamble);
    EXPECT_EQ(rewritten(c.preamble, c.plan), c.expected);
  }
}

TEST(CommandArguments, FindsTheOptionalAndBraceGroups) {
  struct Case {
    std::string text;
    bool optional;
    std::string optional_text;
    bool brace;
    std::string brace_text;
    std::size_t end;
  };
  // In the first text the bracket group spans 3 to 8 and the outer brace group 15 to 20, with a
  // comment and a line end skipped between them, so end is 21, just past the brace. Nested groups
  // and an escaped brace don't close a group. If a group never closes, end stays after the last
  // complete part: 5 after "\x[o]", or 2 after the bare name, before any blanks.
  const std::vector<Case> cases = {
      {"\\x [a[b]] % c\n {d{e}}f", true, "a[b]", true, "d{e}", 21},
      {"\\x{a\\}b}", false, "", true, "a\\}b", 8},
      {"\\x [a{b}", false, "", false, "", 2},
      {"\\x {unclosed", false, "", false, "", 2},
      {"\\x[o] {unclosed", true, "o", false, "", 5},
      {"\\x %{no}\n", false, "", false, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto found = command_arguments(c.text, 0, 2);
    EXPECT_EQ(found.start, 0u);
    EXPECT_EQ(found.has_optional, c.optional);
    // The offsets are read only when the group was found; they mark the text inside the brackets,
    // without the brackets.
    if (found.has_optional)
      EXPECT_EQ(c.text.substr(found.optional_begin, found.optional_end - found.optional_begin), c.optional_text);
    EXPECT_EQ(found.has_brace, c.brace);
    if (found.has_brace)
      EXPECT_EQ(c.text.substr(found.brace_begin, found.brace_end - found.brace_begin), c.brace_text);
    EXPECT_EQ(found.end, c.end);
  }
}

TEST(SnippetSource, PutsTheBodyOnTheLineAfterBeginDocument) {
  const std::string prefix = "a\nb\n\n\n";
  EXPECT_EQ(snippet_source(prefix, "x\ny"), "a\nb\n\\begin{document}\nx\ny\n\\end{document}\n");
  EXPECT_EQ(snippet_body_line(prefix), 4u);
  EXPECT_EQ(snippet_body_line(document_prefix("", SnippetPlan{})), 9u);
}

TEST(SnippetPlans, TryTheArticleClassOnlyForUnknownClassesAndThePdfRouteLast) {
  using Plans = std::vector<std::pair<int, int>>;
  struct Case {
    std::string preamble;
    bool dvisvgm;
    Plans expected;
  };
  // Pairs are class mode, then output mode. Both outputs are tried with the preamble's own class
  // before article takes its place, so mode 1 comes last within each class. Without dvisvgm the
  // pairs with output mode 0 drop out. The first \documentclass outside a comment decides, and
  // names match by case, so "Article" counts as unknown.
  const std::vector<Case> cases = {
      {"\\documentclass{revtex4-2}", true, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {"\\documentclass{revtex4-2}", false, {{0, 1}, {1, 1}}},
      {"\\documentclass[11pt]{article}", true, {{0, 0}, {0, 1}}},
      {"\\documentclass[11pt]{article}", false, {{0, 1}}},
      {"% \\documentclass{revtex4-2}\n\\usepackage{tikz}", true, {{0, 0}, {0, 1}}},
      {"\\documentclass{ scrartcl }\\documentclass{revtex4-2}", true, {{0, 0}, {0, 1}}},
      {"\\documentclass{Article}", false, {{0, 1}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preamble);
    Plans plans;
    for (const auto& plan : snippet_plans(c.preamble, c.dvisvgm)) {
      // The plans come without a format, so one has to be filled in elsewhere if it is wanted.
      EXPECT_FALSE(plan.format);
      plans.emplace_back(plan.class_mode, plan.output_mode);
    }
    EXPECT_EQ(plans, c.expected);
  }
}

}  // namespace
}  // namespace vask
