/*
 * Asks the same Round every question twice, once by scanning its cards and once through a
 * CardLookup, and expects equal answers. The lookup is built once and then only told about
 * changes, so the steps run in order and each builds on the state the earlier ones left.
 */
#include "core/zotero/map_context.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tests/core/zotero/map_fixture.hpp"

namespace vask::zotero {
namespace {

using testing::make_card;
using testing::Round;

Card linked(std::string id, std::vector<std::string> connections) {
  Card card = make_card(std::move(id), CardKind::note);
  card.connections = std::move(connections);
  return card;
}

// The round's lookup must answer as a scan of its cards would, after each kind of change.
TEST(CardLookup, AnswersAsAScanOfTheCardsDoes) {
  Round round;
  round.add(linked("a", {"b", "b"}));
  round.add(linked("b", {"a"}));
  round.add(linked("c", {}));
  CardLookup lookup;
  lookup.rebuild(round.cards);
  // The slot already holds the new card when the lookup is told, so the previous one is passed
  // along to show what was replaced.
  const auto replace = [&](std::size_t index, Card card) {
    const Card before = std::exchange(round.cards[index].card, std::move(card));
    lookup.replaced(round.cards, index, before);
  };
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"loaded", [] {}},
      {"a card appended", [&] {
         round.add(linked("d", {"a", "c", "d"}));
         lookup.appended(round.cards);
       }},
      {"connections changed", [&] { replace(1, linked("b", {"c"})); }},
      {"other fields changed", [&] {
         Card card = round.cards[2].card;
         card.title = "C";
         replace(2, card);
       }},
      {"an id given twice", [&] {
         // Two cards now share the id a, and both ways must settle on the same one.
         round.add(linked("a", {"d"}));
         lookup.appended(round.cards);
       }},
      {"an id changed", [&] { replace(2, linked("e", {"b"})); }},
      {"a card appended untold", [&] { round.add(linked("f", {"a"})); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    MapContext scanned = round.context();
    MapContext looked_up = round.context();
    looked_up.lookup = &lookup;
    // The ids include c, which no card has after its change to e but which d still names, and
    // none, which never exists.
    for (const std::string id : {"a", "b", "c", "d", "e", "f", "none"}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(find_loaded_card(looked_up, id), find_loaded_card(scanned, id));
      EXPECT_EQ(cards_naming(looked_up, id), cards_naming(scanned, id));
    }
  }
}

}  // namespace
}  // namespace vask::zotero
