/*
 * Checks how a card's title, quote, link and note become the HTML of a Zotero note, and that this
 * HTML can be read back into an equal card. The tables compare whole strings, so a change in the
 * line breaks between blocks fails them too. The last test hands the output of card_note_html to
 * apply_item_fields, which ties writer and reader together: a change to the markup on one side
 * needs the matching change on the other.
 */
#include "core/zotero/note_writer.hpp"

#include <gtest/gtest.h>

#include "core/zotero/card_item.hpp"
#include "core/zotero/item_card.hpp"
#include "tests/core/zotero/map_fixture.hpp"

namespace vask::zotero {
namespace {

using testing::make_card;

Card quote_card(std::optional<std::string> title, std::optional<std::string> quote, std::optional<std::string> url,
                std::optional<std::string> site, std::string note) {
  Card card = make_card("q1", CardKind::quote);
  card.title = std::move(title);
  card.quote = std::move(quote);
  card.url = std::move(url);
  card.site = std::move(site);
  card.note = std::move(note);
  return card;
}

// Blocks are joined by one newline with none after the last. Blank counts as missing: a blank url
// gives no link, and a blank site gives way to the address as the link's text.
TEST(CardNoteHtml, QuoteAndNoteCards) {
  struct Case {
    const char* name;
    Card card;
    std::string html;
  };
  // Begins as a full quote card and changes only the kind, so it is the kind, and not an empty
  // field, that keeps the quote and the link out.
  Card note_card = quote_card("T", "never", "https://never.test", "Never", "n");
  note_card.kind = CardKind::note;
  const std::vector<Case> cases = {
      {"the worked example", quote_card("Results", "We found it.\n\nTwice.", "x/y", "Example", "See **this**."),
       "<h1>Results</h1>\n<blockquote><p>We found it.</p><p>Twice.</p></blockquote>\n"
       "<p><a href=\"x/y\">Example</a></p>\n<p>See <strong>this</strong>.</p>"},
      {"escaped title", quote_card("A & <B>", std::nullopt, std::nullopt, std::nullopt, ""),
       "<h1>A &amp; &lt;B&gt;</h1>"},
      {"crlf inside a paragraph", quote_card(std::nullopt, "line one\r\nline two", std::nullopt, std::nullopt, ""),
       "<blockquote><p>line one<br>line two</p></blockquote>"},
      {"empty pieces dropped", quote_card(std::nullopt, "one\n\n\n\ntwo", std::nullopt, std::nullopt, ""),
       "<blockquote><p>one</p><p>two</p></blockquote>"},
      {"quote in the href", quote_card(std::nullopt, std::nullopt, "https://a.test/\"x\"", " ", ""),
       "<p><a href=\"https://a.test/&quot;x&quot;\">https://a.test/&quot;x&quot;</a></p>"},
      {"nothing at all", quote_card(std::nullopt, " ", " ", std::nullopt, " \n"), ""},
      {"a note card writes no quote or link", note_card, "<h1>T</h1>\n<p>n</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(card_note_html(c.card), c.html);
  }
}

// Task boxes, straight quotes, double dashes and bare web addresses stay plain text, while raw
// inline HTML passes through unchanged.
TEST(MarkdownToHtml, CommonMarkWithTablesAndStrikethrough) {
  struct Case {
    std::string markdown;
    std::string html;
  };
  const std::vector<Case> cases = {
      {" \n\t ", ""},
      {"~~gone~~", "<p><del>gone</del></p>"},
      {"| a | b |\n|---|---|\n| 1 | 2 |",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n"
       "</tr>\n</tbody>\n</table>"},
      {"- [ ] task", "<ul>\n<li>[ ] task</li>\n</ul>"},
      {"a <span>raw</span>", "<p>a <span>raw</span></p>"},
      {"\"quotes\" -- www.example.test", "<p>&quot;quotes&quot; -- www.example.test</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(markdown_to_html(c.markdown), c.html);
  }
}

TEST(NoteWriterHelpers, EscapesParagraphsAndChildNotes) {
  // Escaping twice changes the text: an `&amp;` already there becomes `&amp;amp;`. Single quotes
  // are left alone, so the result fits only attributes in double quotes.
  EXPECT_EQ(escape_html("a&b <c> \"d\" 'e' &amp;"), "a&amp;b &lt;c&gt; &quot;d&quot; 'e' &amp;amp;");
  EXPECT_EQ(paragraph_html("a\r\nb<\n"), "<p>a<br>b&lt;</p>");
  EXPECT_EQ(child_note_data("*x*"), (nlohmann::json{{"note", "<p><em>x</em></p>"}}));
  // A blank note gives an object without the `note` key, not an empty string under it.
  EXPECT_EQ(child_note_data("  "), nlohmann::json::object());
}

TEST(CardNoteHtml, QuoteCardComesBackFromItsOwnHtml) {
  const Card card = quote_card("A <title> & more", "First line\nsecond line\n\nNext paragraph",
                               "https://example.test/page?a=1&b=2", "Example Site",
                               "A note with **bold**, *it* and [a link](https://x.test).\n\n- one\n- two");
  // None of the texts of `card` are copied here, so equality below has to come through the HTML.
  Card back = make_card("q1", CardKind::quote);
  apply_item_fields(back, {{"note", card_note_html(card)}}, {"note"});
  EXPECT_EQ(back.title, card.title);
  EXPECT_EQ(back.quote, card.quote);
  EXPECT_EQ(back.url, card.url);
  EXPECT_EQ(back.note, card.note);
}

}  // namespace
}  // namespace vask::zotero
