/*
 * Turns a Zotero item's JSON into the reduced form a sync compares, and builds the short quoted
 * name that notices use for a card. Lists go through one sorting step before they are stored, so a
 * mere change of order on the Zotero side doesn't look like an edit. Relations and collections are
 * filtered against the map context first, which keeps links to things outside the space out of the
 * comparison.
 */
#include "core/zotero/remote_data.hpp"

#include <set>

#include "core/zotero/map_text.hpp"
#include "core/zotero/sync_state.hpp"

namespace vask::zotero {

using nlohmann::json;

namespace {

void store_texts(ItemData& data, std::string_view name, const std::vector<std::string>& texts) {
  set_item_field(data, name, sorted_text_array(texts));
}

}  // namespace

ItemData remote_item_data(const MapContext& context, std::string_view unit_key, std::string_view item_key,
                          const json& data) {
  ItemData result = ItemData::object();
  // A note unit is settled before the object check, so malformed data still gives it an empty
  // object.
  if (is_note_unit_id(unit_key)) {
    if (data.is_object())
      if (const auto note = data.find("note"); note != data.end()) set_item_field(result, "note", *note);
    return result;
  }
  if (!data.is_object()) return result;
  result = other_item_fields(data);

  std::vector<std::string> tags;
  if (const auto member = data.find("tags"); member != data.end() && member->is_array()) {
    for (const auto& tag : *member) {
      if (tag.is_string()) {
        // Both tag shapes are accepted and anything else is skipped: ["a", {"tag": "b"}, 3] gives
        // a and b.
        tags.push_back(tag.get<std::string>());
      } else if (tag.is_object()) {
        if (const auto name = tag.find("tag"); name != tag.end() && name->is_string()) tags.push_back(name->get<std::string>());
      }
    }
  }
  store_texts(result, "tags", tags);

  const auto uris = relation_uris(data);
  std::vector<std::string> related;
  auto keys = relation_keys(uris, std::string(item_key),
                            [&](std::string_view key) { return is_bound_item_key(context, key); });
  while (auto key = keys.next()) related.push_back(std::move(*key));
  store_texts(result, "relations", related);

  std::vector<std::string> collections;
  if (const auto member = data.find("collections"); member != data.end())
    for (auto& key : array_texts(*member))
      if (context.space_collections.contains(key)) collections.push_back(std::move(key));
  store_texts(result, "collections", collections);
  return result;
}

std::string card_label(const Card& card) {
  const std::optional<std::string>* candidates[] = {&card.title, &card.quote, &card.url};
  std::vector<std::string_view> texts;
  for (const auto* candidate : candidates)
    if (*candidate) texts.push_back(**candidate);
  texts.push_back(card.note);
  for (const auto candidate : texts) {
    const std::string text = join_words(candidate);
    if (text.empty()) continue;
    std::size_t count = 0, cut = text.size();
    for (std::size_t i = 0; i < text.size(); i += code_point_at(text, i).second) {
      // Counts code points, not bytes, and remembers the byte offset of the 58th so a cut can't
      // split a character. A text of 61 characters keeps its first 57 plus three dots, 60 in all;
      // one of exactly 60 stays whole.
      if (count == 57) cut = i;
      ++count;
    }
    if (count <= 60) return "\u201C" + text + "\u201D";
    return "\u201C" + std::string(trim_text_end(std::string_view(text).substr(0, cut))) + "...\u201D";
  }
  return "a " + std::string(card_kind_text(card.kind)) + " card";
}

}  // namespace vask::zotero
