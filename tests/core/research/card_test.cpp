/*
 * Covers the JSON form of a card, as an object, as a positional array, and wrapped in a CardView
 * that puts path, page and fileSize in front. Most tests start from the same small object and
 * change one thing, so a failure points to one field. Reading the view's own output is covered as
 * well, which ties serialize_card_view and deserialize_card to the same key names and order.
 */
#include "core/research/card.hpp"

#include <gtest/gtest.h>

namespace vask {
namespace {

// Returns a fresh object on each call, so a test can change its copy freely. Taking away id or
// created makes it invalid.
Json minimal() { return Json{{"id", "c1"}, {"kind", "note"}, {"created", "2026-01-02T03:04:05Z"}}; }

TEST(CardJson, MinimalObjectIsAnEmptyNoteCard) {
  auto card = deserialize_card(minimal());
  ASSERT_TRUE(card) << card.error().message;
  Card expected;
  expected.id = "c1";
  expected.kind = CardKind::note;
  expected.created = "2026-01-02T03:04:05Z";
  EXPECT_EQ(*card, expected);
}

// Null is accepted for title, which is optional, but not for note or topics, which have an empty
// value of their own and may only be left out.
TEST(CardJson, RejectsMissingAndMistypedFields) {
  struct Case {
    const char* name;
    Json value;
    std::string error;  // empty: accepted
  };
  Json no_created = minimal();
  no_created.erase("created");
  Json no_id = minimal();
  no_id.erase("id");
  Json null_note = minimal();
  null_note["note"] = nullptr;
  Json null_title = minimal();
  null_title["title"] = nullptr;
  // The JSON form wants the exact lower-case name, while parse_card_kind below takes any case.
  Json capital_kind = minimal();
  capital_kind["kind"] = "Link";
  Json number_title = minimal();
  number_title["title"] = 5;
  Json null_topics = minimal();
  null_topics["topics"] = nullptr;
  Json bad_extra = minimal();
  // An extra entry is a pair of key and value, so an array with one element is too short.
  bad_extra["extra"] = Json::array({Json::array({"a"})});
  // These keys belong to CardView. Ignoring them lets a serialized view be read back as a card.
  Json view_keys = minimal();
  view_keys["path"] = "x-c1.md";
  view_keys["fileSize"] = 3;
  const std::vector<Case> cases = {
      {"no created", no_created, "missing field `created`"},
      {"no id", no_id, "missing field `id`"},
      {"null note", null_note, "invalid type: null, expected a string"},
      {"null title", null_title, ""},
      {"capital kind", capital_kind,
       "unknown variant `Link`, expected one of `link`, `pdf`, `image`, `file`, `quote`, `note`"},
      {"number title", number_title, "invalid type: integer `5`, expected a string"},
      {"null topics", null_topics, "invalid type: null, expected a sequence"},
      {"short extra pair", bad_extra, "invalid value"},
      {"view keys ignored", view_keys, ""},
  };
  for (const auto& c : cases) {
    auto card = deserialize_card(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(card) << c.name << ": " << card.error().message;
      // Holds for the accepted cases because none of them sets a title; a null one must read as
      // absent, not as an empty string.
      if (card) EXPECT_FALSE(card->title) << c.name;
    } else {
      ASSERT_FALSE(card) << c.name;
      // Searches for the text instead of comparing it, so a message may say more around it.
      EXPECT_NE(card.error().message.find(c.error), std::string::npos) << c.name << ": " << card.error().message;
    }
  }
}

// A kind may also be an object with the name as its key, but its value must then be null:
// {"pdf":1} is refused.
TEST(CardJson, KindForms) {
  EXPECT_EQ(*deserialize_card_kind(Json("quote")), CardKind::quote);
  EXPECT_EQ(*deserialize_card_kind(Json{{"pdf", nullptr}}), CardKind::pdf);
  EXPECT_FALSE(deserialize_card_kind(Json{{"pdf", 1}}));
  EXPECT_FALSE(deserialize_card_kind(Json("PDF")));
}

TEST(CardKindText, ParsesTrimmedAnyCase) {
  const std::vector<std::pair<std::string, std::optional<CardKind>>> cases = {
      {" PDF\t", CardKind::pdf}, {"Link", CardKind::link}, {"pdfs", std::nullopt}, {"", std::nullopt},
      {"note", CardKind::note}};
  for (const auto& [text, kind] : cases) EXPECT_EQ(parse_card_kind(text), kind) << text;
}

TEST(CardJson, PositionalFormAndFullObjectRoundTrip) {
  Card card;
  card.id = "a";
  card.kind = CardKind::link;
  card.title = "T";
  card.created = "c";
  card.topics = {"x"};
  card.connections = {"b", "a2"};
  card.connection_notes = {{"b", "nb"}, {"a2", "na"}};
  card.quote = "q";
  card.note = "n";
  card.extra = {{"k", "v"}};
  // Path, page and file size come before the card; the two empty ones are written as null.
  CardView view{"t-a.md", std::nullopt, std::nullopt, card};
  const auto json = serialize_card_view(view);
  // Back through the object form, and through the positional array of the 23 card values.
  auto from_object = deserialize_card(Json::parse(json.dump()));
  ASSERT_TRUE(from_object) << from_object.error().message;
  EXPECT_EQ(*from_object, card);
  // Relies on the view keeping its keys in writing order. Of its 26 keys the first three belong to
  // the view, so collecting starts at id and leaves 23 values. A new card field changes this count
  // and the key list in the next test.
  Json positional = Json::array();
  bool past_view = false;
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (it.key() == "id") past_view = true;
    if (past_view) positional.push_back(Json::parse(it.value().dump()));
  }
  ASSERT_EQ(positional.size(), 23u);
  auto from_array = deserialize_card(positional);
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_EQ(*from_array, card);
}

TEST(CardViewJson, AllKeysInOrderWithNullsAndSortedNotes) {
  Card card;
  card.id = "a";
  // Inserted as b, then a, so that the check on the dumped text shows sorting and not insertion
  // order.
  card.connection_notes.emplace("b", "1");
  card.connection_notes.emplace("a", "2");
  const auto json = serialize_card_view(CardView{"p.md", std::nullopt, std::nullopt, card});
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {
      "path",    "page",        "fileSize", "id",         "kind",   "title",  "url",        "site",     "description",
      "image",   "file",        "created",  "fetched",    "fetchFailed", "library", "from",   "cited",    "zotero",
      "zoteroNote", "zoteroFields", "topics", "connections", "connectionNotes", "quote", "note", "extra"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(json["page"].is_null());
  EXPECT_TRUE(json["fileSize"].is_null());
  EXPECT_EQ(json["kind"], "note");
  EXPECT_EQ(json["connectionNotes"].dump(), R"({"a":"2","b":"1"})");
  // The same card with page and size filled in: 12 must come out as a plain integer.
  const auto sized = serialize_card_view(CardView{"p.md", "p.page.md", 12, card});
  EXPECT_EQ(sized["fileSize"].dump(), "12");
  EXPECT_EQ(sized["page"], "p.page.md");
}

}  // namespace
}  // namespace vask
