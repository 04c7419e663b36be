/*
 * Carries out the shared bookkeeping of a sync round: the two-way map between cards and items,
 * notices, fetching, and saving. A changed card is written or queued first and only then replaced
 * in memory, with the lookup told of the change. Queued files reach the disk either through the
 * card writer or as one batch. Layout and link are saved before the state, and a failure stops the
 * sequence, so the state isn't recorded as done ahead of them. Units whose card or child note is
 * gone are first collected as copies and then dropped one by one.
 */
#include "core/zotero/sync_context.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/base/os_error.hpp"
#include "core/research/card_file.hpp"

namespace vask::zotero {
namespace {

// The pointer goes into `context.cards`, so it holds only until that vector changes.
const Card* loaded_card_with_id(const SyncContext& context, std::string_view id) {
  const auto index = loaded_index(context, id);
  return index ? &context.cards[*index].card : nullptr;
}

// The item type the card's kept Zotero fields name, else the one its kind gives.
std::string kept_or_kind_item_type(const Card& card) {
  // A kept type wins over the kind; text that doesn't parse to an object with a string "itemType"
  // falls through to the kind.
  if (card.zotero_fields) {
    auto kept = nlohmann::json::parse(*card.zotero_fields, nullptr, false);
    if (kept.is_object()) {
      auto type = kept.find("itemType");
      if (type != kept.end() && type->is_string()) return type->get<std::string>();
    }
  }
  switch (card.kind) {
    case CardKind::link: return "webpage";
    case CardKind::pdf:
    case CardKind::image:
    case CardKind::file: return "attachment";
    case CardKind::quote:
    case CardKind::note: return "note";
  }
  return "note";
}

// A note unit stays while its card still carries a child note in Zotero.
bool card_keeps_child_note(const Card& card) {
  // Only link cards can have a child note, and a note of white space counts as none. A link whose
  // kept type is itself a note or an attachment has none either.
  if (card.kind != CardKind::link || collapse_whitespace(card.note).empty()) return false;
  const std::string type = kept_or_kind_item_type(card);
  return type != "note" && type != "attachment";
}

}  // namespace

nlohmann::ordered_json sync_report_json(const SyncReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["pulled"] = report.pulled;
  out["pushed"] = report.pushed;
  out["removed"] = report.removed;
  out["changedFiles"] = report.changed_files;
  out["notices"] = report.notices;
  return out;
}

SyncReport SyncContext::report() const { return {pulled, pushed, removed, changed_files, notices}; }

// Removes both stale halves before writing the new pair. With A bound to X and B to Y, binding A
// to Y drops X and B and leaves only A and Y, in both maps.
void bind_card_item(SyncContext& context, const std::string& card_id, const std::string& item_key) {
  if (auto old = context.card_to_item.find(card_id); old != context.card_to_item.end() && old->second != item_key)
    context.item_to_card.erase(old->second);
  // A key taken from another card leaves that card unbound, so the maps stay inverse.
  if (auto owner = context.item_to_card.find(item_key); owner != context.item_to_card.end() && owner->second != card_id)
    context.card_to_item.erase(owner->second);
  context.card_to_item[card_id] = item_key;
  context.item_to_card[item_key] = card_id;
}

void unlink_card(SyncContext& context, const std::string& card_id) {
  auto bound = context.card_to_item.find(card_id);
  if (bound == context.card_to_item.end()) return;
  // The item side goes first because its key is read through `bound`.
  context.item_to_card.erase(bound->second);
  context.card_to_item.erase(bound);
}

// The test holds a reference to the map: it sees bindings made later, and must not outlive the
// context.
std::function<bool(const std::string&)> is_linked_item_key(const SyncContext& context) {
  return [&index = context.item_to_card](const std::string& key) { return index.contains(key); };
}

bool is_held_card(const SyncContext& context, std::string_view card_id) {
  if (context.held_cards.contains(std::string(card_id))) return true;
  return context.hold_unloaded && !loaded_card_with_id(context, card_id);
}

void add_notice(SyncContext& context, const std::string& text) {
  if (std::find(context.notices.begin(), context.notices.end(), text) == context.notices.end())
    context.notices.push_back(text);
}

RemoteResult<std::vector<RemoteItem>> fetch_items_in_chunks(SyncContext& context,
                                                           const std::vector<std::string>& keys) {
  std::vector<RemoteItem> all;
  for (std::size_t at = 0; at < keys.size(); at += kFetchChunk) {
    // The end is clamped to the list, so 120 keys make requests of 50, 50 and 20, and an empty
    // list makes none.
    const auto end = keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), at + kFetchChunk));
    auto chunk = context.remote.fetch_items(std::vector<std::string>(keys.begin() + static_cast<std::ptrdiff_t>(at), end));
    if (!chunk) return chunk.error();
    for (auto& item : *chunk) all.push_back(std::move(item));
  }
  // Recorded only once every chunk has arrived, so an error halfway leaves the context's items as
  // they were.
  for (const auto& item : all) context.items.insert_or_assign(item.key, item);
  return all;
}

// The index must be that of a loaded card, or this throws. The loaded copy changes only after the
// file is written or queued, so a failed write leaves the difference in place and a later call
// tries again. While queueing, memory runs ahead of the disk.
Result<vask::Unit, SyncFailure> save_card_if_changed(SyncContext& context, std::size_t index, const Card& card) {
  if (index >= context.cards.size()) throw std::out_of_range("save_card_if_changed: no loaded card at this index");
  LoadedCard& entry = context.cards[index];
  if (entry.card == card) return vask::Unit{};
  const auto path = context.cards_folder / entry.file_name;
  std::error_code code;
  // A card file deleted meanwhile is reported as an error and not created anew.
  if (!std::filesystem::is_regular_file(path, code)) return sync_error_from_io(entry.file_name + " doesn't exist anymore.");
  if (auto& queue = context.queued_card_files) {
    // try_emplace offers the queue's current size as the place. The third distinct path gets place
    // 2, and saving that path again finds 2 and replaces the bytes there.
    const auto [queued, first] = context.queued_at.try_emplace(path.native(), queue->size());
    if (first) queue->push_back({path, write_card_file(card)});
    else (*queue)[queued->second].bytes = write_card_file(card);
  } else {
    auto written = write_file_atomically(path, write_card_file(card), context.on_written);
    if (!written) return sync_error_from_io(written.error().message);
  }
  // The old card is kept because the lookup needs it to see what the replacement changed.
  const Card before = std::exchange(entry.card, card);
  context.card_lookup.replaced(context.cards, index, before);
  context.changed_files = true;
  return vask::Unit{};
}

SyncFailure sync_error_from_io(const std::string& error_text) { return SyncFailure::save(error_text); }

Result<vask::Unit, SyncFailure> hand_queued_card_files(SyncContext& context) {
  if (!context.queued_card_files || context.queued_card_files->empty() || !context.card_writer) return vask::Unit{};
  // Swaps in an empty list but leaves the optional set, so later saves still queue. The places in
  // `queued_at` belonged to the old list and must go with it.
  std::vector<FileReplacement> files = std::exchange(*context.queued_card_files, {});
  context.queued_at.clear();
  auto handed = queue_files_atomically(*context.card_writer, std::move(files), context.on_written);
  if (!handed) return sync_error_from_io(handed.error().message);
  return vask::Unit{};
}

Result<vask::Unit, SyncFailure> write_queued_card_files(SyncContext& context) {
  if (!context.queued_card_files) return vask::Unit{};
  if (context.card_writer) {
    auto handed = hand_queued_card_files(context);
    // Queueing stops even when the handover failed, before that failure is returned.
    context.queued_card_files.reset();
    if (!handed) return handed;
    auto written = context.card_writer->finish();
    if (!written) return sync_error_from_io(os_error_text(written.error().error));
    return vask::Unit{};
  }
  const std::vector<FileReplacement> files = std::move(*context.queued_card_files);
  context.queued_card_files.reset();
  context.queued_at.clear();
  if (files.empty()) return vask::Unit{};
  auto written = write_files_atomically(files, context.on_written);
  if (!written) return sync_error_from_io(written.error().message);
  return vask::Unit{};
}

Result<vask::Unit, SyncFailure> write_sync_state(SyncContext& context) {
  // Calls the overload that takes the folder and state; the encoder is passed only while one is
  // set.
  auto written = write_sync_state(context.state_folder, context.state, context.on_written,
                                  context.batch_state_encoder ? &*context.batch_state_encoder : nullptr);
  // The journal goes only after the whole state is on disk, so stopping in between loses no
  // record. If the save fails, `journaled` and the appender stay as they are.
  if (!written || !context.journaled) return written;
  context.journaled = false;
  context.journal.reset();
  return remove_sync_journal(context.state_folder);
}

Result<vask::Unit, SyncFailure> save_layout_and_link(SyncContext& context) {
  // Each dirty flag is cleared only after its write succeeds, so a failed one is still due at the
  // next save. Only the layout counts as a changed file.
  if (context.layout_dirty) {
    auto written = write_layout(context.cards_folder, context.layout, context.on_written);
    if (!written) return sync_error_from_io(written.error().message);
    context.layout_dirty = false;
    context.changed_files = true;
  }
  if (context.link_dirty) {
    auto written = write_link(context.cards_folder, context.link, context.on_written);
    if (!written) return sync_error_from_io(written.error().message);
    context.link_dirty = false;
  }
  return vask::Unit{};
}

Result<vask::Unit, SyncFailure> save_sync_results(SyncContext& context) {
  auto saved = save_layout_and_link(context);
  if (!saved) return saved;
  return write_sync_state(context);
}

std::vector<std::pair<std::string, Unit>> stale_units(const SyncContext& context) {
  // The keys are views into the loaded cards' ids, so `context.cards` must not change while this
  // map is in use.
  std::unordered_map<std::string_view, const Card*> cards;  // the first card of each id
  for (const auto& entry : context.cards) cards.try_emplace(entry.card.id, &entry.card);
  std::vector<std::pair<std::string, Unit>> stale;
  for (const auto& [id, unit] : context.state.units) {
    const auto found = cards.find(unit_card_id(id));
    const Card* card = found == cards.end() ? nullptr : found->second;
    // A missing card that is held only failed to load, so its unit must not count as stale.
    if (!card && is_held_card(context, unit_card_id(id))) continue;
    // Clearing the note of a link card makes its note unit stale, while the card's own unit stays.
    if (!card || (is_note_unit_id(id) && !card_keeps_child_note(*card))) stale.emplace_back(id, unit);
  }
  return stale;
}

// The id is read again after the erase, so it must not be a reference to the key inside
// `state.units`. Nothing is written to the state file here.
Result<vask::Unit, SyncFailure> forget_unit(SyncContext& context, const std::string& unit_id) {
  context.state.units.erase(unit_id);
  if (!is_note_unit_id(unit_id)) {
    unlink_card(context, unit_id);
    return vask::Unit{};
  }
  const auto index = loaded_index(context, unit_card_id(unit_id));
  if (!index) return vask::Unit{};
  Card copy = context.cards[*index].card;
  copy.zotero_note.reset();
  return save_card_if_changed(context, *index, copy);
}

std::optional<std::size_t> loaded_index(const SyncContext& context, std::string_view card_id) {
  // The index is used only while it matches the loaded cards; otherwise a scan returns the first
  // card with the id.
  if (context.card_lookup.covers(context.cards)) return context.card_lookup.position(card_id);
  for (std::size_t i = 0; i < context.cards.size(); ++i)
    if (context.cards[i].card.id == card_id) return i;
  return std::nullopt;
}

}  // namespace vask::zotero
