/*
 * Turns the difference between a card's item data and the snapshot stored in its unit into the
 * object a push sends. changed_unit_ids finds the units that differ, and pending_write_for_unit
 * builds the write for one of them, asking item_field_value for each changed field. That function
 * merges the card's value with the item as Zotero holds it, so entries the card doesn't manage
 * survive. When a write is returned, the unit's snapshot is left as it was and the new one travels
 * in the write's local member.
 */
#include "core/zotero/item_builder.hpp"

#include <algorithm>

#include "core/zotero/card_item.hpp"
#include "core/zotero/map_text.hpp"

namespace vask::zotero {

using nlohmann::json;

// The key check captures the context by reference and space_collections is a reference too, so the
// result must not outlive the context.
ItemBuilderContext builder_context(const MapContext& context) {
  return ItemBuilderContext{
      .library = context.link.library,
      .is_linked_item_key = [&context](std::string_view key) { return is_bound_item_key(context, key); },
      .space_collections = context.space_collections,
      .item_uri_base = context.item_uri_base,
  };
}

namespace {

const json* member_of(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(std::string(name));
  return member == object.end() ? nullptr : &*member;
}

std::vector<std::string> local_texts(const json* local) {
  return local ? array_texts(*local) : std::vector<std::string>{};
}

// The card decides which tags exist, and Zotero's object is reused for a tag with exactly the same
// text. With "a" and "b" on the card and {"tag":"a","type":1} in Zotero, the result is that object
// followed by {"tag":"b"}.
json tags_value(const json* local, const json& item_data) {
  const json* tags = member_of(item_data, "tags");
  json value = json::array();
  for (const auto& name : local_texts(local)) {
    const json* found = nullptr;
    if (tags && tags->is_array())
      for (const auto& tag : *tags)
        if (const json* text = member_of(tag, "tag"); text && text->is_string() && text->get_ref<const std::string&>() == name) {
          found = &tag;
          break;
        }
    value.push_back(found ? *found : json{{"tag", name}});
  }
  return value;
}

// A Zotero collection inside the space that the card doesn't name is dropped. With mine [A],
// theirs [B, X] and the space holding A and B, the result is [A, X].
json collections_value(const json* local, const json& item_data, const ItemBuilderContext& context) {
  const std::vector<std::string> mine = local_texts(local);
  json value(mine);
  if (const json* theirs = member_of(item_data, "collections"))
    for (const auto& key : array_texts(*theirs))
      if (!context.space_collections.contains(key) && std::find(mine.begin(), mine.end(), key) == mine.end())
        value.push_back(key);
  return value;
}

// Starts from a copy of Zotero's object so that members other than "dc:relation" go back
// unchanged.
json relations_value(const json* local, const json& item_data, const ItemBuilderContext& context) {
  const json* current = member_of(item_data, "relations");
  json value = current && current->is_object() ? *current : json::object();
  std::vector<std::string> list;
  for (const auto& key : local_texts(local)) list.push_back(item_uri(context.library, key, context.item_uri_base));
  // Kept as a count, not an iterator, because the pushes below can reallocate the list. Only this
  // first part is searched for duplicates.
  const std::size_t own = list.size();
  std::vector<std::string> existing;
  if (const json* uris = member_of(value, "dc:relation")) {
    if (uris->is_string())
      existing.push_back(uris->get<std::string>());
    else
      existing = array_texts(*uris);
  }
  for (auto& uri : existing) {
    const auto key = relation_item_key(uri);
    // A link the card still wants is already in the list, so skipping it here is what lets a
    // removed connection disappear from Zotero.
    if (key && context.is_linked_item_key(*key)) continue;  // the card decides about its own space
    if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(own), uri) != list.begin() + static_cast<std::ptrdiff_t>(own))
      continue;
    list.push_back(std::move(uri));
  }
  if (list.empty())
    value.erase("dc:relation");
  else
    value["dc:relation"] = list;
  return value;
}

json empty_like(const json& value) {
  if (value.is_array()) return json::array();
  if (value.is_object()) return json::object();
  return "";
}

}  // namespace

std::optional<json> item_field_value(std::string_view name, const json* local, const json& item_data,
                                     const ItemBuilderContext& context) {
  // These three are merged even when local is null, since Zotero may hold entries that have to
  // stay. Their result is then a container, never nothing.
  if (name == "tags") return tags_value(local, item_data);
  if (name == "collections") return collections_value(local, item_data, context);
  if (name == "relations") return relations_value(local, item_data, context);
  if (local) return *local;
  if (const json* theirs = member_of(item_data, name)) return empty_like(*theirs);
  return std::nullopt;
}

std::optional<PendingWrite> pending_write_for_unit(MapContext& context, const std::string& unit_id) {
  const auto unit = context.state.units.find(unit_id);
  if (unit == context.state.units.end()) return std::nullopt;
  auto card_data = card_item_data(context, unit_id);
  if (!card_data) return std::nullopt;
  const json* item_data = context.known_item_data ? context.known_item_data(unit->second.key) : nullptr;
  if (!item_data) return std::nullopt;

  // Snapshot names are included because a field the card has cleared is missing from its current
  // data and would otherwise go unnoticed.
  std::set<std::string> names;
  for (const auto& [name, value] : card_data->items()) names.insert(name);
  if (unit->second.local.is_object())
    for (const auto& [name, value] : unit->second.local.items()) names.insert(name);
  const ItemBuilderContext builder = builder_context(context);
  json item = json::object();
  for (const auto& name : names) {
    const json* mine = member_of(*card_data, name);
    const json* before = member_of(unit->second.local, name);
    if (mine && before && *mine == *before) continue;
    if (auto value = item_field_value(name, mine, *item_data, builder)) item[name] = std::move(*value);
  }
  // Happens for example when the card dropped a field that Zotero lacks as well. Taking over the
  // snapshot stops the unit from being reported as changed again. The check must come before "key"
  // and "version" are added, as the item is never empty after that.
  if (item.empty()) {
    unit->second.local = std::move(*card_data);
    return std::nullopt;
  }
  item["key"] = unit->second.key;
  item["version"] = unit->second.version;
  return PendingWrite{.unit_id = unit_id, .item = std::move(item), .local = std::move(*card_data), .new_item = false};
}

std::vector<std::string> changed_unit_ids(const MapContext& context) {
  std::vector<std::string> ids;
  const CardItemIndex index(context);
  for (const auto& [id, unit] : context.state.units) {
    // A unit without a loaded card gives no data and isn't reported, so a missing card doesn't
    // count as a change.
    const auto data = index.data(id);
    if (data && *data != unit.local) ids.push_back(id);
  }
  return ids;
}

std::vector<std::pair<std::string, std::string>> changed_unit_items(const std::vector<std::string>& unit_ids,
                                                                    const std::map<std::string, Unit>& units,
                                                                    const std::set<std::string>& excluded_keys) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& id : unit_ids) {
    const auto unit = units.find(id);
    if (unit == units.end() || excluded_keys.contains(unit->second.key)) continue;
    items.emplace_back(id, unit->second.key);
  }
  return items;
}

std::vector<std::pair<std::string, std::string>> groups_without_collection(
    const std::vector<Group>& groups, const std::map<std::string, std::string>& link_groups,
    const std::vector<LoadedCard>& cards) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const auto& group : groups) {
    if (link_groups.contains(group.id)) continue;
    // The group's own list may name cards that aren't loaded, so each id is looked up among the
    // loaded ones.
    const bool holds_card = std::any_of(group.cards.begin(), group.cards.end(), [&](const std::string& id) {
      return std::any_of(cards.begin(), cards.end(), [&](const LoadedCard& loaded) { return loaded.card.id == id; });
    });
    if (holds_card) result.emplace_back(group.id, std::string(trim_text(group.name)));
  }
  return result;
}

bool has_dot_or_slash(std::string_view text) { return text.find_first_of("./") != std::string_view::npos; }

}  // namespace vask::zotero
