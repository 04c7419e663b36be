#include "core/zotero/map_context.hpp"

#include <algorithm>

namespace vask::zotero {

bool is_bound_item_key(const MapContext& context, std::string_view key) {
  return context.item_to_card.contains(std::string(key));
}

const Card* find_loaded_card(const MapContext& context, std::string_view card_id) {
  if (context.lookup && context.lookup->covers(context.cards)) {
    const auto at = context.lookup->position(card_id);
    return at ? &context.cards[*at].card : nullptr;
  }
  for (const auto& loaded : context.cards)
    if (loaded.card.id == card_id) return &loaded.card;
  return nullptr;
}

std::vector<std::string_view> cards_naming(const MapContext& context, std::string_view card_id) {
  if (context.lookup && context.lookup->covers(context.cards)) return context.lookup->naming(context.cards, card_id);
  std::vector<std::string_view> naming;
  for (const auto& other : context.cards) {
    if (other.card.id == card_id) continue;
    const auto& connections = other.card.connections;
    if (std::find(connections.begin(), connections.end(), card_id) != connections.end()) naming.push_back(other.card.id);
  }
  return naming;
}

void CardLookup::rebuild(const std::vector<LoadedCard>& cards) {
  first_.clear();
  named_by_.clear();
  for (std::size_t i = 0; i < cards.size(); ++i) add(cards[i].card, i);
  built_ = true;
  size_ = cards.size();
}

void CardLookup::add(const Card& card, std::size_t index) {
  first_.try_emplace(card.id, index);
  for (const auto& connection : card.connections) named_by_[connection].insert(index);
}

void CardLookup::appended(const std::vector<LoadedCard>& cards) {
  if (!covers(cards) && built_ && size_ + 1 == cards.size()) {
    add(cards.back().card, size_);
    size_ = cards.size();
  } else {
    rebuild(cards);
  }
}

void CardLookup::replaced(const std::vector<LoadedCard>& cards, std::size_t index, const Card& before) {
  const Card& after = cards[index].card;
  if (!covers(cards) || after.id != before.id) return rebuild(cards);
  if (after.connections == before.connections) return;
  for (const auto& connection : before.connections)
    if (const auto found = named_by_.find(connection); found != named_by_.end()) found->second.erase(index);
  for (const auto& connection : after.connections) named_by_[connection].insert(index);
}

std::optional<std::size_t> CardLookup::position(std::string_view card_id) const {
  const auto found = first_.find(std::string(card_id));
  if (found == first_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string_view> CardLookup::naming(const std::vector<LoadedCard>& cards, std::string_view card_id) const {
  std::vector<std::string_view> naming;
  const auto found = named_by_.find(std::string(card_id));
  if (found == named_by_.end()) return naming;
  for (const std::size_t index : found->second)
    if (cards[index].card.id != card_id) naming.push_back(cards[index].card.id);
  return naming;
}

}  // namespace vask::zotero
