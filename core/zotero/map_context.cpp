#include "core/zotero/map_context.hpp"

namespace vask::zotero {

bool is_bound_item_key(const MapContext& context, std::string_view key) {
  return context.item_to_card.contains(std::string(key));
}

const Card* find_loaded_card(const MapContext& context, std::string_view card_id) {
  for (const auto& loaded : context.cards)
    if (loaded.card.id == card_id) return &loaded.card;
  return nullptr;
}

}  // namespace vask::zotero
