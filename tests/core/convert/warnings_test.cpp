/*
 * Checks how Pandoc's error output becomes log entries and then user-facing notes. The first test
 * feeds raw text to the parser and inspects level and message of each entry. The second runs a
 * table of whole outputs through the translation and compares the complete list of notes, so
 * wording, grouping and order all count. An info line yields no note, and neither do a few kinds
 * of warning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert/warnings.hpp"

namespace vask {
namespace {

using Notes = std::vector<std::string>;

TEST(ParsePandocLog, SplitsEntriesAndJoinsIndentedContinuations) {
  // The indented lines "second part" and "third" join the a.png warning with one space each. The
  // unindented "not a continuation" ends that entry, so the indented line after it has nothing to
  // join and is dropped.
  const auto entries = parse_pandoc_log(
      "pandoc: plain line\n[INFO] Loaded x\n[WARNING] Could not fetch resource a.png\n  second part\n"
      "\tthird\nnot a continuation\n  after a plain line\n[WARNING]   spaced  ");
  // Stops the test on a wrong count, since the lines below index up to entries[2].
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].level, PandocLogEntry::Level::info);
  EXPECT_EQ(entries[0].message, "Loaded x");
  EXPECT_EQ(entries[1].level, PandocLogEntry::Level::warning);
  EXPECT_EQ(entries[1].message, "Could not fetch resource a.png second part third");
  EXPECT_EQ(entries[2].message, "spaced");
}

TEST(TranslatePandocWarnings, GathersEachKindIntoOneNote) {
  struct Case {
    const char* name;
    std::string stderr_text;
    Notes notes;
  };
  // Grouping differs by kind. Resources and citations merge repeats: seven citation lines with k1
  // twice give six keys, three named and "3 more". Formulas are counted per line, so a, a, b gives
  // 3. Recognised warnings whose expected ending is absent, such as an unclosed quote, fall
  // through to the general form. There the text is cut at the first full stop followed by a space,
  // so "a b. c" and "a b. other" both become "A b." and appear once; "done!" keeps its own mark,
  // and a blank message gives nothing.
  const Case cases[] = {
      {"nothing", "", {}},
      {"only info", "[INFO] Running\n[INFO] Done\n", {}},
      {"one resource twice",
       "[WARNING] Could not fetch resource figures/a.png: not found\n"
       "[WARNING] Could not fetch resource figures/a.png: replacing\n",
       {"Pandoc couldn't find \"figures/a.png\", so it left it out."}},
      {"three resources",
       "[WARNING] Could not fetch resource a.png\n[WARNING] Could not fetch resource b.png\n"
       "[WARNING] Could not fetch resource  c.png : x\n",
       {"Pandoc couldn't find \"a.png\", \"b.png\" and \"c.png\", so it left them out."}},
      {"one citation",
       "[WARNING] Citeproc: citation smith2020 not found\n",
       {"The .bib files have no entry for the citation smith2020. It shows as a key in the text."}},
      {"six citations",
       "[WARNING] Citeproc: citation k1 not found\n[WARNING] Citeproc: citation k2 not found\n"
       "[WARNING] Citeproc: citation k3 not found\n[WARNING] Citeproc: citation k4 not found\n"
       "[WARNING] Citeproc: citation k5 not found\n[WARNING] Citeproc: citation k6 not found\n"
       "[WARNING] Citeproc: citation k1 not found\n",
       {"The .bib files have no entry for the citations k1, k2, k3 and 3 more. They show as keys in the text."}},
      {"citation warning without not found", "[WARNING] Citeproc: citation odd thing\n",
       {"Citeproc: citation odd thing."}},
      {"one formula", "[WARNING] Could not convert TeX math \\foo, rendering as TeX\n",
       {"1 formula couldn't be converted and appears as LaTeX code."}},
      {"three formulas counted without merging",
       "[WARNING] Could not convert TeX math a\n[WARNING] Could not convert TeX math a\n"
       "[WARNING] Could not convert TeX math b\n",
       {"3 formulas couldn't be converted and appear as LaTeX code."}},
      {"duplicate label", "[WARNING] Duplicate identifier 'intro' at line 3\n",
       {"Two parts of the document share the label intro. Links to it go to the first one."}},
      {"unclosed duplicate label", "[WARNING] Duplicate identifier 'intro\n", {"Duplicate identifier 'intro."}},
      {"no title", "[WARNING] This document format requires a nonempty <title> element.\n",
       {"The document has no title, so the file name stands in for it."}},
      {"dropped kinds",
       "[WARNING] Deprecated: --x\n[WARNING] Could not determine image size for a.png\n"
       "[WARNING] Could not deduce format from file extension\n",
       {}},
      {"others cut, capitalised and stopped",
       "[WARNING] a b. c\n[WARNING] done!\n[WARNING]    \n[WARNING] ßig\n[WARNING] a b. other\n",
       {"A b.", "Done!", "SSig."}},
      {"fixed order whatever the input order",
       "[WARNING] something odd\n[WARNING] Duplicate identifier 'x'\n[WARNING] Could not convert TeX math q\n"
       "[WARNING] Citeproc: citation c not found\n[WARNING] Could not fetch resource r.png\n"
       "[WARNING] requires a nonempty <title> here\n",
       {"Pandoc couldn't find \"r.png\", so it left it out.",
        "The .bib files have no entry for the citation c. It shows as a key in the text.",
        "1 formula couldn't be converted and appears as LaTeX code.",
        "Two parts of the document share the label x. Links to it go to the first one.",
        "The document has no title, so the file name stands in for it.", "Something odd."}},
  };
  for (const auto& c : cases) {
    // Puts the row's name in a failure message, as the loop shares one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translate_pandoc_warnings(c.stderr_text), c.notes);
  }
}

}  // namespace
}  // namespace vask
