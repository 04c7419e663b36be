/*
 * Covers the text form of a research card: front matter between --- lines, then a body holding an
 * optional quote and a note. The small helpers for quoting, unquoting and whitespace are tested
 * first, then parse_card_file, write_card_file and the trip through both. Reading is lenient about
 * hand-made files, while writing has one fixed form, so text may change on the first save although
 * the card's values stay.
 */
#include "core/research/card_file.hpp"

#include <gtest/gtest.h>

namespace vask {
namespace {

// A value is quoted when plain text could be read as something else. A hash counts at the start or
// after a space, so "a #b" is quoted and "C#" isn't; a colon counts at the end or before a space,
// so "a:b" stays plain. Tab and bell are escaped inside the quotes, while the 7F and C2 85
// characters force quotes but are written as they are.
TEST(QuoteYamlValue, PlainOrJsonString) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Yes", "\"Yes\""},           {"NULL", "\"NULL\""},       {"Yesterday", "Yesterday"},
      {"y", "y"},                   {"nil", "nil"},             {"10", "\"10\""},
      {"1e5", "\"1e5\""},           {"-1.5", "\"-1.5\""},       {"1.", "\"1.\""},
      {".5", "\".5\""},             {"Infinity", "\"Infinity\""}, {"-nan", "\"-nan\""},
      {"2.0b", "2.0b"},             {"1,5", "1,5"},             {"1_000", "1_000"},
      {".", "."},                   {"e5", "e5"},               {"0x1f", "\"0x1f\""},
      {"0X1", "0X1"},               {"#tag", "\"#tag\""},       {"[a]", "\"[a]\""},
      {"@me", "\"@me\""},           {"end:", "\"end:\""},       {"a: b", "\"a: b\""},
      {"a #b", "\"a #b\""},         {"C#", "C#"},               {"a:b", "a:b"},
      {"", "\"\""},                 {" lead", "\" lead\""},     {"tail\xC2\xA0", "\"tail\xC2\xA0\""},
      {"tab\there", "\"tab\\there\""}, {"say \"hi\\\"", "say \"hi\\\""},
      {"Café ☕", "Café ☕"},       {"del\x7F", "\"del\x7F\""}, {"c1\xC2\x85x", "\"c1\xC2\x85x\""},
      {"bell\x07", "\"bell\\u0007\""}, {"-x", "\"-x\""},      {"b, c", "b, c"},
  };
  for (const auto& [value, written] : cases) EXPECT_EQ(quote_yaml_value(value), written) << value;
}

// An unclosed single quote leaves the text untouched, but an unclosed double quote is dropped.
// Text that opens with two double quotes and isn't a valid string loses those two and keeps the
// inner ones.
TEST(UnquoteYamlValue, QuotingStyles) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  plain  ", "plain"},
      {"'It''s'", "It's"},
      {"'", "'"},
      {"'open", "'open"},
      {R"("a\nb")", "a\nb"},
      {R"("a" )", "a"},
      {R"("unclosed)", "unclosed"},
      {R"(""x"" tail)", "x\"\" tail"},
      {"", ""},
  };
  for (const auto& [raw, value] : cases) EXPECT_EQ(unquote_yaml_value(raw), value) << raw;
}

TEST(CollapseWhitespace, JoinsRunsWithOneSpace) {
  // The literal is split before the c because a hex escape takes in as many hex digits as follow,
  // and c is one. The three bytes are an em space, so Unicode whitespace collapses too.
  EXPECT_EQ(collapse_whitespace("  a \n\t b\xE2\x80\x83" "c  "), "a b c");
  EXPECT_EQ(collapse_whitespace(" \n "), "");
}

TEST(ParseCardFile, Failures) {
  // The opening line must be exactly --- with a line end after it, so a trailing space already
  // fails. The closing line can't be indented but may end the file without a line break. The id is
  // checked before the kind, and a list under kind counts as no kind.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "the file doesn't start with front matter (a line with ---)"},
      {"---", "the file doesn't start with front matter (a line with ---)"},
      {"--- \nid: a\n---\n", "the file doesn't start with front matter (a line with ---)"},
      {"---\nid: a\nkind: note\n", "the front matter has no closing --- line"},
      {"---\nid: a\n  ---\n", "the front matter has no closing --- line"},
      {"---\n---\n", "the front matter has no id"},
      {"---\nid:   \nkind: note\n---\n", "the front matter has no id"},
      {"---\nid: a\n---", "the front matter has no kind"},
      {"---\nid: a\nkind: Book\n---\n", "\"Book\" isn't a card kind Vask knows"},
      {"---\nid: a\nkind:\n  - note\n---\n", "the front matter has no kind"},
  };
  for (const auto& [text, error] : cases) {
    auto card = parse_card_file(text);
    ASSERT_FALSE(card) << text;
    EXPECT_EQ(card.error().message, error) << text;
  }
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failure the
// caller gets an empty card and its own checks still run.
Card read(const std::string& text) {
  auto card = parse_card_file(text);
  EXPECT_TRUE(card) << card.error().message;
  return card ? *card : Card{};
}

TEST(ParseCardFile, HandMadeVariations) {
  // Byte-order mark, Windows line ends, comments, closing line with trailing spaces.
  Card card = read("\xEF\xBB\xBF---\r\nid: a1\r\n# a comment\r\nkind:  PDF \r\ntitle: 'It''s'\r\n---  \r\nbody\r\n");
  EXPECT_EQ(card.id, "a1");
  EXPECT_EQ(card.kind, CardKind::pdf);
  EXPECT_EQ(card.title, "It's");
  // A missing created date reads as an empty string here, whereas the JSON form of a card refuses
  // it.
  EXPECT_EQ(card.created, "");
  EXPECT_EQ(card.note, "body");

  // For a known key the last line wins; unknown keys keep their repeats in file order.
  card = read("---\nid: a\nkind: note\ntitle: one\ntitle: two\nx: 1\nx: 2\n---\n");
  EXPECT_EQ(card.title, "two");
  EXPECT_EQ(card.extra, (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"x", "2"}}));

  // The comma inside the double quotes doesn't split the item, so three topics come out, not four.
  // They are written back as a block list, where "b, c" needs no quotes.
  card = read("---\nid: a\nkind: note\ntopics: [alpha, \"b, c\", 'd']\n---\n");
  EXPECT_EQ(card.topics, (std::vector<std::string>{"alpha", "b, c", "d"}));
  EXPECT_NE(write_card_file(card).find("topics:\n  - alpha\n  - b, c\n  - d\n"), std::string::npos);

  // Under topics, "-x" without a space and an unindented "- y" are both items, and the empty item
  // is dropped. The unindented "-z: 1" is a key of its own instead. A list under title gives no
  // title.
  card = read("---\nid: a\nkind: note\ntopics:\n  -x\n  - \n- y\n-z: 1\ntitle:\n  - lost\ntags: []\nempty: [ , ]\n---\n");
  EXPECT_EQ(card.topics, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(card.title);
  EXPECT_EQ(card.extra,
            (std::vector<std::pair<std::string, std::string>>{{"-z", "1"}, {"tags", "[]"}, {"empty", "[]"}}));

  card = read("---\nid: a\nkind: note\ntopics: solo\n---\n");
  EXPECT_TRUE(card.topics.empty());
}

TEST(ParseCardFile, Connections) {
  // The text before the colon becomes an id only if it fits the plain pattern: "ab12cd34" splits
  // from its note, "two words: x" stays whole. The later bare repeat of ab12cd34 is dropped and
  // doesn't erase the note.
  Card card = read(
      "---\nid: a\nkind: note\nconnections:\n  - ab12cd34: a \"note\"\n  - two words: x\n  - https://x.org/p\n"
      "  - ab12cd34\n  - c9:   \n---\n");
  EXPECT_EQ(card.connections, (std::vector<std::string>{"ab12cd34", "two words: x", "https://x.org/p", "c9"}));
  EXPECT_EQ(card.connection_notes, (std::map<std::string, std::string>{{"ab12cd34", "a \"note\""}}));

  // A note on an id outside the plain pattern stays in memory but can't be written.
  Card spaced;
  spaced.id = "a";
  // The second b is not written, unlike repeated topics, which are kept.
  spaced.connections = {"x y", "b", "b"};
  spaced.connection_notes = {{"x y", "lost"}, {"b", "kept"}};
  EXPECT_NE(write_card_file(spaced).find("connections:\n  - x y\n  - b: kept\n---\n"), std::string::npos);
}

TEST(ParseCardFile, Bodies) {
  // The braces mark where the kind goes, so both kinds read the same body. For a quote the leading
  // > lines become the quote, with a bare > as an empty line; for a link they stay in the note.
  const std::string quoted = "---\nid: a\nkind: {}\n---\n\n> first\n>\n> third\n\nmy note\n";
  Card card = read(std::string(quoted).replace(quoted.find("{}"), 2, "quote"));
  EXPECT_EQ(card.quote, "first\n\nthird");
  EXPECT_EQ(card.note, "my note");
  card = read(std::string(quoted).replace(quoted.find("{}"), 2, "link"));
  EXPECT_FALSE(card.quote);
  EXPECT_EQ(card.note, "> first\n>\n> third\n\nmy note");

  // Blank lines around the note go, but the indentation of its first line stays.
  card = read("---\nid: a\nkind: note\n---\n\n\n  indented\n\n");
  EXPECT_EQ(card.note, "  indented");
  card = read("---\nid: a\nkind: quote\n---\n>only\n");
  EXPECT_EQ(card.quote, "only");
  EXPECT_EQ(card.note, "");
}

TEST(WriteCardFile, FixedForm) {
  Card card;
  card.id = "k3";
  card.kind = CardKind::quote;
  card.title = "Yes";
  // A line break would end the front matter value, so it is written as a space.
  card.description = "two\nlines";
  card.site = "Café";
  card.created = "2026-01-02T03:04:05Z";
  // Trimmed at the ends only; the inner double space survives, unlike in an ordinary text field.
  card.zotero_fields = "  a  b  ";
  card.topics = {"t", " ", "t"};
  // Two of these four are not written: title belongs to the card itself, and "a:b" doesn't work as
  // a key. The inline list goes out unquoted so that it stays a list.
  card.extra = {{"aliases", "[one, \"two: three\"]"}, {"title", "x"}, {"a:b", "x"}, {"blank", ""}};
  card.quote = "line one\r\n\r\nline three\n  ";
  card.note = "\r\n my note \r\n";
  EXPECT_EQ(write_card_file(card),
            "---\nid: k3\nkind: quote\ntitle: \"Yes\"\nsite: Café\ndescription: two lines\n"
            "created: 2026-01-02T03:04:05Z\nzotero-fields: a  b\ntopics:\n  - t\n  - t\n"
            "aliases: [one, \"two: three\"]\nblank: \"\"\n---\n\n> line one\n>\n> line three\n\nmy note\n");

  Card bare;
  // With a line break inside, this field is left out instead of being joined. The result also has
  // no id line, so parse_card_file would refuse it.
  bare.zotero_fields = "a\nb";
  bare.quote = " \n";
  EXPECT_EQ(write_card_file(bare), "---\nkind: note\n---\n");
}

TEST(CardFile, RoundTrips) {
  Card card;
  card.id = "r1";
  card.kind = CardKind::link;
  card.title = "Yes: no #1";
  card.url = "https://example.org/?q=1#x";
  card.image = "files/p.png";
  card.file = "files/a.pdf";
  card.created = "2026-01-02T03:04:05Z";
  card.fetched = "2026-01-03T00:00:00Z";
  card.fetch_failed = "2026-01-04T00:00:00Z";
  card.library = "lib1";
  card.from = "Thesis";
  card.cited = "knuth84";
  card.zotero = "ABCD";
  card.zotero_note = "EFGH";
  card.zotero_fields = "{\"a\":  1}";
  // Each topic tests a different way to lose text: the single quotes would be stripped and the
  // dash taken for a list marker if written plain.
  card.topics = {"b, c", "'quoted'", "-dash"};
  card.connections = {"c1", "two words: x"};
  card.connection_notes = {{"c1", "see: there"}};
  // Starts with > on purpose: this card is a link, so the line must come back in the note and not
  // as a quote.
  card.note = "> not a quote\n\nsecond";
  card.extra = {{"aliases", "[one, \"two: three\"]"}, {"plain", "#v"}};
  auto back = parse_card_file(write_card_file(card));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, card);
  // Written again, an inline extra list reads back with the same items.
  auto again = parse_card_file(write_card_file(*back));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->extra, card.extra);

  Card quote;
  quote.id = "q";
  quote.kind = CardKind::quote;
  quote.created = "c";
  // The leading empty line and the indentation of the last line must both survive the trip through
  // > lines.
  quote.quote = "\nfirst\n\n  third";
  quote.note = "n";
  back = parse_card_file(write_card_file(quote));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, quote);
}

}  // namespace
}  // namespace vask
