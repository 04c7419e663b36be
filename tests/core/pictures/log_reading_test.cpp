/*
 * Checks how the text output of TeX and dvisvgm is turned into an error, a list of marks and an
 * SVG string. The functions under test take strings, so no program runs here. Error positions
 * depend on the prefix as well as the log, because TeX counts lines in the whole snippet.tex while
 * the caller wants the line within the body.
 */
#include "core/pictures/log_reading.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vask {
namespace {

// Thirty lines: the body starts on line 32 of snippet.tex.
std::string thirty_line_prefix() {
  std::string prefix;
  for (int i = 0; i < 30; ++i) prefix += "\\relax\n";
  return prefix;
}

TEST(ExtractTexError, PlacesTheFirstErrorInTheBody) {
  struct Case {
    std::string name;
    std::string log;
    // Filled in the order line, message, context, preamble. The line counts from 1 within the body
    // and is empty when the error lies elsewhere or has no usable number.
    SnippetError expected;
  };
  const std::vector<Case> cases = {
      {"a line of the prefix", "./snippet.tex:12: Undefined control sequence.\nl.12 \\foo\n",
       {std::nullopt, "Undefined control sequence.", "\\foo", true}},
      {"a line of the body", "(x)\n/p/.vask/build/snippets/work/a-1/snippet.tex:40: Undefined control sequence.\n"
                             "l.40 \\draw \\foo\n",
       {9, "Undefined control sequence.", "\\draw \\foo", false}},
      {"the begin document line", "./snippet.tex:31: Oops.\n", {std::nullopt, "Oops.", std::nullopt, true}},
      {"a bang line takes its number from l.", "! Missing $ inserted.\n<inserted text> \n                $\nl.33 \\draw (0,0) -- (1,1)\n",
       {2, "Missing $ inserted.", "\\draw (0,0) -- (1,1)", false}},
      {"a bang line without l.", "! Emergency stop.\n", {std::nullopt, "Emergency stop.", std::nullopt, false}},
      {"LaTeX Error is dropped with the help texts",
       "./snippet.tex:33: LaTeX Error: Environment tikzpicture undefined.\n\n"
       "See the LaTeX manual or LaTeX Companion for explanation.\nType  H <return>  for immediate help.\n"
       " ...                                              \n\nl.33 \\begin{tikzpicture}\n",
       {2, "Environment tikzpicture undefined.", "\\begin{tikzpicture}", false}},
      {"a message wrapped over two lines is joined",
       "./snippet.tex:35: Package tikz Error: Giving up on this path. Did you forget a\nsemicolon?\n\nl.35 \\draw\n",
       {4, "Package tikz Error: Giving up on this path. Did you forget a semicolon?", "\\draw", false}},
      {"a message ending in a full stop takes no continuation", "! Undefined control sequence.\nnext line\nl.40 x\n",
       {9, "Undefined control sequence.", "x", false}},
      {"a later l. line does not count", "! Bad.\nl.40\nl.41 y\n", {std::nullopt, "Bad.", std::nullopt, false}},
      {"an l. line with only white space after its number", "! Bad.\nl.40 \n", {9, "Bad.", std::nullopt, false}},
      {"a line number beyond 64 bits is none", "./snippet.tex:99999999999999999999: x.\n! Later.\n",
       {std::nullopt, "Later.", std::nullopt, false}},
      {"no error line", "This is pdfTeX\nOutput written\n", {std::nullopt, "The picture didn't build.", std::nullopt, false}},
      {"an error of a class file lies in the preamble",
       "(./broken.cls\n./broken.cls:3: Undefined control sequence.\nl.3 \\nosuchmacro\n",
       {std::nullopt, "Undefined control sequence.", "\\nosuchmacro", true}},
      {"a Windows line end is not part of the line", "! Bad thing.\r\nl.34 z\r\n", {3, "Bad thing.", "z", false}},
  };
  const std::string prefix = thirty_line_prefix();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SnippetError error = extract_tex_error(c.log, prefix);
    EXPECT_EQ(error.message, c.expected.message);
    EXPECT_EQ(error.line, c.expected.line);
    EXPECT_EQ(error.context, c.expected.context);
    EXPECT_EQ(error.preamble, c.expected.preamble);
  }
}

// A mark must start its line with "VASK:", so the indented line and the final "VASK" without a
// colon are skipped. A bare "VASK:" still yields an empty mark, and a trailing carriage return is
// cut off.
TEST(ReadMarks, TakesTheReportLinesInOrder) {
  const std::string log = "VASK:o:0.0,0.0\nother\r\n VASK:no\nVASK:n:a:c:28.45276,14.22638\r\nVASK:\nVASK";
  EXPECT_EQ(read_marks(log), (std::vector<std::string>{"o:0.0,0.0", "n:a:c:28.45276,14.22638", ""}));
}

TEST(SvgFromOutput, DropsWhatComesBeforeTheSvgElement) {
  EXPECT_EQ(svg_from_output("<?xml version='1.0'?>\n<!-- x -->\n<svg a='1'/>\n"), "<svg a='1'/>\n");
  // Text without an svg element comes back unchanged, not as an empty string.
  EXPECT_EQ(svg_from_output("not a picture"), "not a picture");
}

}  // namespace
}  // namespace vask
