// Item data: the JSON object, members ordered by name, in which a sync compares a card with
// its Zotero item, and the small operations every builder and reader of it uses.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/research/card.hpp"
#include "core/zotero/link_file.hpp"

namespace vask::zotero {

// An object; nlohmann's default map keeps members in byte order of their names.
using ItemData = nlohmann::json;

// The public services; tests and the application pass the settings' values instead.
inline constexpr std::string_view kDoiBase = "https://doi.org";
inline constexpr std::string_view kItemUriBase = "http://zotero.org";

// Null, a blank string, an empty array or object. Booleans and numbers are never empty.
bool is_empty_item_value(const nlohmann::json& value);

// The one way a member goes into item data: an empty value removes the member instead.
void set_item_field(ItemData& object, std::string_view name, nlohmann::json value);

nlohmann::json text_set_value(std::set<std::string> texts);
// The string elements of an array, in order; nothing for other values.
std::vector<std::string> array_texts(const nlohmann::json& array);

// The texts under "relations" / "dc:relation" of an item's data.
std::vector<std::string> relation_uris(const nlohmann::json& data);
// The item key after the last "/items/" of a relation URI; a piece of `uri`.
std::optional<std::string_view> relation_item_key(std::string_view uri);

// The keys of related items, one at a time: not the own key, only those `accept` takes,
// trimmed, never empty. Neither sorted nor free of duplicates. `uris` must outlive it.
class RelationKeys {
 public:
  RelationKeys(const std::vector<std::string>& uris, std::string own_key,
               std::function<bool(std::string_view)> accept);
  std::optional<std::string> next();

 private:
  const std::vector<std::string>& uris_;
  std::size_t at_ = 0;
  std::string own_key_;
  std::function<bool(std::string_view)> accept_;
};
RelationKeys relation_keys(const std::vector<std::string>& uris, std::string own_key,
                           std::function<bool(std::string_view)> accept);

// The resolver's address of a DOI: the base, "/" and the DOI unchanged.
std::string doi_link(std::string_view doi, std::string_view base = kDoiBase);
// The URI by which Zotero names an item of a library in "dc:relation".
std::string item_uri(const LibraryRef& library, std::string_view key, std::string_view base = kItemUriBase);

// A string member's trimmed text; nothing when absent, not a string or blank.
std::optional<std::string> item_text_field(const nlohmann::json& object, std::string_view name);
// Trimmed, blanks dropped, sorted by bytes, duplicates dropped.
nlohmann::json sorted_text_array(const std::vector<std::string>& texts);

// The members an item carries for Zotero's own bookkeeping; never kept on a card.
bool is_bookkeeping_member(std::string_view name);
// The members of `object` that are neither bookkeeping nor empty.
ItemData other_item_fields(nlohmann::json object);

std::string_view default_item_type(CardKind kind);
// The card's kept Zotero fields; an empty object when absent or not a JSON object.
nlohmann::json zotero_fields_map(const Card& card);
// Stores what is left of an item's fields after a pull as the card's kept fields, without
// the defaults its kind implies.
void keep_other_item_fields(Card& card, nlohmann::json object);

}  // namespace vask::zotero
