// One sync round's records for the mapping tests, owned here and handed over as a MapContext.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/zotero/map_context.hpp"

namespace vask::zotero::testing {

inline Card make_card(std::string id, CardKind kind) {
  Card card;
  card.id = std::move(id);
  card.kind = kind;
  return card;
}

// The context refers to these members and its two callbacks capture this, so a Round must stay in
// place and outlive each context made from it.
struct Round {
  std::vector<LoadedCard> cards;
  Link link{{LibraryRef::Type::Group, 42}, "SPACE", {}};
  Layout layout;
  State state;
  std::map<std::string, std::string> card_to_item;
  std::map<std::string, std::string> item_to_card;
  std::set<std::string> space_collections{"SPACE", "SUB1", "SUB2"};
  std::map<std::string, std::string> collection_names;
  bool link_dirty = false;
  bool layout_dirty = false;
  std::map<std::string, nlohmann::json> items;
  int made_groups = 0;

  // The returned reference is valid only until the next add, which may move the vector's storage.
  Card& add(Card card) {
    // Braced initialisers are evaluated from left to right, so the file name is built from the id
    // before the card is moved away.
    cards.push_back({card.id + ".md", std::move(card)});
    return cards.back().card;
  }
  // Both maps are filled together so that they stay inverse to each other.
  void bind(const std::string& card_id, const std::string& key) {
    card_to_item[card_id] = key;
    item_to_card[key] = card_id;
  }
  MapContext context() {
    return MapContext{
        .cards = cards,
        .link = link,
        .layout = layout,
        .state = state,
        .card_to_item = card_to_item,
        .item_to_card = item_to_card,
        .space_collections = space_collections,
        .collection_names = collection_names,
        .link_dirty = link_dirty,
        .layout_dirty = layout_dirty,
        .known_item_data = [this](const std::string& key) -> const nlohmann::json* {
          // Null means that no data is known for the key. Otherwise the pointer refers into the
          // map and stays valid until that entry is erased.
          const auto item = items.find(key);
          return item == items.end() ? nullptr : &item->second;
        },
        .new_group_id = [this] { return "new" + std::to_string(++made_groups); },
        .doi_base = "https://doi.test",
        .item_uri_base = "http://zotero.test",
    };
  }
};

}  // namespace vask::zotero::testing
