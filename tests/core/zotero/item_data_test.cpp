/*
 * Checks the helpers that read and write an item's raw JSON and the extra fields stored on a card.
 * For relations they form a chain: relation_uris collects the URIs, relation_item_key cuts the key
 * out of one, and relation_keys filters the keys of a list. For extra fields,
 * keep_other_item_fields stores JSON text on the card, and zotero_fields_map reads such text back.
 * Data of an unexpected shape gives an empty result in these tests, not an error.
 */
#include "core/zotero/item_data.hpp"

#include <gtest/gtest.h>

namespace vask::zotero {
namespace {

using nlohmann::json;

// Setting an empty value removes the member. Blank text, null and empty containers count as empty,
// and a no-break space is blank too. Zero, false and an array that holds only null are values and
// get stored.
TEST(ItemData, SetItemFieldStoresOnlyValuesThatAreNotEmpty) {
  struct Case {
    const char* name;
    json value;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"two blanks", "  ", false},
      {"no-break space", "\u00A0", false},
      {"null", nullptr, false},
      {"empty array", json::array(), false},
      {"empty object", json::object(), false},
      {"x between blanks", " x ", true},
      {"zero", 0, true},
      {"false", false, true},
      {"array holding null", json::array({nullptr}), true},
      {"object with a member", json{{"a", 1}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier value shows that an empty one erases the member instead of leaving the old
    // content behind.
    ItemData data = {{"field", "before"}};
    set_item_field(data, "field", c.value);
    if (c.stored)
      EXPECT_EQ(data, (json{{"field", c.value}}));  // strings are stored untrimmed
    else
      EXPECT_EQ(data, json::object());
  }
  // Erasing a member that is not there changes nothing and leaves the others alone.
  ItemData absent = {{"other", 1}};
  set_item_field(absent, "field", json::array());
  EXPECT_EQ(absent, (json{{"other", 1}}));
}

// The dc:relation member may be one string or an array. Entries that are not strings are skipped
// and the order is kept, so u1, 7, u2 gives u1, u2.
TEST(ItemData, RelationUrisOfAnItemsData) {
  struct Case {
    const char* name;
    json data;
    std::vector<std::string> uris;
  };
  const std::vector<Case> cases = {
      {"one string", {{"relations", {{"dc:relation", "http://z/users/1/items/A"}}}}, {"http://z/users/1/items/A"}},
      {"array with a number", {{"relations", {{"dc:relation", {"u1", 7, "u2"}}}}}, {"u1", "u2"}},
      {"empty relations", {{"relations", json::object()}}, {}},
      {"relations an array", {{"relations", {"u1"}}}, {}},
      {"no dc:relation", {{"relations", {{"owl:sameAs", "u1"}}}}, {}},
      {"not an object", json::array({1}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(relation_uris(c.data), c.uris);
  }
}

// Outer whitespace is trimmed first. What follows must be a non-empty last segment, so a trailing
// slash gives no key. The library in front is not checked here: a URI of any user or group yields
// its key.
TEST(ItemData, RelationItemKeyTakesWhatFollowsTheLastItemsSegment) {
  struct Case {
    std::string uri;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {"  http://zotero.test/groups/9/items/AB12CD34 \n", "AB12CD34"},
      {"http://zotero.test/groups/9/items/AB12CD34/", std::nullopt},
      {"http://zotero.test/groups/9/items/", std::nullopt},
      {"AB12CD34", std::nullopt},
      {"x/items/a/items/B", "B"},
      {"http://zotero.test/users/555/items/OTHER", "OTHER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto key = relation_item_key(c.uri);
    EXPECT_EQ(key ? std::optional<std::string>(*key) : std::nullopt, c.key);
  }
}

// Duplicates pass through, as K2 does twice, so a caller that needs unique keys must remove them.
// A URI without a key, such as bare, is skipped before the test is asked.
TEST(ItemData, RelationKeysLeaveOutTheOwnKeyAndWhatTheTestRefuses) {
  const std::vector<std::string> uris = {"/items/K1", "/items/K2", "bare", "/items/K2", "/items/NO", "/items/K3"};
  std::vector<std::string> asked;
  auto keys = relation_keys(uris, "K1", [&](std::string_view key) {
    asked.emplace_back(key);
    return key != "NO";
  });
  std::vector<std::string> got;
  while (auto key = keys.next()) got.push_back(*key);
  EXPECT_EQ(got, (std::vector<std::string>{"K2", "K2", "K3"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"K2", "K2", "NO", "K3"}));  // the own key is never offered
}

// Trimming has to come before sorting and removing duplicates: untrimmed, the b with a leading
// blank would sort ahead of a and count as a different text. In contrast, array_texts keeps the
// order and only skips what is not a string.
TEST(ItemData, TextArraysAreTrimmedSortedAndUnique) {
  EXPECT_EQ(sorted_text_array({"b", " a ", "b", "", "  "}), json({"a", "b"}));
  EXPECT_EQ(sorted_text_array({"c", "a", "a", " ", " b"}), json({"a", "b", "c"}));
  EXPECT_EQ(text_set_value({"y", "x"}), json({"x", "y"}));
  EXPECT_EQ(array_texts(json{"a", 1, nullptr, "b"}), (std::vector<std::string>{"a", "b"}));
}

// Blank text, a number and a missing member all give nullopt, so a caller cannot tell them apart.
TEST(ItemData, ItemTextFieldIsTheTrimmedTextOfAString) {
  const json object = {{"a", "  x "}, {"b", "   "}, {"c", 5}};
  EXPECT_EQ(item_text_field(object, "a"), "x");
  EXPECT_EQ(item_text_field(object, "b"), std::nullopt);
  EXPECT_EQ(item_text_field(object, "c"), std::nullopt);
  EXPECT_EQ(item_text_field(object, "d"), std::nullopt);
}

// The members key, version, tags and dateModified are left out although they hold values, while 0
// and false stay because they are not empty.
TEST(ItemData, OtherItemFieldsDropBookkeepingAndEmptyMembers) {
  const json object = {{"key", "K"},       {"version", 3},  {"tags", {"a"}}, {"dateModified", "d"}, {"DOI", "10.1/x"},
                       {"title", "   "},    {"extra", 0},    {"creators", json::array()}, {"flag", false}};
  EXPECT_EQ(other_item_fields(object), (json{{"DOI", "10.1/x"}, {"extra", 0}, {"flag", false}}));
}

TEST(ItemData, KeptFieldsOfACard) {
  Card card;
  card.kind = CardKind::link;
  card.zotero_fields = R"({"DOI":"10.1/x","itemType":"book"})";
  EXPECT_EQ(zotero_fields_map(card), (json{{"DOI", "10.1/x"}, {"itemType", "book"}}));
  // The samples cover valid JSON that is not an object as well as text that does not parse. Both
  // read as an empty object.
  for (const char* broken : {"[1]", "not json", "\"text\""}) {
    card.zotero_fields = broken;
    EXPECT_EQ(zotero_fields_map(card), json::object()) << broken;
  }
}

// Which values are defaults depends on the kind: imported_file is dropped for a pdf but stored for
// a link. A null member is stored as well, unlike in set_item_field.
TEST(ItemData, KeepOtherItemFieldsDropsTheKindsDefaults) {
  struct Case {
    CardKind kind;
    json object;
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {CardKind::link, {{"itemType", "webpage"}, {"DOI", "10.1/x"}}, R"({"DOI":"10.1/x"})"},
      {CardKind::pdf, {{"itemType", "attachment"}, {"linkMode", "imported_file"}}, std::nullopt},
      {CardKind::pdf, {{"linkMode", "linked_url"}}, R"({"linkMode":"linked_url"})"},
      {CardKind::link, {{"linkMode", "imported_file"}}, R"({"linkMode":"imported_file"})"},
      {CardKind::note, {{"itemType", "book"}, {"b", 1}, {"a", nullptr}}, R"({"a":null,"b":1,"itemType":"book"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object.dump());
    Card card;
    card.kind = c.kind;
    // The old text must be gone afterwards, since the call replaces the kept fields and does not
    // merge into them. When only defaults are given, nothing is left and the field becomes unset.
    card.zotero_fields = "{\"old\":1}";
    keep_other_item_fields(card, c.object);
    EXPECT_EQ(card.zotero_fields, c.stored);
  }
}

TEST(ItemData, ItemUrisAndDoiLinks) {
  EXPECT_EQ(item_uri({LibraryRef::Type::User, 12}, "K1", "http://z"), "http://z/users/12/items/K1");
  EXPECT_EQ(item_uri({LibraryRef::Type::Group, 9}, "K2", "http://z"), "http://z/groups/9/items/K2");
  // The DOI is appended as given, with its leading blank and without escaping, so trimming is up
  // to the caller.
  EXPECT_EQ(doi_link(" 10.1/a b", "https://doi.test"), "https://doi.test/ 10.1/a b");
}

}  // namespace
}  // namespace vask::zotero
