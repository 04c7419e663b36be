/*
 * Builds the Zotero item data for a card, or for the child note of a card when the unit key ends
 * in kNoteSuffix. card_item_data looks up a single unit in the context, while CardItemIndex
 * prepares the lookups once and then answers for many units; both hand the card and its incoming
 * connections to item_unit_data. That function starts from the Zotero fields kept with the card
 * and sets the card's own values on top. The remaining functions derive an item's type, link mode,
 * upload name and file signature.
 */
#include "core/zotero/card_item.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/zotero/map_text.hpp"
#include "core/zotero/note_writer.hpp"

namespace vask::zotero {

using nlohmann::json;

// A kept itemType wins over the default for the card's kind, but only if it is a string.
// item_unit_data applies the same rule, so change both together.
std::string card_item_type(const Card& card) {
  const json kept = zotero_fields_map(card);
  if (const auto type = kept.find("itemType"); type != kept.end() && type->is_string()) return type->get<std::string>();
  return std::string(default_item_type(card.kind));
}

// Cards without an item yet are skipped, and so is the item's own key, which would relate it to
// itself. Without `own_key` that second test is off. Duplicates are kept.
std::vector<std::string> connection_item_keys(const std::vector<std::string>& card_ids,
                                              const std::map<std::string, std::string>& card_to_item,
                                              const std::optional<std::string>& own_key) {
  std::vector<std::string> keys;
  for (const auto& id : card_ids) {
    const auto key = card_to_item.find(id);
    if (key == card_to_item.end() || (own_key && key->second == *own_key)) continue;
    keys.push_back(key->second);
  }
  return keys;
}

namespace {

// Absent text becomes null, but blank text becomes an empty string.
json trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return std::string(trim_text(*text));
}

// The collection a card stands in: its board group's sub-collection, else the space's.
std::string card_collection(const MapContext& context, const std::string& card_id) {
  // The first group listing the card decides. If it has no sub-collection, the search stops and
  // the space's collection is used, without trying later groups.
  for (const auto& group : context.layout.groups) {
    if (std::find(group.cards.begin(), group.cards.end(), card_id) == group.cards.end()) continue;
    if (const auto sub = context.link.groups.find(group.id); sub != context.link.groups.end()) return sub->second;
    break;
  }
  return context.link.collection;
}

}  // namespace

namespace {

bool is_note_key(std::string_view unit_key) {
  return unit_key.size() >= kNoteSuffix.size() && unit_key.ends_with(kNoteSuffix);
}

// The result is a view into `unit_key` and must not outlive it.
std::string_view card_id_of(std::string_view unit_key) {
  return is_note_key(unit_key) ? unit_key.substr(0, unit_key.size() - kNoteSuffix.size()) : unit_key;
}

// The item unit's data; `incoming` are the other cards whose connections name this one.
ItemData item_unit_data(const MapContext& context, const Card& card, const std::vector<std::string_view>& incoming);

}  // namespace

std::optional<ItemData> card_item_data(const MapContext& context, std::string_view unit_key) {
  const std::string_view card_id = card_id_of(unit_key);
  const Card* card = find_loaded_card(context, card_id);
  if (!card) return std::nullopt;
  if (is_note_key(unit_key)) return child_note_data(card->note);
  return item_unit_data(context, *card, cards_naming(context, card_id));
}

// The index holds pointers and string views into context.cards, so those cards must stay alive and
// in place while it is used. If two cards share an id, try_emplace keeps the first.
CardItemIndex::CardItemIndex(const MapContext& context) : context_(context) {
  for (const auto& loaded : context.cards) cards_.try_emplace(loaded.card.id, &loaded.card);
  for (const auto& loaded : context.cards)
    for (const auto& connection : loaded.card.connections) {
      // One card's connections are visited in a single run, so an id it has already added here can
      // only be the last one.
      auto& from = incoming_[connection];
      // A card listing the same connection twice still counts once, as the scan does.
      if (connection != loaded.card.id && (from.empty() || from.back() != loaded.card.id)) from.push_back(loaded.card.id);
    }
}

std::optional<ItemData> CardItemIndex::data(std::string_view unit_key) const {
  const auto card = cards_.find(card_id_of(unit_key));
  if (card == cards_.end()) return std::nullopt;
  if (is_note_key(unit_key)) return child_note_data(card->second->note);
  // A lasting empty list lets the conditional below pass either list by reference, without a copy.
  static const std::vector<std::string_view> kNone;
  const auto incoming = incoming_.find(card->first);
  return item_unit_data(context_, *card->second, incoming == incoming_.end() ? kNone : incoming->second);
}

namespace {

ItemData item_unit_data(const MapContext& context, const Card& card, const std::vector<std::string_view>& incoming) {
  const std::string& card_id = card.id;
  std::optional<std::string> own_key;
  if (const auto key = context.card_to_item.find(card_id); key != context.card_to_item.end()) own_key = key->second;
  // A connection may be stored on either of its cards; both directions relate the items.
  std::vector<std::string> linked = card.connections;
  // A pair of cards that name each other puts the same id in `linked` twice.
  linked.insert(linked.end(), incoming.begin(), incoming.end());

  ItemData data = other_item_fields(zotero_fields_map(card));
  std::string item_type(default_item_type(card.kind));
  if (const auto kept = data.find("itemType"); kept != data.end() && kept->is_string()) item_type = kept->get<std::string>();
  data["itemType"] = item_type;

  switch (card.kind) {
    case CardKind::pdf:
    case CardKind::image:
    case CardKind::file:
      // A kept link mode is left alone. The default must match the one in card_link_mode.
      if (!data.contains("linkMode")) data["linkMode"] = "imported_file";
      set_item_field(data, "title", trimmed_or_null(card.title));
      set_item_field(data, "url", trimmed_or_null(card.url));
      set_item_field(data, "note", markdown_to_html(card.note));
      break;
    case CardKind::link: {
      set_item_field(data, "title", trimmed_or_null(card.title));
      std::optional<std::string> doi;
      if (const auto kept = data.find("DOI"); kept != data.end() && kept->is_string())
        doi = doi_link(kept->get<std::string>(), context.doi_base);
      // A url that merely repeats the link built from the DOI is passed as null. Without a DOI,
      // `doi` is empty and equals no present url.
      set_item_field(data, "url", !card.url || card.url == doi ? json(nullptr) : trimmed_or_null(card.url));
      set_item_field(data, "abstractNote", trimmed_or_null(card.description));
      set_item_field(data, "accessDate", trimmed_or_null(card.fetched));
      if (item_type == "webpage") set_item_field(data, "websiteTitle", trimmed_or_null(card.site));
      break;
    }
    case CardKind::quote:
    case CardKind::note:
      set_item_field(data, "note", card_note_html(card));
      break;
  }

  set_item_field(data, "tags", sorted_text_array(card.topics));
  set_item_field(data, "relations", sorted_text_array(connection_item_keys(linked, context.card_to_item, own_key)));
  set_item_field(data, "collections", sorted_text_array({card_collection(context, card_id)}));
  return data;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> file_signature(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // A time before 1970 would wrap to a huge number in the unsigned cast below, so it counts as no
  // signature.
  if (info.st_mtim.tv_sec < 0) return std::nullopt;
  // Whole milliseconds, with the rest cut off: 12 s and 345678900 ns give 12000 + 345 = 12345.
  const auto modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                        static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1000000;
  return std::make_pair(static_cast<std::uint64_t>(info.st_size), modified);
}

std::string card_link_mode(const Card& card) {
  const json kept = zotero_fields_map(card);
  if (const auto mode = kept.find("linkMode"); mode != kept.end() && mode->is_string()) return mode->get<std::string>();
  return "imported_file";
}

// Takes the last path component without the card's id: for card "c1", "files/c1-paper.pdf" becomes
// "paper.pdf". The hyphen in the prefix keeps "c12-paper.pdf" whole. A card without a file gives
// an empty name.
std::string upload_file_name(const Card& card) {
  const std::string file = card.file.value_or("");
  const std::size_t slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const std::string prefix = card.id + "-";
  if (name.starts_with(prefix)) name.erase(0, prefix.size());
  return name;
}

}  // namespace vask::zotero
