// What the card and item mapping reads of one sync round, and the little it changes: views
// of the round's own records, so the engine context can hand them over without copying.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/research/card.hpp"
#include "core/research/layout_file.hpp"
#include "core/zotero/item_data.hpp"
#include "core/zotero/link_file.hpp"
#include "core/zotero/sync_state.hpp"

namespace vask::zotero {

// A card of the space as loaded, with the file it was read from.
struct LoadedCard {
  std::string file_name;
  Card card;
};

struct MapContext {
  std::vector<LoadedCard>& cards;
  Link& link;
  Layout& layout;
  State& state;
  std::map<std::string, std::string>& card_to_item;
  std::map<std::string, std::string>& item_to_card;
  // The linked collection and every collection below it.
  const std::set<std::string>& space_collections;
  // Every collection of the library, key to name.
  const std::map<std::string, std::string>& collection_names;
  bool& link_dirty;
  bool& layout_dirty;
  // The data of an item received in this round, or null.
  std::function<const nlohmann::json*(const std::string& key)> known_item_data;
  // A fresh board id for a group made for a sub-collection.
  std::function<std::string()> new_group_id;
  std::string doi_base = std::string(kDoiBase);
  std::string item_uri_base = std::string(kItemUriBase);
};

// Whether an item belongs to a card of this space.
bool is_bound_item_key(const MapContext& context, std::string_view key);
// The first loaded card with this id, or null.
const Card* find_loaded_card(const MapContext& context, std::string_view card_id);

}  // namespace vask::zotero
