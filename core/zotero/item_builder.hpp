// What a push sends to Zotero: one field of a card's item data in Zotero's own form, keeping
// what Zotero holds and the card doesn't manage, and the changes of one existing item.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/research/layout_file.hpp"
#include "core/zotero/item_data.hpp"
#include "core/zotero/map_context.hpp"

namespace vask::zotero {

struct ItemBuilderContext {
  LibraryRef library;
  // Whether an item key belongs to a card of this space.
  std::function<bool(std::string_view)> is_linked_item_key;
  const std::set<std::string>& space_collections;
  std::string item_uri_base = std::string(kItemUriBase);
};

ItemBuilderContext builder_context(const MapContext& context);

// The value to send for one field, or nothing (the field isn't sent). `local` is the card's
// member, or null when its item data lacks the name; `item_data` is the item as Zotero holds
// it (null for a new item). Tag objects keep their other members, collections outside the
// space and relations to items outside it stay, and a field the card cleared is sent as the
// empty value of Zotero's kind.
std::optional<nlohmann::json> item_field_value(std::string_view name, const nlohmann::json* local,
                                               const nlohmann::json& item_data, const ItemBuilderContext& context);

struct PendingWrite {
  std::string unit_id;
  nlohmann::json item;  // the changed fields plus "key" and "version"
  ItemData local;       // the card's item data the write brings Zotero to
  bool new_item = false;
  bool operator==(const PendingWrite&) const = default;
};

// The changes of an existing item, or nothing: no unit, no card, no known item, or nothing
// changed (then the unit's local snapshot becomes the card's item data).
std::optional<PendingWrite> pending_write_for_unit(MapContext& context, const std::string& unit_id);

// The unit ids, in byte order, whose card's item data differs from the local snapshot.
std::vector<std::string> changed_unit_ids(const MapContext& context);
// (unit id, item key) for each id that has a unit whose key isn't excluded.
std::vector<std::pair<std::string, std::string>> changed_unit_items(const std::vector<std::string>& unit_ids,
                                                                    const std::map<std::string, Unit>& units,
                                                                    const std::set<std::string>& excluded_keys);
// (group id, trimmed name) of each board group that has no sub-collection yet and holds at
// least one card of the space.
std::vector<std::pair<std::string, std::string>> groups_without_collection(
    const std::vector<Group>& groups, const std::map<std::string, std::string>& link_groups,
    const std::vector<LoadedCard>& cards);

bool has_dot_or_slash(std::string_view text);

}  // namespace vask::zotero
