/*
 * Checks how the leftovers of a TeX run (.aux, .bbl, .bcf and the log) are turned into a set of
 * keys naming the citations and references that another run could still settle. Each case writes
 * those files into a fresh build folder, calls the collector and compares the keys. A digest of
 * folder and keys lets the caller act once on each unsettled state, and the memory object carries
 * the states already acted on and the parsed .bib files from call to call. Tests that make several
 * calls with one memory therefore depend on their order.
 */
#include "core/build/citations.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Only knuth84 and lamport94 count as entries. The second is delimited by parentheses and has
// spaces around its key; "bad key" is dropped for the space inside it.
constexpr std::string_view kBib =
    "@string{tug = \"TeX Users Group\"}\n"
    "@Comment{hidden,}\n"
    "@PREAMBLE{\"x\"}\n"
    "@book{knuth84,\n  title = {The TeXbook},\n}\n"
    "@article( lamport94 ,\n  title = {LaTeX}\n)\n"
    "@misc{bad key,\n}\n";

// The files are given as text. An empty bbl or bcf means that the file doesn't exist, while the
// .aux is written even when empty.
struct Case {
  std::string name;
  std::string aux;
  std::string bbl;
  std::string bcf;
  std::string log;
  std::set<std::string> keys;
};

std::set<std::string> collect(TempFolder& temp, const Case& c, ReferenceMemory& memory,
                              std::optional<std::string>* digest = nullptr) {
  const fs::path build = temp.folder("build");
  // Clears what the previous call left, so that a .bbl or .bcf of an earlier case can't settle
  // this one. The folder is then made again.
  fs::remove_all(build);
  temp.folder("build");
  temp.write("build/main.aux", c.aux);
  if (!c.bbl.empty()) temp.write("build/main.bbl", c.bbl);
  if (!c.bcf.empty()) temp.write("build/main.bcf", c.bcf);
  std::set<std::string> keys;
  // The key set is filled in place; the returned digest is a separate answer and may be absent
  // even when keys were found. No test makes the shadow folder, so the .bib is found in the second
  // folder.
  auto got = collect_reference_state(memory, build, "main", c.log, {temp.path() / "shadow", temp.path() / "project"}, keys);
  if (digest) *digest = got;
  return keys;
}

TEST(CollectReferenceState, NamesTheUnsettledReferenceWork) {
  TempFolder temp;
  temp.write("project/refs.bib", kBib);
  const std::string bibtex_aux = "\\bibdata{refs}\n";
  // The prefix tells why a key is unsettled: cite for a cited key that a .bib has and the .bbl
  // lacks, extra for a .bbl entry no longer cited, log for a warning the .bbl has since answered,
  // ref for one the .aux has. A key that no file defines is left out, since another run couldn't
  // help it. With \citation{*}, both .bib keys are wanted and the .bbl has knuth84, so lamport94
  // remains.
  const std::vector<Case> cases = {
      {"a cited key the .bib defines but the .bbl lacks", bibtex_aux + "\\citation{knuth84}\n", "", "", "",
       {"cite:knuth84"}},
      {"the same key once BibTeX ran", bibtex_aux + "\\citation{knuth84}\n", "\\bibitem{knuth84} Knuth.", "", "", {}},
      {"a cited key that no .bib defines", bibtex_aux + "\\citation{nobody}\n", "", "", "", {}},
      {"a .bbl entry no longer cited", bibtex_aux, "\\bibitem[Kn84]{knuth84} Knuth.", "", "", {"extra:knuth84"}},
      {"a cite-all citation takes every .bib key", bibtex_aux + "\\citation{*}\n", "\\bibitem{knuth84}", "", "",
       {"cite:lamport94"}},
      {"an optional argument with a bracket inside braces", bibtex_aux + "\\citation{knuth84}\n",
       "\\bibitem[{[K]}]{ knuth84 }", "", "", {}},
      {"the log's undefined citation now in the .bbl", bibtex_aux + "\\citation{knuth84}\n", "\\bibitem{knuth84}", "",
       "LaTeX Warning: Citation `knuth84' on page 1 undefined on input line 3.\n", {"log:knuth84"}},
      {"a log line naming two keys at once", bibtex_aux + "\\citation{knuth84}\n", "\\bibitem{knuth84}", "",
       "LaTeX Warning: Citation `knuth84,lamport94' on page 1 undefined.\n", {}},
      {"an undefined reference whose label the .aux defines", "\\newlabel{fig1}{{1}{1}}\n", "", "",
       "LaTeX Warning: Reference `fig1' on page 1 undefined on input line 5.\n", {"ref:fig1"}},
      {"a reference line without the word undefined", "\\newlabel{fig1}{{1}{1}}\n", "", "",
       "LaTeX Warning: Reference `fig1' on page 1 changed.\n", {}},
      {"a label the .aux doesn't define", "", "", "",
       "LaTeX Warning: Reference `fig2' on page 1 undefined.\n", {}},
      {"biber: keys and databases from the control file", "",
       "\\entry{knuth84}{book}{}", "<bcf:datasource type=\"file\"> refs.bib </bcf:datasource>"
       "<bcf:citekey order=\"1\">knuth84</bcf:citekey><bcf:citekey order=\"2\">lamport94</bcf:citekey>", "",
       {"cite:lamport94"}},
      {"lines with leading space or an unclosed brace", bibtex_aux + " \\citation{knuth84}\n\\citation{knuth84\n",
       "", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so no state or cached .bib carries over from the row before.
    ReferenceMemory memory;
    EXPECT_EQ(collect(temp, c, memory), c.keys);
  }
}

TEST(CollectReferenceState, OpensNoBibFileWhenTheBibliographyIsComplete) {
  TempFolder temp;
  temp.write("project/refs.bib", kBib);
  ReferenceMemory memory;
  // The one cited key is already in the .bbl, so there is nothing to look up in refs.bib and the
  // cache stays empty.
  const Case settled{"", "\\bibdata{refs}\n\\citation{knuth84}\n", "\\bibitem{knuth84}", "", "", {}};
  std::optional<std::string> digest;
  EXPECT_TRUE(collect(temp, settled, memory, &digest).empty());
  EXPECT_FALSE(digest);
  EXPECT_TRUE(memory.bib_cache.empty());

  // Without a .bbl the cited key has to be looked for, which reads the .bib and caches it under
  // its full path.
  const Case missing{"", "\\bibdata{refs}\n\\citation{lamport94}\n", "", "", "", {}};
  collect(temp, missing, memory);
  ASSERT_EQ(memory.bib_cache.size(), 1u);
  EXPECT_EQ(memory.bib_cache.begin()->first, temp.path() / "project/refs.bib");
}

TEST(CollectReferenceState, GivesADigestOnlyForAStateNotActedOnYet) {
  TempFolder temp;
  temp.write("project/refs.bib", kBib);
  ReferenceMemory memory;
  const Case unsettled{"", "\\bibdata{refs}\n\\citation{knuth84}\n", "", "", "", {}};
  std::optional<std::string> first;
  collect(temp, unsettled, memory, &first);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, reference_digest(temp.path() / "build", {"cite:knuth84"}));
  // Here the test does the caller's part: a digest in seen_states marks the state as acted on. The
  // next call still lists the key but returns no digest, which is what keeps a caller from
  // repeating a run that didn't help.
  memory.seen_states.insert(*first);
  std::optional<std::string> second;
  EXPECT_EQ(collect(temp, unsettled, memory, &second), (std::set<std::string>{"cite:knuth84"}));
  EXPECT_FALSE(second);

  // A run with nothing unsettled forgets the states, so their return counts again.
  const Case settled{"", "", "", "", "", {}};
  collect(temp, settled, memory);
  EXPECT_TRUE(memory.seen_states.empty());

  // Keys the caller brought are enough for a digest.
  std::set<std::string> keys{"nomencl:af64724c8602eb6e"};
  const fs::path build = temp.path() / "build";
  // The .aux is still the empty one of the settled case, so the call adds no key and both sides
  // hash the same set, whichever is evaluated first.
  EXPECT_EQ(collect_reference_state(memory, build, "main", "", {}, keys), reference_digest(build, keys));
}

TEST(CollectReferenceState, FollowsAuxInputsEightLevelsDeep) {
  TempFolder temp;
  temp.write("project/refs.bib", kBib);
  ReferenceMemory memory;
  // Each read of the self-including file adds nothing new; the depth limit ends the loop.
  const Case looping{"", "\\@input{main.aux}\n\\bibdata{refs}\n\\citation{knuth84}\n", "", "", "", {}};
  EXPECT_EQ(collect(temp, looping, memory), (std::set<std::string>{"cite:knuth84"}));

  temp.write("build/main.aux", "\\@input{a1.aux}\n\\bibdata{refs}\n");
  // Each file cites its own number and then leads to the next. Counting main.aux as level 0,
  // a8.aux is at level 8 and is read, while a9.aux is at level 9 and is not.
  for (int i = 1; i <= 9; ++i)
    temp.write("build/a" + std::to_string(i) + ".aux",
               "\\@input{a" + std::to_string(i + 1) + ".aux}\n\\citation{k" + std::to_string(i) + "}\n");
  // Asks the .aux reader directly, because these keys are in no .bib and the collector would leave
  // them out.
  const AuxSummary aux = read_aux_files(temp.path() / "build", "main");
  EXPECT_TRUE(aux.cited.contains("k8"));
  EXPECT_FALSE(aux.cited.contains("k9"));
}

TEST(BibEntryKeys, SkipsStringsCommentsAndPreamblesAndSpacedKeys) {
  EXPECT_EQ(bib_entry_keys(kBib), (std::set<std::string>{"knuth84", "lamport94"}));
  // A space before the brace is allowed; an entry without a type and one without an opening brace
  // give no key.
  EXPECT_EQ(bib_entry_keys("@book {spaced,}\n@{x,}\n@book x"), (std::set<std::string>{"spaced"}));
}

TEST(ReferenceDigest, HashesTheBuildFolderAndTheSortedKeys) {
  EXPECT_EQ(reference_digest("/b", {"cite:knuth84"}), "251fd39d462de6fd");
  // The set sorts its keys, so "log:knuth84" is hashed before "ref:fig1" although it is written
  // second here.
  EXPECT_EQ(reference_digest("/b", {"ref:fig1", "log:knuth84"}), "b4684a687d78e29d");
}

}  // namespace
}  // namespace vask
