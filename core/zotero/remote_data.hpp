// The side of a Zotero item that a sync compares and copies (its remote data), and how
// notices name a card.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/research/card.hpp"
#include "core/zotero/item_data.hpp"
#include "core/zotero/map_context.hpp"

namespace vask::zotero {

// The remote data of one unit from an item's key and its "data" object as Zotero gives it.
// A note unit keeps only "note"; an item unit everything but bookkeeping and empty members,
// with tags, relations (to items of this space) and collections (of this space) as sorted
// texts.
ItemData remote_item_data(const MapContext& context, std::string_view unit_key, std::string_view item_key,
                          const nlohmann::json& data);

// The card's title, quote, URL or note (the first that isn't blank), white space collapsed,
// in curly quotes and cut to 60 characters; "a <kind> card" when all are blank.
std::string card_label(const Card& card);

}  // namespace vask::zotero
