/*
 * Exercises the calls that bring a Zotero item's data onto a card: members first, then relations,
 * then collections. The table tests build a fresh card or Round for each row, make one apply call
 * and compare the outcome with the row's expectation. Field tests need only a card, while
 * relations and collections go through the MapContext of a Round, because they depend on other
 * cards, item keys and board groups. Changes made through that context land in the Round, where
 * the checks read them back.
 */
#include "core/zotero/item_card.hpp"

#include <gtest/gtest.h>

#include "tests/core/zotero/map_fixture.hpp"

namespace vask::zotero {
namespace {

using nlohmann::json;
using testing::make_card;
using testing::Round;

// There is no trailing slash here: the expected addresses in the DOI rows show that one is put
// between this base and the DOI.
constexpr std::string_view kDoi = "https://doi.test";

// The keys decide what is applied. A listed member that the data lacks counts as removed, so
// listing old with empty data drops the kept old, and zotero_fields becomes unset rather than an
// empty object. A member with no place on this kind of card goes into zotero_fields instead, as
// the title does for a note card.
TEST(ApplyItemFields, FieldsByCardKind) {
  struct Case {
    const char* name;
    CardKind kind;
    json data;
    std::vector<std::string> keys;
    std::function<void(Card&)> expect;  // changes the starting card into the expected one
  };
  // Kept fields are compared as JSON text, so the expected strings have no spaces and list members
  // alphabetically: accessDate comes before old, and title after it.
  const std::vector<Case> cases = {
      {"blank title clears a link card's title", CardKind::link, {{"title", "  "}}, {"title"},
       [](Card& c) { c.title.reset(); }},
      {"a note card keeps the title member", CardKind::note, {{"title", "T"}}, {"title"},
       [](Card& c) { c.zotero_fields = R"({"old":1,"title":"T"})"; }},
      {"a member the data lacks leaves the kept fields", CardKind::note, json::object(), {"old"},
       [](Card& c) { c.zotero_fields.reset(); }},
      {"website title of another type is kept", CardKind::link,
       {{"itemType", "book"}, {"websiteTitle", "W"}}, {"websiteTitle"},
       [](Card& c) { c.zotero_fields = R"({"old":1,"websiteTitle":"W"})"; }},
      {"website title of a webpage", CardKind::link, {{"itemType", "webpage"}, {"websiteTitle", " W "}},
       {"websiteTitle", "itemType"}, [](Card& c) { c.site = "W"; }},
      {"access date of a pdf is kept", CardKind::pdf, {{"accessDate", "2026"}}, {"accessDate"},
       [](Card& c) { c.zotero_fields = R"({"accessDate":"2026","old":1})"; }},
      {"access date and abstract of a link card", CardKind::link, {{"accessDate", " 2026 "}, {"abstractNote", "A"}},
       {"accessDate", "abstractNote"}, [](Card& c) {
         // The data holds the date with a blank on each side, and the card gets it trimmed. Both
         // members have a place on a link card, so zotero_fields still holds just old.
         c.fetched = "2026";
         c.description = "A";
       }},
      {"note of a pdf becomes Markdown", CardKind::pdf, {{"note", "<p>a <b>b</b></p>"}}, {"note"},
       [](Card& c) { c.note = "a **b**"; }},
      {"note of a link card is kept", CardKind::link, {{"note", "<p>n</p>"}}, {"note"},
       [](Card& c) { c.zotero_fields = R"({"note":"<p>n</p>","old":1})"; }},
      {"the default item type is not kept", CardKind::link, {{"itemType", "webpage"}}, {"itemType"},
       [](Card& c) { c.zotero_fields = R"({"old":1})"; }},
      {"tags merge into the topics", CardKind::note, {{"tags", {"z", "w", "x"}}}, {"tags"},
       [](Card& c) { c.topics = {"x", "z", "w"}; }},
      {"tags that are not an array clear the topics", CardKind::note, {{"tags", "x"}}, {"tags"},
       [](Card& c) { c.topics.clear(); }},
      {"relations and collections are left alone", CardKind::note, {{"relations", {"K"}}, {"collections", {"C"}}},
       {"relations", "collections"}, [](Card&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Card card = make_card("c1", c.kind);
    card.title = "Old";
    // This order matters for the tags row. Tags z, w, x keep x and z in the card's order, drop y
    // and append the new w, which gives x, z, w.
    card.topics = {"x", "y", "z"};
    // This member is listed in a single row, so in the other rows it shows that applying some keys
    // leaves unlisted kept fields in place.
    card.zotero_fields = R"({"old":1})";
    // The expected card starts as a full copy, so comparing whole cards also catches a change to a
    // member that the row does not mention.
    Card expected = card;
    c.expect(expected);
    apply_item_fields(card, c.data, c.keys, kDoi);
    EXPECT_EQ(card, expected);
  }
}

// With url listed, the item's own url wins, then its DOI, then a DOI kept on the card, and without
// any of these the address is cleared. With only DOI listed, an item that has a url leaves the
// card's address as it was, even if that url differs from it.
TEST(ApplyItemFields, LinkCardAddressFromUrlOrDoi) {
  struct Case {
    const char* name;
    json data;
    std::vector<std::string> keys;
    // This is the card's zotero_fields before the call. A kept DOI is trimmed before use. In the
    // last row it is the very DOI being removed, so it must not serve as the fallback, and the
    // address ends up cleared.
    std::string kept;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {"url taken", {{"url", " https://new.test "}}, {"url"}, "{}", "https://new.test"},
      {"no url: the item's DOI", {{"DOI", "10.1/abc"}}, {"url"}, "{}", "https://doi.test/10.1/abc"},
      {"no url or DOI: the kept DOI", json::object(), {"url"}, R"({"DOI":" 10.9/k "})", "https://doi.test/10.9/k"},
      {"nothing at all clears it", json::object(), {"url"}, "{}", std::nullopt},
      {"only DOI while the item has a url", {{"DOI", "10.1/new"}, {"url", "https://keep.test"}}, {"DOI"}, "{}",
       "https://old.test"},
      {"only DOI without a url", {{"DOI", "10.1/new"}}, {"DOI"}, "{}", "https://doi.test/10.1/new"},
      {"only DOI, removed", json::object(), {"DOI"}, R"({"DOI":"10.1/old"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Card card = make_card("c1", CardKind::link);
    // A preset address lets a row tell an untouched address from a cleared one.
    card.url = "https://old.test";
    card.zotero_fields = c.kept;
    apply_item_fields(card, c.data, c.keys, kDoi);
    EXPECT_EQ(card.url, c.url);
  }
}

// A quote card's note is read from the top: a heading gives the title, a blockquote the quote, and
// a paragraph holding nothing but a link the url. What remains becomes the note. The link
// paragraph counts only after a blockquote and only with an href; otherwise it stays in the body.
TEST(ApplyItemFields, NoteStructureOfQuoteAndNoteCards) {
  struct Case {
    const char* name;
    CardKind kind;
    std::string html;
    // For a quote card nullopt means that the part was missing from the note and got cleared. A
    // note card takes only the title this way, so its rows expect the old quote and url to remain.
    std::optional<std::string> title, quote, url;
    std::string note;
  };
  // In the full row the quote is plain text, with a blank line between its paragraphs and a line
  // break for the br, and the blanks around the href are trimmed.
  const std::vector<Case> cases = {
      {"note card: h1 and a paragraph", CardKind::note, "<h1>Head</h1><p>Body</p>", "Head", "old quote",
       "https://old.test", "Body"},
      {"quote card without quote or link", CardKind::quote, "<h1>Head</h1><p>Body</p>", "Head", std::nullopt,
       std::nullopt, "Body"},
      {"quote card in full", CardKind::quote,
       "<h1>T</h1>\n<blockquote><p>one</p><p>two<br>lines</p></blockquote>\n<p> <a href=\" https://s.test \">Site</a> "
       "</p>\n<p>rest</p><p>more</p>",
       "T", "one\n\ntwo\nlines", "https://s.test", "rest\n\nmore"},
      {"link paragraph without a blockquote stays in the body", CardKind::quote,
       "<h1>T</h1><p><a href=\"https://s.test\">Site</a></p>", "T", std::nullopt, std::nullopt,
       "[Site](https://s.test)"},
      {"a link paragraph with more text is body", CardKind::quote,
       "<blockquote>q</blockquote><p><a href=\"https://s.test\">S</a> and more</p>", std::nullopt, "q", std::nullopt,
       "[S](https://s.test) and more"},
      {"a link without href is body", CardKind::quote, "<blockquote>q</blockquote><p><a>S</a></p>", std::nullopt, "q",
       std::nullopt, "S"},
      {"no h1 clears the title", CardKind::note, "<p>only</p>", std::nullopt, "old quote", "https://old.test",
       "only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Card card = make_card("c1", c.kind);
    // Each part starts with an old value, so that clearing a part differs visibly from never
    // touching it.
    card.title = "old title";
    card.quote = "old quote";
    card.url = "https://old.test";
    card.note = "old note";
    apply_item_fields(card, {{"note", c.html}}, {"note"}, kDoi);
    EXPECT_EQ(card.title, c.title);
    EXPECT_EQ(card.quote, c.quote);
    EXPECT_EQ(card.url, c.url);
    EXPECT_EQ(card.note, c.note);
    EXPECT_EQ(card.zotero_fields, std::nullopt);
  }
}

// Only connections to cards that have an item follow the relations. C is bound to no key, so its
// connection and note survive each call, while B is bound and loses both when KB is missing from
// the relations.
TEST(ApplyItemRelations, SyncedConnectionsFollowZotero) {
  Round round;
  // The reference points into the Round's vector, which may reallocate on the next add, so A is
  // filled in before B is added.
  Card& a = round.add(make_card("A", CardKind::note));
  a.connections = {"B", "C"};
  a.connection_notes = {{"B", "why B"}, {"C", "why C"}};
  round.add(make_card("B", CardKind::note));
  round.add(make_card("C", CardKind::note));
  round.add(make_card("D", CardKind::note));
  // E already names A, so the link exists from the other side, and KE must not add E to A's own
  // connections.
  round.add(make_card("E", CardKind::note)).connections = {"A"};
  round.bind("A", "KA");
  round.bind("B", "KB");
  round.bind("D", "KD");
  round.bind("E", "KE");
  // A copy gives each of the three calls the same starting point and leaves the card inside the
  // Round as it was.
  const Card start = round.cards[0].card;
  Card card = start;
  // Only KD adds a connection: KA is the card itself, UNKNOWN belongs to no card, 3 is not a
  // string, and E holds its link already.
  apply_item_relations(round.context(), card, {{"relations", {"KD", "KE", "KA", "UNKNOWN", 3}}});
  EXPECT_EQ(card.connections, (std::vector<std::string>{"C", "D"}));
  EXPECT_EQ(card.connection_notes, (std::map<std::string, std::string>{{"C", "why C"}}));

  card = start;
  apply_item_relations(round.context(), card, {{"relations", {"KB", "KD"}}});
  EXPECT_EQ(card.connections, (std::vector<std::string>{"B", "C", "D"}));  // the user's order stays

  // Relations that are not an array count as none, so B goes and D is not added, although the
  // string names D's key.
  card = start;
  apply_item_relations(round.context(), card, {{"relations", "KD"}});
  EXPECT_EQ(card.connections, (std::vector<std::string>{"C"}));
}

// The first listed collection other than the space's own decides the group. SPACE with SUB2
// therefore leads to g2, and SPACE alone takes the card out of its group.
TEST(ApplyItemCollections, CardMovesToTheGroupOfItsSubCollection) {
  struct Case {
    const char* name;
    json collections;
    // Group g1 is missing from the rows where its last card moves away, whereas kept-empty, which
    // had no cards to begin with, stays.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // id, cards afterwards
    // The pair for g1 stays here even when g1 itself has left the board.
    std::map<std::string, std::string> link_groups;
    // The link becomes dirty only in the row that adds a pair for a new group. The layout becomes
    // dirty when the card changes groups, so a card that is already in the right group sets
    // neither flag.
    bool link_dirty, layout_dirty;
  };
  const std::vector<Case> cases = {
      {"only the space's collection", {"SPACE"}, {{"g2", {"other"}}, {"kept-empty", {}}}, {{"g1", "SUB1"}, {"g2", "SUB2"}},
       false, true},
      {"existing group of the sub-collection", {"SPACE", "SUB2"}, {{"g2", {"other", "c1"}}, {"kept-empty", {}}},
       {{"g1", "SUB1"}, {"g2", "SUB2"}}, false, true},
      {"first sub-collection decides", {"SUB1", "SUB2"}, {{"g1", {"c1"}}, {"g2", {"other"}}, {"kept-empty", {}}},
       {{"g1", "SUB1"}, {"g2", "SUB2"}}, false, false},
      {"new group named after the collection", {"SUB3"}, {{"g2", {"other"}}, {"kept-empty", {}}, {"new1", {"c1"}}},
       {{"g1", "SUB1"}, {"g2", "SUB2"}, {"new1", "SUB3"}}, true, true},
      {"not an array changes nothing", "SUB2", {{"g1", {"c1"}}, {"g2", {"other"}}, {"kept-empty", {}}},
       {{"g1", "SUB1"}, {"g2", "SUB2"}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Round round;
    round.collection_names = {{"SUB3", "Reading"}};
    round.link.groups = {{"g1", "SUB1"}, {"g2", "SUB2"}};
    round.layout.groups = {Group{.id = "g1", .name = "One", .cards = {"c1"}, .named = true},
                           Group{.id = "g2", .name = "Two", .cards = {"other"}},
                           Group{.id = "kept-empty", .name = "Empty"}};
    auto context = round.context();
    apply_item_collections(context, "c1", {{"collections", c.collections}});
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& group : round.layout.groups) groups.emplace_back(group.id, group.cards);
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(round.link.groups, c.link_groups);
    EXPECT_EQ(round.link_dirty, c.link_dirty);
    EXPECT_EQ(round.layout_dirty, c.layout_dirty);
  }
}

// No name is known for SUB9, so the new group falls back to the name Zotero. A pair whose group no
// longer exists cannot be used to find a group, and the new pair takes its place.
TEST(ApplyItemCollections, UnknownCollectionMakesAZoteroGroup) {
  Round round;
  round.link.groups = {{"stale", "SUB9"}};  // its group is gone from the board
  auto context = round.context();
  apply_item_collections(context, "c1", {{"collections", {"SUB9"}}});
  ASSERT_EQ(round.layout.groups.size(), 1u);
  const Group& group = round.layout.groups[0];
  EXPECT_EQ(group.id, "new1");
  EXPECT_EQ(group.name, "Zotero");
  EXPECT_TRUE(group.named);
  // The new group has no position yet: it is not arranged and has no x.
  EXPECT_FALSE(group.arranged);
  EXPECT_FALSE(group.x.has_value());
  EXPECT_EQ(group.cards, std::vector<std::string>{"c1"});
  EXPECT_EQ(round.link.groups, (std::map<std::string, std::string>{{"new1", "SUB9"}}));
}

TEST(RelationHelpers, KeptConnectionsAndRelationCardIds) {
  const std::map<std::string, std::string> card_to_item = {{"B", "KB"}, {"D", "KD"}};
  const std::map<std::string, std::string> item_to_card = {{"KB", "B"}, {"KD", "D"}, {"KA", "A"}};
  // C is the only one of the three without an item, and it is the only one kept.
  EXPECT_EQ(kept_connections({"B", "C", "D"}, {"D"}, card_to_item), std::vector<std::string>{"C"});
  // One card remains from five entries: KA is the own card A, 1 is not a string, B is in the
  // excluded set, and KX is not in the map.
  EXPECT_EQ(relation_card_ids(json{"KD", "KA", 1, "KB", "KX"}, item_to_card, "A", {"B"}),
            std::vector<std::string>{"D"});
  EXPECT_TRUE(relation_card_ids(json("KD"), item_to_card, "A", {}).empty());
}

}  // namespace
}  // namespace vask::zotero
