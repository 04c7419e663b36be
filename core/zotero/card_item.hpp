// A card in Zotero's terms: the item data of its item, or of the child note that carries a
// web-link card's note, and the signature of an attachment file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/research/card.hpp"
#include "core/zotero/item_data.hpp"
#include "core/zotero/map_context.hpp"

namespace vask::zotero {

// The kept "itemType" when it is a string, else the default type of the card's kind.
std::string card_item_type(const Card& card);

// Nothing when no loaded card has the unit's card id. The same card in the same context
// always gives equal data, so an unchanged card never looks changed.
std::optional<ItemData> card_item_data(const MapContext& context, std::string_view unit_key);

// card_item_data for many units of one context that doesn't change meanwhile: the card
// look-up and the connections stored on other cards are indexed once.
class CardItemIndex {
 public:
  explicit CardItemIndex(const MapContext& context);
  std::optional<ItemData> data(std::string_view unit_key) const;

 private:
  const MapContext& context_;
  std::unordered_map<std::string_view, const Card*> cards_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> incoming_;
};

// Size in bytes and modification time in whole milliseconds since 1970; nothing when the
// metadata can't be read or the time lies before 1970.
std::optional<std::pair<std::uint64_t, std::uint64_t>> file_signature(const std::filesystem::path& path);

// The item keys of the connected cards, in order, without cards that have no item and
// without the own key.
std::vector<std::string> connection_item_keys(const std::vector<std::string>& card_ids,
                                              const std::map<std::string, std::string>& card_to_item,
                                              const std::optional<std::string>& own_key);

// The attachment's kept "linkMode" when it is a string, else "imported_file".
std::string card_link_mode(const Card& card);
// The file's last path component without a leading "<card id>-".
std::string upload_file_name(const Card& card);

}  // namespace vask::zotero
