// Zotero's side taken into a card: the fields with a card counterpart, the rest kept on the
// card as its Zotero fields, connections from relations, board groups from collections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/research/card.hpp"
#include "core/zotero/item_data.hpp"
#include "core/zotero/map_context.hpp"

namespace vask::zotero {

// Takes the members named in `keys`, in that order, from remote data into the card (in
// memory only).
void apply_item_fields(Card& card, const ItemData& data, const std::vector<std::string>& keys,
                       std::string_view doi_base = kDoiBase);
// Renews the card's connections to synced cards from the data's "relations"; connections to
// cards without an item stay whatever Zotero says.
void apply_item_relations(const MapContext& context, Card& card, const ItemData& data);
// Moves the card into the board group of the data's sub-collection, making the group when
// the board has none, and drops groups left empty.
void apply_item_collections(MapContext& context, const std::string& card_id, const ItemData& data);

// The cards the relation keys name, in order, without the own card and the excluded ones.
std::vector<std::string> relation_card_ids(const nlohmann::json& relations,
                                           const std::map<std::string, std::string>& item_to_card,
                                           std::string_view own_card_id, const std::vector<std::string>& excluded);
// The connections that are among the related cards or whose card has no item.
std::vector<std::string> kept_connections(const std::vector<std::string>& connections,
                                          const std::vector<std::string>& related,
                                          const std::map<std::string, std::string>& card_to_item);

}  // namespace vask::zotero
