/*
 * Covers the path from a BibTeX text to item fields: reading the first entry, turning LaTeX values
 * into plain Unicode, splitting name lists into creators, and putting a text into an item. The
 * entry reader keeps values as written, with inner braces and commands, and the creator lists come
 * out with accents already converted. Most tests are tables in which each row pins one edge case.
 */
#include "core/zotero/bibtex.hpp"

#include <gtest/gtest.h>

namespace vask::zotero {
namespace {

using nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(ParseBibtexEntry, ReadsTheFirstEntry) {
  struct Case {
    std::string text;
    std::optional<BibtexEntry> entry;
  };
  // Entry types and field names come out in lower case. The outer braces or quotes go, but inner
  // braces and blanks stay, and parts joined with # become one value. A bare word such as jan is
  // kept as text, an empty field is kept, and a repeated field appears twice in its original
  // order. Without an opening delimiter there is no entry at all, while a key alone gives an entry
  // with no fields.
  const std::vector<Case> cases = {
      {"no entry here", std::nullopt},
      {"@misc and nothing", std::nullopt},
      {"@Article{key}", BibtexEntry{"article", {}}},
      {"@book{k, title = \"A {B} C\" # \" D\", year = 2020}", BibtexEntry{"book", {{"title", "A {B} C D"}, {"year", "2020"}}}},
      {"@misc{k, note = { Spaced }}", BibtexEntry{"misc", {{"note", " Spaced "}}}},
      {"@misc{k, month = jan}", BibtexEntry{"misc", {{"month", "jan"}}}},
      {"@article{k, title={X},}", BibtexEntry{"article", {{"title", "X"}}}},
      {"  @ InProceedings {k,\n  Title = {Nested {deep {er}}},\n  EMPTY = {},\n  pages = \"1--2\"\n}",
       BibtexEntry{"inproceedings", {{"title", "Nested {deep {er}}"}, {"empty", ""}, {"pages", "1--2"}}}},
      {"@misc{k, a = \"x}y\" , b = 1}", BibtexEntry{"misc", {{"a", "x}y\" , b = 1}"}}}},
      {"@misc{k, a = 1, a = 2}", BibtexEntry{"misc", {{"a", "1"}, {"a", "2"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_bibtex_entry(c.text), c.entry);
  }
}

TEST(ParseBibtexEntry, StopsAtTheEntrysClosingDelimiter) {
  // The book after the first closing brace adds neither its title nor its year.
  EXPECT_EQ(parse_bibtex_entry("@article{k, title = {T}}\n@book{j, title = {Other}, year = 1999}"),
            (BibtexEntry{"article", {{"title", "T"}}}));
  // An entry opened with a parenthesis ends at the matching one, so the later "after = x" isn't
  // taken for a field. In the next check the parenthesis in {A (B)} is shielded by its braces and
  // doesn't end the entry.
  EXPECT_EQ(parse_bibtex_entry("@article(k, year = 2020)\nafter = x"), (BibtexEntry{"article", {{"year", "2020"}}}));
  EXPECT_EQ(parse_bibtex_entry("@article(k, title = {A (B)}, year = 2020 )"),
            (BibtexEntry{"article", {{"title", "A (B)"}, {"year", "2020"}}}));
}

TEST(LatexToUnicode, PlainTextOfLatexValues) {
  struct Case {
    std::string latex;
    std::string text;
  };
  // An accent is joined to its letter where a combined character is known; otherwise the bare
  // letter remains, as with \H{o} and \=a. Commands that aren't known vanish without a trace,
  // which is why \L gives nothing while \l gives a letter. Two and three hyphens both become an en
  // dash, and a run of blanks and line breaks becomes one space.
  const std::vector<Case> cases = {
      {"M\\\"{u}ller", "Müller"},
      {"G\\\"odel", "Gödel"},
      {"\\'Eric", "Éric"},
      {"Erd\\H{o}s", "Erdos"},
      {"\\textit{Vita} nova", "Vita nova"},
      {"10--20", "10\u201320"},
      {"10---20", "10\u201320"},
      {"a~b", "a b"},
      {"\\", ""},
      {"a  \n b", "a b"},
      {"\\'{}", ""},
      {"\\'{c}", "ć"},
      {"\\\"z", "z"},
      {"\\=a", "a"},
      {"Mr.\\ Smith", "Mr.Smith"},
      {"\\L\\O\\AA\\AE\\oe\\i", ""},
      {"\\ss{}", "ß"},
      {"\\o x", "ø x"},
      {"\\l\\aa\\ae", "łåæ"},
      {"a\\\\b", "ab"},
      {"a\\\\ b", "a b"},
      {"50\\% \\& \\{x\\} \\_ \\# \\$", "50% & {x} _ # $"},
      {"\\^{o}\\`e\\~n\\'y", "ôèñý"},
      {"\\'1", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latex);
    EXPECT_EQ(latex_to_unicode(c.latex), c.text);
  }
}

TEST(BibtexCreators, AuthorsAndEditors) {
  struct Case {
    std::string field;
    std::vector<json> creators;
  };
  const auto person = [](const char* first, const char* last) {
    return json{{"creatorType", "author"}, {"firstName", first}, {"lastName", last}};
  };
  const auto named = [](const char* name) { return json{{"creatorType", "author"}, {"name", name}}; };
  // The outer braces belong to the field, so {Plato} is a plain one-word name but {{Smith and
  // Sons}} is a braced one. Names are split at a lower-case "and" outside inner braces; "others"
  // and an empty last part are dropped. A comma puts the last name first; without one, the final
  // word is the last name. One word or a fully braced name gives a single name member.
  const std::vector<Case> cases = {
      {"{Rivera, Ana and Tom\\'as Okafor and {Lab for Soil Studies} and others}",
       {person("Ana", "Rivera"), person("Tomás", "Okafor"), named("Lab for Soil Studies")}},
      {"{Alpha AND Beta}", {person("Alpha AND", "Beta")}},
      {"{Plato}", {named("Plato")}},
      {"{{}}", {named("")}},
      {"{{Smith and Sons} and  Jane   Q.  Doe and }", {named("Smith and Sons"), person("Jane Q.", "Doe")}},
      {"{van der Berg, Jan}", {person("Jan", "van der Berg")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(bibtex_creators("@article{k, title = {T}, author = " + c.field + "}", "author", "author"), c.creators);
  }
  EXPECT_EQ(bibtex_creators("@book{k, editor = {A. Editor}}", "editor", "editor"),
            (std::vector<json>{{{"creatorType", "editor"}, {"firstName", "A."}, {"lastName", "Editor"}}}));
  // A field that is absent and a text without an entry both give an empty list.
  EXPECT_TRUE(bibtex_creators("@book{k, editor = {A. Editor}}", "author", "author").empty());
  EXPECT_TRUE(bibtex_creators("no entry", "author", "author").empty());
}

TEST(InsertTextField, OnlyTextIsInserted) {
  json item = {{"DOI", "old"}};
  // An empty string counts as no text: it neither clears the old DOI nor adds a member, just as a
  // missing value does.
  insert_text_field(item, "DOI", std::string());
  insert_text_field(item, "volume", std::nullopt);
  EXPECT_EQ(item, (json{{"DOI", "old"}}));
  insert_text_field(item, "DOI", std::string("10.1/x"));
  EXPECT_EQ(item, (json{{"DOI", "10.1/x"}}));
}

}  // namespace
}  // namespace vask::zotero
