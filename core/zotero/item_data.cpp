/*
 * Helpers for item data as JSON: setting and reading fields, converting between relation URIs and
 * item keys, and storing the Zotero fields a card has no member for. Empty values are treated as
 * absent and text sets are sorted, so equal content gives equal JSON and comparisons don't report
 * false changes. zotero_fields_map reads the card's stored text into an object and
 * keep_other_item_fields writes such an object back, leaving out defaults.
 */
#include "core/zotero/item_data.hpp"

#include <algorithm>
#include <array>

#include "core/json/decode.hpp"
#include "core/zotero/map_text.hpp"

namespace vask::zotero {

using nlohmann::json;

// Numbers and booleans are never empty, so 0 and false are kept as real values.
bool is_empty_item_value(const json& value) {
  if (value.is_null()) return true;
  if (value.is_string()) return is_blank(value.get_ref<const std::string&>());
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

// An empty value removes the member instead of storing it. The object check is needed because
// erasing by name throws on a null value, while assigning to null turns it into an object.
void set_item_field(ItemData& object, std::string_view name, json value) {
  if (is_empty_item_value(value)) {
    if (object.is_object()) object.erase(std::string(name));
    return;
  }
  object[std::string(name)] = std::move(value);
}

json text_set_value(std::set<std::string> texts) {
  json array = json::array();
  // The iterator moves on before its node is extracted, as extraction invalidates it. Extracting
  // allows the string to be moved, which set elements otherwise forbid.
  for (auto it = texts.begin(); it != texts.end();) array.push_back(std::move(texts.extract(it++).value()));
  return array;
}

std::vector<std::string> array_texts(const json& array) {
  std::vector<std::string> texts;
  if (!array.is_array()) return texts;
  for (const auto& element : array)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

std::vector<std::string> relation_uris(const json& data) {
  if (!data.is_object()) return {};
  const auto relations = data.find("relations");
  if (relations == data.end() || !relations->is_object() || relations->empty()) return {};
  const auto uris = relations->find("dc:relation");
  if (uris == relations->end()) return {};
  // Zotero writes a single relation as a plain string and several as an array.
  if (uris->is_string()) return {uris->get<std::string>()};
  return array_texts(*uris);
}

// The last "/items/" counts and nothing may follow the key: "/users/5/items/AB12" gives "AB12",
// while "/users/5/items/AB12/x" gives nothing. The result is a view, so the text behind uri must
// outlive it.
std::optional<std::string_view> relation_item_key(std::string_view uri) {
  const std::string_view trimmed = trim_text(uri);
  const std::size_t at = trimmed.rfind("/items/");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view key = trimmed.substr(at + 7);
  if (key.empty() || key.find('/') != std::string_view::npos) return std::nullopt;
  return key;
}

RelationKeys::RelationKeys(const std::vector<std::string>& uris, std::string own_key,
                           std::function<bool(std::string_view)> accept)
    : uris_(uris), own_key_(std::move(own_key)), accept_(std::move(accept)) {}

std::optional<std::string> RelationKeys::next() {
  while (at_ < uris_.size()) {
    // The position advances before the checks, so a rejected URI isn't visited again. Once the
    // list is used up, further calls keep returning nothing.
    const auto key = relation_item_key(uris_[at_++]);
    if (!key || *key == own_key_ || !accept_(*key)) continue;
    const std::string_view trimmed = trim_text(*key);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

RelationKeys relation_keys(const std::vector<std::string>& uris, std::string own_key,
                           std::function<bool(std::string_view)> accept) {
  return RelationKeys(uris, std::move(own_key), std::move(accept));
}

// The slash is added here, so the base is expected without one at its end.
std::string doi_link(std::string_view doi, std::string_view base) {
  std::string link(base);
  link += '/';
  link += doi;
  return link;
}

// Builds the form relation_item_key reads back: user library 5 and key AB12 give the base plus
// "/users/5/items/AB12".
std::string item_uri(const LibraryRef& library, std::string_view key, std::string_view base) {
  std::string uri(base);
  uri += library.type == LibraryRef::Type::User ? "/users/" : "/groups/";
  uri += std::to_string(library.id);
  uri += "/items/";
  uri += key;
  return uri;
}

// Missing, non-string and blank members all give nothing, so callers can't tell a cleared field
// from an absent one.
std::optional<std::string> item_text_field(const json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  const auto member = object.find(std::string(name));
  if (member == object.end() || !member->is_string()) return std::nullopt;
  const std::string_view text = trim_text(member->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Trims before collecting, so [" b", "a", "b"] becomes ["a", "b"].
json sorted_text_array(const std::vector<std::string>& texts) {
  std::set<std::string> set;
  for (const auto& text : texts)
    if (const auto trimmed = trim_text(text); !trimmed.empty()) set.emplace(trimmed);
  return text_set_value(std::move(set));
}

// Members that other_item_fields leaves out of the kept fields.
bool is_bookkeeping_member(std::string_view name) {
  static constexpr std::array<std::string_view, 15> kNames = {
      "key",      "version",  "md5",       "path",      "tags",        "mtime",       "deleted",     "charset",
      "filename", "dateAdded", "relations", "parentItem", "contentType", "collections", "dateModified"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

ItemData other_item_fields(json object) {
  ItemData kept = json::object();
  if (!object.is_object()) return kept;
  for (auto& [name, value] : object.items())
    if (!is_bookkeeping_member(name) && !is_empty_item_value(value)) kept[name] = std::move(value);
  return kept;
}

std::string_view default_item_type(CardKind kind) {
  switch (kind) {
    case CardKind::link:
      return "webpage";
    case CardKind::pdf:
    case CardKind::image:
    case CardKind::file:
      return "attachment";
    case CardKind::quote:
    case CardKind::note:
      break;
  }
  return "note";
}

json zotero_fields_map(const Card& card) {
  if (!card.zotero_fields) return json::object();
  // Text that can't be parsed, or isn't an object, counts as no fields.
  auto parsed = parse_json(*card.zotero_fields);
  if (!parsed || !parsed->is_object()) return json::object();
  // A duplicate member was kept aside by the reader under a marker name; it isn't a field.
  json fields = json::object();
  for (auto& [name, value] : parsed->items())
    if (!name.starts_with(kDuplicateKeyPrefix)) fields[name] = std::move(value);
  return fields;
}

void keep_other_item_fields(Card& card, json object) {
  if (!object.is_object()) object = json::object();
  // The default type isn't stored because card_item_type supplies it when none is kept. A link
  // card with only {"itemType":"webpage"} therefore ends up with no stored fields; "imported_file"
  // below works the same way through card_link_mode.
  if (const auto type = object.find("itemType");
      type != object.end() && type->is_string() && type->get<std::string>() == default_item_type(card.kind))
    object.erase(type);
  const bool attachment = card.kind == CardKind::pdf || card.kind == CardKind::image || card.kind == CardKind::file;
  if (const auto mode = object.find("linkMode");
      attachment && mode != object.end() && mode->is_string() && mode->get<std::string>() == "imported_file")
    object.erase(mode);
  if (object.empty()) {
    card.zotero_fields.reset();
    return;
  }
  auto text = write_json(object);
  // If writing fails, the card keeps its previous text.
  if (text) card.zotero_fields = std::move(*text);
}

}  // namespace vask::zotero
