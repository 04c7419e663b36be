/*
 * Checks how a card is turned into the data of its Zotero item, and how files are signed and named
 * for upload. Each test fills a Round with cards, groups and bindings, takes a context from it and
 * asks for the data of a unit key. That data is built from the card's own fields, the fields kept
 * from Zotero, the card's connections and the group it sits in. Blank texts are left out
 * throughout, since a member that is present would count as a value to send.
 */
#include "core/zotero/card_item.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/core/zotero/map_fixture.hpp"

namespace vask::zotero {
namespace {

using nlohmann::json;
using testing::make_card;
using testing::Round;

TEST(CardItemData, UnitKeysNameTheCardOrItsNote) {
  Round round;
  Card& card = round.add(make_card("abc12345", CardKind::link));
  card.title = "T";
  card.note = "Some *note*";
  const auto context = round.context();
  // A link card's note belongs to a unit of its own, so the item data checked next has no note
  // member.
  EXPECT_EQ(card_item_data(context, "abc12345/note"), (json{{"note", "<p>Some <em>note</em></p>"}}));
  EXPECT_EQ(card_item_data(context, "abc12345"),
            (json{{"itemType", "webpage"}, {"title", "T"}, {"collections", {"SPACE"}}}));
  // An unknown card gives no value, which differs from the empty object that a known card with a
  // blank note gives below.
  EXPECT_EQ(card_item_data(context, "missing"), std::nullopt);
  EXPECT_EQ(card_item_data(context, "missing/note"), std::nullopt);
  // The context was taken before this edit and still shows it, so it refers to the round's cards
  // and doesn't hold copies of them.
  card.note = "  ";
  EXPECT_EQ(card_item_data(context, "abc12345/note"), json::object());
}

TEST(CardItemData, LinkCardFields) {
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::string kept;
    std::optional<std::string> site;
    json expected;  // members besides collections
  };
  // The url is left out when it is exactly the link made from the DOI. That comparison comes
  // before trimming, so a trailing blank is enough to keep the url, which is then written without
  // the blank. A kept itemType wins over the default unless it is blank, and websiteTitle is
  // written for webpages but not for the book. The kept key, version and tags are ignored, while
  // extra passes through.
  const std::vector<Case> cases = {
      {"url equal to the DOI link", "https://doi.test/10.1/x", R"({"DOI":"10.1/x"})", std::nullopt,
       {{"itemType", "webpage"}, {"DOI", "10.1/x"}}},
      {"DOI link with a trailing slash", "https://doi.test/10.1/x/", R"({"DOI":"10.1/x"})", std::nullopt,
       {{"itemType", "webpage"}, {"DOI", "10.1/x"}, {"url", "https://doi.test/10.1/x/"}}},
      {"DOI link with a blank after it", "https://doi.test/10.1/x ", R"({"DOI":"10.1/x"})", std::nullopt,
       {{"itemType", "webpage"}, {"DOI", "10.1/x"}, {"url", "https://doi.test/10.1/x"}}},
      {"another type has no website title", " https://a.test ", R"({"itemType":"book"})", "Site",
       {{"itemType", "book"}, {"url", "https://a.test"}}},
      {"blank kept type gives the default", std::nullopt, R"({"itemType":"  "})", " Site ",
       {{"itemType", "webpage"}, {"websiteTitle", "Site"}}},
      {"bookkeeping never kept", std::nullopt, R"({"key":"K","version":4,"tags":[{"tag":"x"}],"extra":"e"})",
       std::nullopt, {{"itemType", "webpage"}, {"extra", "e"}}},
      {"kept fields that are not an object", std::nullopt, "[1,2]", std::nullopt, {{"itemType", "webpage"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Round round;
    Card& card = round.add(make_card("c1", CardKind::link));
    card.url = c.url;
    card.site = c.site;
    card.zotero_fields = c.kept;
    json expected = c.expected;
    // Shared by every row, as no card here is in a group.
    expected["collections"] = {"SPACE"};
    EXPECT_EQ(card_item_data(round.context(), "c1"), expected);
  }
}

TEST(CardItemData, LinkCardTextFieldsAreTrimmedAndBlanksLeftOut) {
  Round round;
  Card& card = round.add(make_card("c1", CardKind::link));
  card.title = "  Title ";
  card.description = "   ";
  card.fetched = " 2026-01-02 ";
  card.note = "child note only";
  // Topics are trimmed, blanks dropped, duplicates merged and the rest sorted: these five entries
  // become a, b, c. A stable order keeps an unchanged card from looking changed.
  card.topics = {"c", "a", "a", " ", " b"};
  EXPECT_EQ(card_item_data(round.context(), "c1"),
            (json{{"itemType", "webpage"},
                  {"title", "Title"},
                  {"accessDate", "2026-01-02"},
                  {"tags", {"a", "b", "c"}},
                  {"collections", {"SPACE"}}}));
}

TEST(CardItemData, AttachmentCards) {
  Round round;
  Card& pdf = round.add(make_card("p1", CardKind::pdf));
  // The kept link mode is used as it is; the image below has none and gets imported_file.
  pdf.zotero_fields = R"({"linkMode":"linked_url"})";
  pdf.title = " ";
  Card& image = round.add(make_card("i1", CardKind::image));
  // Unlike a link card, an attachment carries its note inside its own item data, converted to
  // HTML.
  image.note = "**look**";
  image.url = " https://img.test/a.png ";
  const auto context = round.context();
  EXPECT_EQ(card_item_data(context, "p1"),
            (json{{"itemType", "attachment"}, {"linkMode", "linked_url"}, {"collections", {"SPACE"}}}));
  EXPECT_EQ(card_item_data(context, "i1"), (json{{"itemType", "attachment"},
                                                 {"linkMode", "imported_file"},
                                                 {"url", "https://img.test/a.png"},
                                                 {"note", "<p><strong>look</strong></p>"},
                                                 {"collections", {"SPACE"}}}));
}

TEST(CardItemData, RelationsCountConnectionsInBothDirections) {
  Round round;
  Card& a = round.add(make_card("A", CardKind::note));
  // Of these three, B alone yields a relation: U has no item, and S is bound to the key that A
  // itself has, which would relate the item to itself.
  a.connections = {"B", "U", "S"};
  round.add(make_card("B", CardKind::note));
  // A doesn't list C, so KC can reach A's relations only through this connection in the other
  // direction.
  round.add(make_card("C", CardKind::note)).connections = {"A"};
  round.add(make_card("U", CardKind::note));  // no item
  round.add(make_card("S", CardKind::note));  // bound to A's own key
  round.bind("A", "K");
  round.bind("B", "KB");
  round.bind("C", "KC");
  round.card_to_item["S"] = "K";
  // Cards keep the order they were added in, so index 2 is C. Its repeated link to A must still
  // give KC once.
  round.cards[2].card.connections = {"A", "A", "C"};  // listed twice, and itself
  const auto context = round.context();
  EXPECT_EQ(card_item_data(context, "A")->at("relations"), json({"KB", "KC"}));
  // The index built for many units gives what the single look-up gives.
  const CardItemIndex index(context);
  for (const char* key : {"A", "B", "C", "U", "S", "A/note", "missing"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(index.data(key), card_item_data(context, key));
  }
}

TEST(CardItemData, CollectionFollowsTheFirstGroupHoldingTheCard) {
  struct Case {
    const char* name;
    std::vector<Group> groups;
    std::string collection;
    std::optional<json> expected;
  };
  Group mapped{.id = "g1", .cards = {"x", "c1"}};
  Group unmapped{.id = "g2", .cards = {"c1"}};
  // The first group that holds the card decides. In the second row g2 has no sub-collection, so
  // the card goes to the space's own collection although g1, further down the list, is mapped. An
  // empty collection text leaves the member out.
  const std::vector<Case> cases = {
      {"mapped group", {mapped}, "SPACE", json{"SUB1"}},
      {"group without sub-collection", {unmapped, mapped}, "SPACE", json{"SPACE"}},
      {"no group", {}, "SPACE", json{"SPACE"}},
      {"empty collection text", {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Round round;
    round.add(make_card("c1", CardKind::link));
    round.layout.groups = c.groups;
    round.link.groups = {{"g1", "SUB1"}};
    round.link.collection = c.collection;
    const auto data = card_item_data(round.context(), "c1");
    // Tells a missing collections member apart from one that is present with some value.
    EXPECT_EQ(data->contains("collections") ? std::optional<json>(data->at("collections")) : std::nullopt, c.expected);
  }
}

TEST(CardItemData, QuoteAndNoteCardsCarryTheirTextAsNoteHtml) {
  Round round;
  Card& quote = round.add(make_card("q1", CardKind::quote));
  quote.title = "A & B";
  // Line endings are normalised first: the blank line splits the text into two paragraphs, and the
  // single break becomes a br tag.
  quote.quote = "First para.\r\n\r\nSecond\nline";
  quote.url = " https://x.test/a ";
  quote.site = " ";
  // A quote card's title goes into the note's heading, not into a title member, so the kept title
  // passes through untouched.
  quote.zotero_fields = R"({"title":"kept"})";
  Card& note = round.add(make_card("n1", CardKind::note));
  // Neither this quote nor the url may show up, because a note card writes its note text without
  // them.
  note.quote = "not written";
  note.url = "https://never.test";
  note.note = "Body";
  Card& empty = round.add(make_card("n2", CardKind::note));
  empty.title = " ";
  const auto context = round.context();
  EXPECT_EQ(card_item_data(context, "q1"),
            (json{{"itemType", "note"},
                  {"title", "kept"},
                  {"collections", {"SPACE"}},
                  {"note",
                   "<h1>A &amp; B</h1>\n<blockquote><p>First para.</p><p>Second<br>line</p></blockquote>\n"
                   "<p><a href=\"https://x.test/a\">https://x.test/a</a></p>"}}));
  EXPECT_EQ(card_item_data(context, "n1"),
            (json{{"itemType", "note"}, {"note", "<p>Body</p>"}, {"collections", {"SPACE"}}}));
  EXPECT_EQ(card_item_data(context, "n2"), (json{{"itemType", "note"}, {"collections", {"SPACE"}}}));
}

TEST(CardItemData, SameCardSameData) {
  Round round;
  Card& card = round.add(make_card("c1", CardKind::quote));
  card.quote = "q";
  card.topics = {"b", "a"};
  card.zotero_fields = R"({"z":1,"a":2})";
  const auto context = round.context();
  // Compares the serialised texts, so the result has to be identical down to the order of its
  // members.
  EXPECT_EQ(card_item_data(context, "c1")->dump(), card_item_data(context, "c1")->dump());
}

TEST(FileSignature, SizeAndModificationInMilliseconds) {
  // The process id keeps test runs at the same time from using each other's file.
  const auto path = std::filesystem::temp_directory_path() / ("vask-signature-" + std::to_string(::getpid()));
  std::ofstream(path) << "hello";
  // The first pair is the access time, the second the modification time. 1.500999999 seconds must
  // give 1500, so the milliseconds are cut off, not rounded to 1501. The times are set after the
  // stream has closed, because a later write would replace them.
  const timespec times[2] = {{1, 500000000}, {1, 500999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(file_signature(path), std::make_pair(std::uint64_t{5}, std::uint64_t{1500}));
  std::filesystem::remove(path);
  EXPECT_EQ(file_signature(path), std::nullopt);
}

TEST(CardItemHelpers, LinkModeAndUploadName) {
  Card card = make_card("k7q2m9xa", CardKind::pdf);
  EXPECT_EQ(card_link_mode(card), "imported_file");
  // An empty text is still a text and is returned as it is; the number further down isn't one, so
  // the default applies.
  card.zotero_fields = R"({"linkMode":""})";
  EXPECT_EQ(card_link_mode(card), "");
  card.zotero_fields = R"({"linkMode":3})";
  EXPECT_EQ(card_link_mode(card), "imported_file");

  // The folder goes, and so does the card id with its hyphen when it starts the file name. An id
  // elsewhere in the name stays.
  const std::vector<std::pair<std::optional<std::string>, std::string>> names = {
      {"files/k7q2m9xa-paper.pdf", "paper.pdf"},
      {"files/report-k7q2m9xa.pdf", "report-k7q2m9xa.pdf"},
      {"k7q2m9xa-top.pdf", "top.pdf"},
      {std::nullopt, ""},
  };
  for (const auto& [file, name] : names) {
    card.file = file;
    EXPECT_EQ(upload_file_name(card), name) << file.value_or("(none)");
  }
}

}  // namespace
}  // namespace vask::zotero
