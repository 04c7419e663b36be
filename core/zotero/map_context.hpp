// What the card and item mapping reads of one sync round, and the little it changes: views
// of the round's own records, so the engine context can hand them over without copying.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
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

// Where each card of a round sits and which cards name it among their connections, so that a
// round of thousands of cards doesn't scan them all for each one. The round tells it of every
// change to its cards; it answers only while it has seen as many cards as there are (else the
// caller scans).
class CardLookup {
 public:
  void rebuild(const std::vector<LoadedCard>& cards);
  // The card at the end of `cards` is new.
  void appended(const std::vector<LoadedCard>& cards);
  // The card at `index` changed from `before` to what `cards` holds now.
  void replaced(const std::vector<LoadedCard>& cards, std::size_t index, const Card& before);

  bool covers(const std::vector<LoadedCard>& cards) const { return built_ && size_ == cards.size(); }
  // The first card with this id.
  std::optional<std::size_t> position(std::string_view card_id) const;
  // The other cards (by id, in card order, each once) whose connections name `card_id`.
  std::vector<std::string_view> naming(const std::vector<LoadedCard>& cards, std::string_view card_id) const;

 private:
  void add(const Card& card, std::size_t index);
  bool built_ = false;
  std::size_t size_ = 0;
  std::unordered_map<std::string, std::size_t> first_;
  std::unordered_map<std::string, std::set<std::size_t>> named_by_;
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
  const CardLookup* lookup = nullptr;  // the round's, when it keeps one
};

// Whether an item belongs to a card of this space.
bool is_bound_item_key(const MapContext& context, std::string_view key);
// The first loaded card with this id, or null.
const Card* find_loaded_card(const MapContext& context, std::string_view card_id);
// The ids of the other loaded cards whose connections name `card_id`, in card order.
std::vector<std::string_view> cards_naming(const MapContext& context, std::string_view card_id);

}  // namespace vask::zotero
