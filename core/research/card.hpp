// The research card record, its kinds and the form every research command answers cards in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/decode.hpp"

namespace vask {

enum class CardKind : std::uint8_t { link = 0, pdf = 1, image = 2, file = 3, quote = 4, note = 5 };

std::string_view card_kind_text(CardKind kind);
// The card-file reading of a kind: trimmed, ASCII letters lowercased; nothing for other words.
std::optional<CardKind> parse_card_kind(std::string_view text);

struct Card {
  std::string id;
  CardKind kind = CardKind::note;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> site;
  std::optional<std::string> description;
  std::optional<std::string> image;
  std::optional<std::string> file;
  std::string created;
  std::optional<std::string> fetched;
  std::optional<std::string> fetch_failed;
  std::optional<std::string> library;
  std::optional<std::string> from;
  std::optional<std::string> cited;
  std::optional<std::string> zotero;
  std::optional<std::string> zotero_note;
  std::optional<std::string> zotero_fields;
  std::vector<std::string> topics;
  std::vector<std::string> connections;
  std::map<std::string, std::string> connection_notes;
  std::optional<std::string> quote;
  std::string note;
  std::vector<std::pair<std::string, std::string>> extra;

  bool operator==(const Card&) const = default;
};

struct CardView {
  std::string path;
  std::optional<std::string> page;
  std::optional<std::uint64_t> file_size;
  Card card;
};

template <>
struct Decode<CardKind> {
  static CardKind from(const Json& value);
};

template <>
struct Decode<Card> {
  static Card from(const Json& value);
};

Result<CardKind> deserialize_card_kind(const Json& value);
Result<Card> deserialize_card(const Json& value);
// Every key always present, in the fixed order the front end reads.
nlohmann::ordered_json serialize_card_view(const CardView& view);

}  // namespace vask
