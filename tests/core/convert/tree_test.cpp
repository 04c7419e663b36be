/*
 * Exercises the helpers that read and change Pandoc's JSON document tree, and those that find the
 * files a document refers to. The walkers hand each value or list to a visitor before going into
 * it, so a visitor can replace content and the walk carries on with what it left there. Trees are
 * written as JSON text and read by parsed. The file lookups run on real files in a TempFolder,
 * because their results depend on which files exist and on the order of the folders searched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert/tree.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Names = std::vector<std::string>;

// The result is dereferenced without a check, so the text passed in has to be valid JSON.
Json parsed(std::string_view text) { return *parse_json(text); }

// Four names are still written out, while six become three names and a count of the other three.
// Equal names aren't merged.
TEST(JoinNames, ListsUpToFourAndCountsTheRest) {
  EXPECT_EQ(join_names({}), "");
  EXPECT_EQ(join_names({"a"}), "a");
  EXPECT_EQ(join_names({"a", "b"}), "a and b");
  EXPECT_EQ(join_names({"a", "b", "c"}), "a, b and c");
  EXPECT_EQ(join_names({"a", "b", "c", "d"}), "a, b, c and d");
  EXPECT_EQ(join_names({"a", "b", "c", "d", "e", "f"}), "a, b, c and 3 more");
  EXPECT_EQ(join_names({"a", "a"}), "a and a");
}

TEST(WalkJson, WalksWhatTheVisitorPutInPlace) {
  // The Cite node becomes a Str, so its old citation list is never visited. X becomes an array,
  // whose two new nodes are then walked in turn.
  Json tree = parsed(R"({"blocks":[{"t":"Cite","c":[[{"citationId":"k"}],[]]},{"t":"X"}],"meta":{}})");
  std::vector<std::string> seen;
  walk_json(tree, [&](Json& value) {
    const auto type = node_type(value);
    if (!type.empty()) seen.emplace_back(type);
    if (type == "Cite") value = make_str("[k]");
    if (type == "X") value = Json::array({make_str("a"), make_str("b")});
    if (value.is_string()) seen.push_back("'" + value.get<std::string>());
  });
  // Members go in key order: "c" before "t".
  EXPECT_EQ(seen, (Names{"Cite", "'[k]", "'Str", "X", "Str", "'a", "'Str", "Str", "'b", "'Str"}));
}

TEST(WalkAstLists, OffersEveryArrayOnceBeforeItsElements) {
  Json tree = parsed(R"({"pandoc-api-version":[1,23],"blocks":[[1,[2]],{"t":"Para","c":[3]}]})");
  std::vector<std::string> offered;
  walk_ast_lists(tree, [&](Json::array_t& list) {
    // The text is recorded before the list may be emptied. Clearing [1,[2]] is why [2] is missing
    // from the expected lists. The version list [1,23] matches the condition too, but comes last
    // because "blocks" sorts before its key.
    offered.push_back(Json(list).dump());
    // Removing every element of one list leaves nothing in it to walk.
    if (list.size() == 2 && list[0] == Json(1)) list.clear();
  });
  EXPECT_EQ(offered, (Names{R"([[1,[2]],{"c":[3],"t":"Para"}])", "[1,[2]]", "[3]", "[1,23]"}));
  EXPECT_EQ(tree["blocks"][0], Json::array());
}

TEST(WalkAstLists, WalksElementsTheVisitorInserted) {
  Json tree = parsed(R"([[0]])");
  int calls = 0;
  walk_ast_lists(tree, [&](Json::array_t& list) {
    ++calls;
    // Adding an element can move the array's storage, so the walk may start on the elements only
    // after the visitor returns. Here [0] grows to [0,[9]], and the new [9] must be offered as
    // well.
    if (list.size() == 1 && list[0] == Json(0)) list.push_back(Json::array({9}));
  });
  EXPECT_EQ(calls, 3);  // the outer list, [0, [9]], [9]
}

TEST(MetaStrings, ReadsEachMetaValueKind) {
  struct Case {
    const char* json;
    Names texts;
  };
  // A MetaString keeps its blanks, while inlines have runs of blanks and soft breaks reduced to
  // one and yield nothing if only blanks are left. Math gives its source, and paragraphs are
  // joined with nothing between them. In a list, a map counts only through its name, so the one
  // with just an email is skipped.
  const Case cases[] = {
      {R"({"t":"MetaString","c":"  raw "})", {"  raw "}},
      {R"({"t":"MetaString","c":5})", {}},
      {R"({"t":"MetaInlines","c":[{"t":"Str","c":"A"},{"t":"Space"},{"t":"Emph","c":[{"t":"Str","c":"big"}]},)"
       R"({"t":"SoftBreak"},{"t":"Space"},{"t":"Str","c":"day"}]})",
       {"A big day"}},
      {R"({"t":"MetaInlines","c":[{"t":"Str","c":"E"},{"t":"Space"},{"t":"Math","c":[{"t":"InlineMath"},"x^2"]}]})",
       {"E x^2"}},
      {R"({"t":"MetaInlines","c":[{"t":"Space"},{"t":"Space"}]})", {}},
      {R"({"t":"MetaInlines"})", {}},
      {R"({"t":"MetaBlocks","c":[{"t":"Para","c":[{"t":"Str","c":"one"}]},{"t":"Para","c":[{"t":"Str","c":"two"}]}]})",
       {"onetwo"}},
      {R"({"t":"MetaList","c":[{"t":"MetaMap","c":{"name":{"t":"MetaInlines","c":[{"t":"Str","c":"Ada"}]},)"
       R"("affiliation":{"t":"MetaString","c":"X"}}},{"t":"MetaMap","c":{"email":{"t":"MetaString","c":"e"}}},)"
       R"({"t":"MetaString","c":"Bob"}]})",
       {"Ada", "Bob"}},
      {R"({"t":"MetaBool","c":true})", {}},
      {R"("text")", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(meta_strings(parsed(c.json)), c.texts);
  }
}

// A title of blanks only counts as no title, the same as a missing meta block.
TEST(MetaStrings, TitleIsTheFirstTextAndAbsentWithoutOne) {
  EXPECT_EQ(meta_title(parsed(R"({"meta":{"title":{"t":"MetaString","c":"T"}}})")), "T");
  EXPECT_FALSE(meta_title(parsed(R"({"meta":{"title":{"t":"MetaInlines","c":[{"t":"Space"}]}}})")));
  EXPECT_FALSE(meta_title(parsed(R"({"blocks":[]})")));
}

TEST(BracedGroup, ReadsNestedGroupsAfterWhiteSpace) {
  // Depth is counted, so the inner pair stays part of the group, and the rest begins right after
  // the matching brace. Anything but white space in front means there is no group.
  const auto group = braced_group("  {a{b}c} more");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->inner, "a{b}c");
  EXPECT_EQ(group->rest, " more");
  EXPECT_FALSE(braced_group("{\\{x}"));  // an escaped brace still counts
  EXPECT_FALSE(braced_group("{a"));
  EXPECT_FALSE(braced_group("x{a}"));
}

TEST(NumberedEquation, KeepsTheBodyAndTheFirstLabel) {
  // Both labels are taken out of the body, but only the first is kept, trimmed to "eq:a".
  const auto equation = numbered_equation(" \\begin{equation}\\label{ eq:a } E=mc^2 \\label{b}\\end{equation}\n");
  ASSERT_TRUE(equation);
  EXPECT_EQ(equation->body, "E=mc^2");
  EXPECT_EQ(equation->label, "eq:a");
  // No braced group follows here, so only the characters of \label go and "sep b" stays in the
  // body.
  const auto sep = numbered_equation("\\begin{equation}a\\labelsep b\\end{equation}");
  ASSERT_TRUE(sep);
  EXPECT_EQ(sep->body, "asep b");
  EXPECT_FALSE(sep->label);
  // An equation with \nonumber has no number and so isn't accepted; nor are the display brackets
  // and the align environment below.
  EXPECT_FALSE(numbered_equation("\\begin{equation}x=1\\nonumber\\end{equation}"));
  EXPECT_FALSE(numbered_equation("\\[ x = 1 + 2 + 3 + 4 + 5 + 6 + 7 \\]"));
  EXPECT_FALSE(numbered_equation("\\begin{align}x=1 + 2 + 3 + 4 + 5\\end{align}"));
}

// The name ends at the first character that isn't a letter, and the backslash stays part of it.
// Digits don't form a name, and the same text in a Code node is ignored because there it is meant
// literally.
TEST(StrayMacroName, TakesTheLetterRunAfterABackslash) {
  EXPECT_EQ(stray_macro_name(make_str("\\foo{x}")), "\\foo");
  EXPECT_FALSE(stray_macro_name(make_str("\\123")));
  EXPECT_FALSE(stray_macro_name(make_str("plain")));
  EXPECT_FALSE(stray_macro_name(parsed(R"({"t":"Code","c":"\\foo"})")));
}

TEST(ResolveFigure, TriesFoldersBeforeExtensions) {
  TempFolder folder;
  const fs::path main = folder.folder("doc");
  folder.write("doc/plot.png");
  folder.write("doc/gfx/plot.pdf");
  folder.write("doc/fig.PNG");
  folder.write("doc/gfx/fig.png.pdf");
  folder.write("abs/logo.svg");
  // The relative entry is looked up below the main folder, the absolute one is used as it stands.
  const std::vector<fs::path> graphics{"gfx", folder.path() / "abs"};
  // gfx has a plot.pdf, but the main folder is tried with all its extensions first.
  EXPECT_EQ(resolve_figure("plot", main, graphics), main / "plot.png");
  EXPECT_EQ(resolve_figure("fig.PNG", main, graphics), main / "fig.PNG");
  // The main folder only has fig.PNG, which doesn't match where file names are case-sensitive. The
  // search then adds an extension to the full name and finds fig.png.pdf in gfx.
  EXPECT_EQ(resolve_figure("fig.png", main, graphics), main / "gfx" / "fig.png.pdf");
  EXPECT_EQ(resolve_figure("logo", main, graphics), folder.path() / "abs" / "logo.svg");
  EXPECT_FALSE(resolve_figure("https://x/plot", main, graphics));
  EXPECT_FALSE(resolve_figure("data:image/png;base64,AA", main, graphics));
  EXPECT_FALSE(resolve_figure("none", main, graphics));
}

TEST(FindBibliographyFiles, SearchesMainThenProjectFolderOnce) {
  TempFolder folder;
  folder.write("p/refs.bib");
  folder.write("p/doc/own.bib");
  // "refs" isn't in doc, so it is found in the project folder with .bib added, and "refs.bib" then
  // leads to the same file and isn't listed again. Blanks around a name are trimmed. "lit" exists
  // nowhere and is reported as "lit.bib".
  const Json document = parsed(
      R"({"meta":{"bibliography":{"t":"MetaList","c":[{"t":"MetaString","c":"refs"},)"
      R"({"t":"MetaString","c":" own.bib "},{"t":"MetaString","c":"refs.bib"},{"t":"MetaString","c":"lit"}]}}})");
  const auto files = find_bibliography_files(document, folder.path() / "p" / "doc", folder.path() / "p");
  EXPECT_EQ(files.found, (std::vector<fs::path>{folder.path() / "p" / "refs.bib", folder.path() / "p/doc/own.bib"}));
  EXPECT_EQ(files.missing, Names{"lit.bib"});
}

TEST(CollectImageTargets, KeepsDocumentOrderAndDuplicates) {
  // The second image has no target part and must be skipped without an error. The last node is a
  // Div with the class that HasBibliographyDiv looks for.
  Json tree = parsed(
      R"({"blocks":[{"t":"Image","c":[["",[],[]],[],["a.png",""]]},{"t":"Image","c":[["",[],[]],[]]},)"
      R"({"t":"Image","c":[["",[],[]],[],["a.png",""]]},{"t":"Div","c":[["",["thebibliography"],[]],[]]}]})");
  Names targets;
  bool bibliography = false;
  // Both visitors are temporaries, so their results have to end up in the locals they are given.
  walk_json(tree, CollectImageTargets{targets});
  walk_json(tree, HasBibliographyDiv{bibliography});
  EXPECT_EQ(targets, (Names{"a.png", "a.png"}));
  EXPECT_TRUE(bibliography);
}

}  // namespace
}  // namespace vask
