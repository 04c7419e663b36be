/*
 * Checks how a card's current data is compared with its last snapshot and with the item Zotero
 * holds, and how the difference becomes a write. The snapshot decides which fields changed; the
 * held item decides what a changed field must contain so that parts the card doesn't manage
 * survive. When nothing is left to send, the snapshot is brought up to date instead, so the unit
 * stops counting as changed. The last test covers the small selections made around a push.
 */
#include "core/zotero/item_builder.hpp"

#include <gtest/gtest.h>

#include "core/zotero/card_item.hpp"
#include "tests/core/zotero/map_fixture.hpp"

namespace vask::zotero {
namespace {

using nlohmann::json;
using testing::make_card;
using testing::Round;

TEST(ItemFieldValue, KeepsWhatZoteroHoldsAndTheCardDoesNotManage) {
  struct Case {
    const char* name;
    std::string field;
    std::optional<json> local;
    json item;
    std::optional<json> sent;
  };
  // The address prefix of items in the space's own library. Relations under it can follow the
  // card, while those under another prefix are foreign and stay.
  const std::string mine = "http://zotero.test/groups/42/items/";
  // A missing local value means the card dropped the field, and a null item means a new one. A
  // field is cleared with the empty form of what Zotero holds: an array gives an empty array, an
  // object an empty object, and both strings and numbers give an empty string. If Zotero lacks the
  // field, nothing is sent. Tags are matched with case, so x keeps its type while X is a new tag.
  // SPACE gives way to SUB1, but OUTSIDE stays because it isn't part of the space.
  const std::vector<Case> cases = {
      {"tag type survives, missing tag goes", "tags", json{"x", "X"},
       {{"tags", {{{"tag", "x"}, {"type", 1}}, {{"tag", "y"}}}}},
       json{{{"tag", "x"}, {"type", 1}}, {{"tag", "X"}}}},
      {"new item tags", "tags", json{"a"}, nullptr, json{{{"tag", "a"}}}},
      {"collections outside the space stay", "collections", json{"SUB1"},
       {{"collections", {"SPACE", "OUTSIDE", "SUB1", 5}}}, json{"SUB1", "OUTSIDE"}},
      {"foreign relations stay, space relations follow the card", "relations", json{"K1"},
       {{"relations",
         {{"dc:relation", {"http://zotero.test/users/9/items/FOREIGN", mine + "BOUND", mine + "K1"}},
          {"owl:sameAs", "s"}}}},
       json{{"dc:relation", {mine + "K1", "http://zotero.test/users/9/items/FOREIGN"}}, {"owl:sameAs", "s"}}},
      {"one relation is still an array", "relations", json{"K1"}, nullptr, json{{"dc:relation", {mine + "K1"}}}},
      {"no relations left", "relations", std::nullopt, {{"relations", {{"dc:relation", mine + "BOUND"}}}},
       json::object()},
      {"other predicates stay when relations go", "relations", std::nullopt,
       {{"relations", {{"dc:relation", mine + "BOUND"}, {"owl:sameAs", "s"}}}}, json{{"owl:sameAs", "s"}}},
      {"a present value goes as it is", "title", json("T"), {{"title", "Old"}}, json("T")},
      {"cleared string", "title", std::nullopt, {{"title", "Old"}}, json("")},
      {"cleared number", "numPages", std::nullopt, {{"numPages", 3}}, json("")},
      {"cleared array", "creators", std::nullopt, {{"creators", {{{"name", "n"}}}}}, json::array()},
      {"cleared object", "extraObject", std::nullopt, {{"extraObject", {{"a", 1}}}}, json::object()},
      {"cleared but Zotero lacks it", "title", std::nullopt, {{"other", 1}}, std::nullopt},
  };
  Round round;
  // Makes BOUND the item of a card in the space. Its relation is therefore dropped once the card
  // no longer lists it, whereas FOREIGN is kept.
  round.bind("b", "BOUND");
  const auto context = round.context();
  const ItemBuilderContext builder = builder_context(context);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(item_field_value(c.field, c.local ? &*c.local : nullptr, c.item, builder), c.sent);
  }
}

TEST(PendingWrite, SendsOnlyTheChangedFieldsWithKeyAndVersion) {
  Round round;
  Card& card = round.add(make_card("c1", CardKind::link));
  card.title = "New title";
  card.topics = {"t"};
  round.bind("c1", "K1");
  // The snapshot of what was last in step. Against it the title has changed, abstractNote and
  // accessDate are gone from the card, and the tags and collections are equal.
  round.state.units["c1"] = Unit{.key = "K1",
                                 .version = 12,
                                 .local = {{"itemType", "webpage"},
                                           {"title", "Old title"},
                                           {"abstractNote", "gone here"},
                                           {"accessDate", "Zotero lacks it"},
                                           {"tags", {"t"}},
                                           {"collections", {"SPACE"}}}};
  // Holds abstractNote but no accessDate, so the first is cleared with an empty string and the
  // second needs no write.
  round.items["K1"] = {{"key", "K1"},
                       {"itemType", "webpage"},
                       {"title", "Old title"},
                       {"abstractNote", "gone here"},
                       {"tags", {{{"tag", "t"}, {"type", 1}}}}};
  auto context = round.context();
  const auto write = pending_write_for_unit(context, "c1");
  ASSERT_TRUE(write.has_value());
  EXPECT_EQ(write->unit_id, "c1");
  EXPECT_FALSE(write->new_item);
  // The version comes from the unit and travels with the key; unchanged fields such as itemType
  // and tags aren't sent.
  EXPECT_EQ(write->item, (json{{"key", "K1"}, {"version", 12}, {"title", "New title"}, {"abstractNote", ""}}));
  // Although the item has just the changed fields, the write carries the card's complete data
  // beside it.
  EXPECT_EQ(write->local, *card_item_data(context, "c1"));
  // Preparing a write leaves the snapshot alone, so the unit still counts as changed.
  EXPECT_EQ(changed_unit_ids(context), std::vector<std::string>{"c1"});
}

TEST(PendingWrite, NothingToSendRefreshesTheSnapshot) {
  Round round;
  round.add(make_card("c1", CardKind::note)).note = "n";
  round.add(make_card("c2", CardKind::note));
  // The card removed "extra", which its item in Zotero doesn't have: nothing to clear there.
  round.state.units["c1"] = Unit{.key = "K1",
                                 .version = 1,
                                 .local = {{"itemType", "note"},
                                           {"extra", "removed"},
                                           {"note", "<p>n</p>"},
                                           {"collections", {"SPACE"}}}};
  round.state.units["c2"] = Unit{.key = "K2", .version = 1};
  // A unit whose card no longer exists. It is neither listed as changed nor given a write.
  round.state.units["gone"] = Unit{.key = "K3", .version = 1};
  round.items["K1"] = {{"itemType", "note"}, {"note", "<p>n</p>"}};
  auto context = round.context();
  EXPECT_EQ(changed_unit_ids(context), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(pending_write_for_unit(context, "c1"), std::nullopt);
  // The context refers to the round's state, so the refreshed snapshot can be seen here. The
  // removed "extra" is gone from it.
  EXPECT_EQ(round.state.units["c1"].local, *card_item_data(context, "c1"));
  EXPECT_EQ(pending_write_for_unit(context, "c2"), std::nullopt);  // its item isn't known
  EXPECT_EQ(pending_write_for_unit(context, "gone"), std::nullopt);
  EXPECT_EQ(pending_write_for_unit(context, "none"), std::nullopt);
  // c1 dropped out through its refreshed snapshot. c2 stays, since without its item there was
  // nothing to compare with and its snapshot wasn't touched.
  EXPECT_EQ(changed_unit_ids(context), std::vector<std::string>{"c2"});
}

TEST(PushSelection, ChangedUnitItemsAndGroupsWithoutCollection) {
  const std::map<std::string, Unit> units = {{"a", Unit{.key = "KA"}}, {"b", Unit{.key = "KB"}}};
  // The last argument holds item keys to leave out, here that of a; an id without a unit is
  // skipped.
  EXPECT_EQ(changed_unit_items({"b", "missing", "a"}, units, {"KA"}),
            (std::vector<std::pair<std::string, std::string>>{{"b", "KB"}}));

  // g1 already has a collection and g3 holds no card that exists. g2 counts because one of its two
  // cards does, and its name is trimmed; g4 is listed even with an empty name.
  const std::vector<Group> groups = {Group{.id = "g1", .name = " Mapped ", .cards = {"c1"}},
                                     Group{.id = "g2", .name = "  Reading  ", .cards = {"gone", "c1"}},
                                     Group{.id = "g3", .name = "Stale", .cards = {"gone"}},
                                     Group{.id = "g4", .name = "", .cards = {"c2"}}};
  const std::vector<LoadedCard> cards = {{"c1.md", make_card("c1", CardKind::note)}, {"c2.md", make_card("c2", CardKind::note)}};
  EXPECT_EQ(groups_without_collection(groups, {{"g1", "SUB1"}}, cards),
            (std::vector<std::pair<std::string, std::string>>{{"g2", "Reading"}, {"g4", ""}}));
  EXPECT_TRUE(has_dot_or_slash("hep-th/9901001"));
  EXPECT_TRUE(has_dot_or_slash("2101.00001"));
  EXPECT_FALSE(has_dot_or_slash("abc"));
}

}  // namespace
}  // namespace vask::zotero
