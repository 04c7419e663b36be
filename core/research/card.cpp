/*
 * Converts research cards between their C++ record and JSON. Reading goes through the Decode
 * specialisations, which the deserialize functions wrap in a Result; writing builds an ordered
 * object key by key, with null for an absent optional. Both directions use camelCase keys such as
 * fetchFailed, where the card files say fetch-failed. One table of kind names serves the JSON and
 * the card files.
 */
#include "core/research/card.hpp"

#include <array>

#include "core/base/whitespace.hpp"

namespace vask {
namespace {

// The position of a word is its CardKind number: card_kind_text indexes with it and the readers
// cast back to it. "image" is at 2 and CardKind::image is 2, so a new kind needs the same place in
// both.
constexpr std::array<std::string_view, 6> kKindTexts = {"link", "pdf", "image", "file", "quote", "note"};

const std::vector<std::string_view> kKindVariants(kKindTexts.begin(), kKindTexts.end());

const std::vector<std::string_view> kCardFields = {
    "id",          "kind",     "title",   "url",    "site",       "description",  "image",  "file",
    "created",     "fetched",  "fetchFailed", "library", "from",  "cited",        "zotero", "zoteroNote",
    "zoteroFields", "topics",  "connections", "connectionNotes", "quote", "note", "extra"};

// Pairs come as two-element arrays, not object members, so order and repeated keys survive. [["a",
// "1"]] gives one pair; an item ["a"] has the wrong size and {"a": "1"} the wrong type, and the
// two are reported differently.
std::vector<std::pair<std::string, std::string>> decode_extra(const Json& value) {
  if (!value.is_array()) fail_invalid_type(value, "a sequence");
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& item : value) {
    if (!item.is_array()) fail_invalid_type(item, "a tuple of size 2");
    if (item.size() != 2) fail_invalid_value(item, "a tuple of size 2");
    out.emplace_back(decode_value<std::string>(item[0]), decode_value<std::string>(item[1]));
  }
  return out;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view card_kind_text(CardKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

// Only A to Z are lowered, by arithmetic that doesn't depend on the locale: " PDF " gives
// CardKind::pdf. An unknown word gives nullopt, which parse_card_file turns into an error.
std::optional<CardKind> parse_card_kind(std::string_view text) {
  std::string lowered(trim_whitespace(text));
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::size_t i = 0; i < kKindTexts.size(); ++i)
    if (lowered == kKindTexts[i]) return static_cast<CardKind>(i);
  return std::nullopt;
}

// The result of decode_variant is used as a position in kKindVariants: both "pdf" and {"pdf":
// null} give 1, which is CardKind::pdf.
CardKind Decode<CardKind>::from(const Json& value) {
  // A unit variant may also arrive as an object with its name as the only key.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
    return static_cast<CardKind>(decode_variant(Json(value.begin().key()), kKindVariants));
  return static_cast<CardKind>(decode_variant(value, kKindVariants));
}

// Keys guarded by `has` may be missing, and the member then keeps the empty value it was
// constructed with.
Card Decode<Card>::from(const Json& value) {
  RecordReader reader(value, "Card", kCardFields);
  Card card;
  reader.required("id", card.id);
  reader.required("kind", card.kind);
  reader.required("title", card.title);
  reader.required("url", card.url);
  reader.required("site", card.site);
  reader.required("description", card.description);
  reader.required("image", card.image);
  reader.required("file", card.file);
  reader.required("created", card.created);
  reader.required("fetched", card.fetched);
  reader.required("fetchFailed", card.fetch_failed);
  reader.required("library", card.library);
  reader.required("from", card.from);
  reader.required("cited", card.cited);
  reader.required("zotero", card.zotero);
  reader.required("zoteroNote", card.zotero_note);
  reader.required("zoteroFields", card.zotero_fields);
  // Present lists, maps and the note must have their own type: null is not "empty".
  if (reader.has("topics")) reader.required("topics", card.topics);
  if (reader.has("connections")) reader.required("connections", card.connections);
  if (reader.has("connectionNotes")) reader.required("connectionNotes", card.connection_notes);
  reader.required("quote", card.quote);
  if (reader.has("note")) reader.required("note", card.note);
  if (reader.has("extra")) {
    // Taken as raw JSON first, since the pairs need decode_extra's own checks of type and size.
    Json extra;
    reader.required("extra", extra);
    card.extra = decode_extra(extra);
  }
  return card;
}

Result<CardKind> deserialize_card_kind(const Json& value) { return decode<CardKind>(value); }

Result<Card> deserialize_card(const Json& value) { return decode<Card>(value); }

// ordered_json keeps keys in the order they are first assigned, so moving a line here changes the
// output. path, page and fileSize come from the view, the rest from the card inside it.
nlohmann::ordered_json serialize_card_view(const CardView& view) {
  const Card& card = view.card;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = view.path;
  out["page"] = optional_text(view.page);
  out["fileSize"] = view.file_size ? nlohmann::ordered_json(*view.file_size) : nlohmann::ordered_json(nullptr);
  out["id"] = card.id;
  out["kind"] = std::string(card_kind_text(card.kind));
  out["title"] = optional_text(card.title);
  out["url"] = optional_text(card.url);
  out["site"] = optional_text(card.site);
  out["description"] = optional_text(card.description);
  out["image"] = optional_text(card.image);
  out["file"] = optional_text(card.file);
  out["created"] = card.created;
  out["fetched"] = optional_text(card.fetched);
  out["fetchFailed"] = optional_text(card.fetch_failed);
  out["library"] = optional_text(card.library);
  out["from"] = optional_text(card.from);
  out["cited"] = optional_text(card.cited);
  out["zotero"] = optional_text(card.zotero);
  out["zoteroNote"] = optional_text(card.zotero_note);
  out["zoteroFields"] = optional_text(card.zotero_fields);
  out["topics"] = card.topics;
  out["connections"] = card.connections;
  // Created as an object, so a card without notes gives {} and not null; the array for `extra`
  // below gives [] in the same way.
  nlohmann::ordered_json notes = nlohmann::ordered_json::object();
  for (const auto& [id, note] : card.connection_notes) notes[id] = note;  // std::map: byte order
  out["connectionNotes"] = std::move(notes);
  out["quote"] = optional_text(card.quote);
  out["note"] = card.note;
  nlohmann::ordered_json extra = nlohmann::ordered_json::array();
  // Each pair becomes a two-element array, the shape that decode_extra reads.
  for (const auto& [key, value] : card.extra) extra.push_back({key, value});
  out["extra"] = std::move(extra);
  return out;
}

}  // namespace vask
