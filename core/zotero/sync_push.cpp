// The push half of a round: removed cards' items to the Zotero trash, then new and changed
// cards written to Zotero in batches.
#include <algorithm>
#include <cctype>

#include "core/zotero/card_item.hpp"
#include "core/zotero/note_writer.hpp"
#include "core/zotero/remote_data.hpp"
#include "core/zotero/sync_round.hpp"

namespace vask::zotero {
namespace {

using json = nlohmann::json;
const vask::Unit kDone{};

#define TRY(expr)                       \
  do {                                  \
    auto tried_ = (expr);               \
    if (!tried_) return tried_.error(); \
  } while (false)

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// Queues the card files of a run of batches for a writer of their own, which writes each
// batch's files while the next batch is sent. They wait only for their bytes to be written
// out, not for a flush: the state or its journal already holds the keys they take in, and a
// file whose rename a crash undoes takes its key again at the next start. What is queued and
// not handed over when the run ends early is given up; what was handed over is written.
struct BatchCardFiles {
  explicit BatchCardFiles(SyncContext& context) : context(context), writer({.written_out_only = true}) {
    context.queued_card_files.emplace();
    context.card_writer = &writer;
  }
  ~BatchCardFiles() {
    context.queued_card_files.reset();
    context.queued_at.clear();
    context.card_writer = nullptr;
  }
  BatchCardFiles(const BatchCardFiles&) = delete;
  BatchCardFiles& operator=(const BatchCardFiles&) = delete;
  SyncContext& context;
  ReplaceQueue writer;
};

// Saves the state of a run of batches through one StateEncoder.
struct BatchStateEncoder {
  explicit BatchStateEncoder(SyncContext& context) : context(context) { context.batch_state_encoder.emplace(); }
  ~BatchStateEncoder() { context.batch_state_encoder.reset(); }
  BatchStateEncoder(const BatchStateEncoder&) = delete;
  BatchStateEncoder& operator=(const BatchStateEncoder&) = delete;
  SyncContext& context;
};

std::string unit_label(const SyncContext& context, const std::string& unit_id) {
  const auto index = loaded_index(context, unit_card_id(unit_id));
  return index ? card_label(context.cards[*index].card) : "a card";
}

}  // namespace

SyncResult trash_removed_cards(SyncContext& context) {
  for (const auto& [unit_key, unit] : stale_units(context)) {
    const auto seen = context.items.find(unit.key);
    const std::uint64_t version = seen != context.items.end() ? seen->second.version : unit.version;
    auto outcome = context.remote.trash_item(unit.key, version);
    if (!outcome) return SyncFailure::from_remote(outcome.error());
    switch (outcome->kind) {
      case WriteOutcome::Kind::Saved:
        context.pushed += 1;
        TRY(forget_unit(context, unit_key));
        break;
      case WriteOutcome::Kind::Conflict: {
        auto fetched = fetch_items_in_chunks(context, {unit.key});
        if (!fetched) return SyncFailure::from_remote(fetched.error());
        const auto item = std::find_if(fetched->begin(), fetched->end(),
                                       [&](const RemoteItem& it) { return it.key == unit.key; });
        if (item == fetched->end() || is_trashed_item(item->data)) TRY(forget_unit(context, unit_key));
        else TRY(bring_back_card(context, unit_key, *item));
        break;
      }
      case WriteOutcome::Kind::Failed:
        add_notice(context, "Zotero didn't move a card you removed to its trash: " + outcome->message);
        break;
    }
    TRY(write_sync_state(context));
  }
  return save_sync_results(context);
}

SyncResult record_written_item(SyncContext& context, PendingWrite write, RemoteItem saved) {
  const bool note_unit = is_note_unit_id(write.unit_id);
  const std::string card_id(unit_card_id(write.unit_id));
  if (write.new_item && !note_unit) bind_card_item(context, card_id, saved.key);
  ItemData remote = remote_item_data(map_context(context), write.unit_id, saved.key, saved.data);
  Unit& unit = context.state.units[write.unit_id];
  if (context.batch_state_encoder) context.batch_state_encoder->changed(write.unit_id);
  unit.key = saved.key;
  unit.version = saved.version;
  unit.local = write.local.is_object() ? std::move(write.local) : json::object();
  unit.remote = std::move(remote);
  context.pushed += 1;
  const std::string key = saved.key;
  context.items.insert_or_assign(key, std::move(saved));
  if (!write.new_item) return kDone;
  const auto index = loaded_index(context, card_id);
  if (!index) return kDone;
  Card card = context.cards[*index].card;
  (note_unit ? card.zotero_note : card.zotero) = key;
  return save_card_if_changed(context, *index, card);
}

namespace {

// Sends the writes 50 at a time, recording and saving after each batch; conflicts are collected.
// The first batch saves the whole state; each later one appends what Zotero saved of it to the
// journal, which the caller folds in after the last.
SyncResult send_each_batch(SyncContext& context, std::vector<PendingWrite>& writes,
                           std::vector<std::string>& conflicts) {
  for (std::size_t at = 0; at < writes.size(); at += kWriteBatch) {
    std::vector<std::string> saved;
    const std::size_t end = std::min(writes.size(), at + kWriteBatch);
    std::vector<json> objects;
    objects.reserve(end - at);
    // Nothing reads an item object once it is sent.
    for (std::size_t i = at; i < end; ++i) objects.push_back(std::move(writes[i].item));
    auto outcomes = context.remote.write_items(objects);
    if (!outcomes) return SyncFailure::from_remote(outcomes.error());
    for (std::size_t i = at; i < end && i - at < outcomes->size(); ++i) {
      WriteOutcome& outcome = (*outcomes)[i - at];
      switch (outcome.kind) {
        case WriteOutcome::Kind::Saved:
          saved.push_back(writes[i].unit_id);
          TRY(record_written_item(context, std::move(writes[i]), std::move(outcome.item)));
          break;
        case WriteOutcome::Kind::Conflict: conflicts.push_back(writes[i].unit_id); break;
        case WriteOutcome::Kind::Failed:
          add_notice(context, "Zotero didn't accept " + unit_label(context, writes[i].unit_id) + ": " + outcome.message);
          break;
      }
    }
    if (at == 0) {
      TRY(save_sync_results(context));
    } else {
      TRY(save_layout_and_link(context));
      // A record's flush runs while the next batch is sent: the record is in the file before
      // that, so a stopped program keeps it, and the next record waits for it.
      if (!context.journal)
        context.journal.emplace(context.state_folder / kJournalFileName, RecordAppenderOptions{.flush_behind = true});
      TRY(append_sync_journal(context.state_folder, context.state, saved, context.on_written, &*context.journal));
      context.journaled = true;
    }
    TRY(hand_queued_card_files(context));
  }
  return kDone;
}

SyncResult send_batches(SyncContext& context, std::vector<PendingWrite>& writes,
                        std::vector<std::string>& conflicts) {
  const BatchStateEncoder encoder(context);
  // The new keys reach the card files after the state has them: a sync stopped before they do
  // finds the items through the state, doesn't send them again and writes the keys into the
  // cards.
  const BatchCardFiles card_files(context);
  const SyncResult sent = send_each_batch(context, writes, conflicts);
  // Cards recorded before a failure take their keys all the same.
  const SyncResult written = write_queued_card_files(context);
  if (!sent) return sent;
  if (!written) return written;
  // A failure leaves the journal for the next start to fold in.
  return context.journaled ? write_sync_state(context) : kDone;
}

}  // namespace

SyncResult write_item_batches(SyncContext& context, std::vector<PendingWrite> writes, bool retry_on_conflict) {
  if (writes.empty()) return kDone;
  std::vector<std::string> conflicts;
  TRY(send_batches(context, writes, conflicts));
  if (conflicts.empty()) return kDone;
  if (!retry_on_conflict) {
    for (const auto& id : conflicts)
      add_notice(context, unit_label(context, id) + " changed in Zotero while Vask was syncing. Vask syncs it again next time.");
    return kDone;
  }
  std::vector<std::pair<std::string, std::string>> known;
  for (const auto& id : conflicts)
    if (const auto unit = context.state.units.find(id); unit != context.state.units.end())
      known.emplace_back(id, unit->second.key);
  std::vector<std::string> keys;
  for (const auto& [id, key] : known) keys.push_back(key);
  auto fetched = fetch_items_in_chunks(context, keys);
  if (!fetched) return SyncFailure::from_remote(fetched.error());
  std::vector<PendingWrite> again;
  for (const auto& [id, key] : known) {
    const auto item = std::find_if(fetched->begin(), fetched->end(), [&](const RemoteItem& it) { return it.key == key; });
    if (item != fetched->end() && !is_trashed_item(item->data)) {
      TRY(apply_remote_item(context, id, *item, false));
      MapContext map = map_context(context);
      if (auto write = pending_write_for_unit(map, id)) again.push_back(std::move(*write));
    } else {
      // Gone from Zotero while it changed here: it goes back as a new item.
      TRY(apply_remote_deletion(context, id));
    }
  }
  return write_item_batches(context, std::move(again), false);
}

SyncResult push_cards(SyncContext& context) {
  for (int pass = 0; pass < kPushPasses; ++pass) {
    std::vector<PendingWrite> writes;

    for (const auto& [group_id, name] :
         groups_without_collection(context.layout.groups, context.link.groups, context.cards)) {
      const std::string shown = name.empty() ? "Untitled group" : name;
      auto made = context.remote.create_collection(shown, context.link.collection);
      if (!made) return SyncFailure::from_remote(made.error());
      context.space_collections.insert(made->key);
      context.collection_names[made->key] = made->name;
      context.link.groups[group_id] = made->key;
      auto written = write_link(context.cards_folder, context.link, context.on_written);
      if (!written) return sync_error_from_io(written.error().message);
    }

    // The loop below changes no card's id or connections, so one index serves all of it.
    MapContext new_map = map_context(context);
    const CardItemIndex new_index(new_map);
    for (std::size_t i = 0; i < context.cards.size(); ++i) {
      Card card = context.cards[i].card;
      if (card.zotero || context.state.units.contains(card.id)) continue;
      std::optional<std::string> mode;
      if (is_attachment_kind(card.kind)) {
        mode = prepare_attachment(context, card);
        if (!mode) continue;
      }
      context.state.told.erase(card.id);
      reference_fields(card, context.options.lookup, context.options.reference_hosts);
      TRY(save_card_if_changed(context, i, card));
      const ItemData data = new_index.data(card.id).value_or(json::object());
      const ItemBuilderContext builder = builder_context(new_map);
      json item = json::object();
      for (const auto& [name, value] : data.items())
        if (auto sent = item_field_value(name, &value, json(), builder)) item[name] = std::move(*sent);
      if (mode == "imported_file") {
        const std::string name = upload_file_name(card);
        item["contentType"] = content_type_for_name(name);
        item["filename"] = name;
      }
      writes.push_back(PendingWrite{.unit_id = card.id, .item = std::move(item), .local = data, .new_item = true});
    }

    {
      MapContext map = map_context(context);
      std::set<std::string> received;
      for (const auto& [key, item] : context.items) received.insert(key);
      const auto pairs = changed_unit_items(changed_unit_ids(map), context.state.units, received);
      if (!pairs.empty()) {
        std::vector<std::string> keys;
        for (const auto& [id, key] : pairs) keys.push_back(key);
        auto fetched = fetch_items_in_chunks(context, keys);
        if (!fetched) return SyncFailure::from_remote(fetched.error());
        for (const auto& [id, key] : pairs) {
          const auto item =
              std::find_if(fetched->begin(), fetched->end(), [&](const RemoteItem& it) { return it.key == key; });
          if (item == fetched->end() || is_trashed_item(item->data)) TRY(apply_remote_deletion(context, id));
          else TRY(apply_remote_item(context, id, *item, false));
        }
      }
    }

    {
      MapContext map = map_context(context);
      for (const auto& id : changed_unit_ids(map))
        if (auto write = pending_write_for_unit(map, id)) writes.push_back(std::move(*write));
    }

    for (const auto& entry : context.cards) {
      const Card& card = entry.card;
      const std::string type = card_item_type(card);
      const std::string note_id = note_unit_id(card.id);
      const auto parent = context.state.units.find(card.id);
      if (card.kind != CardKind::link || type == "note" || type == "attachment" || trimmed(card.note).empty() ||
          (card.zotero_note && !card.zotero_note->empty()) || context.state.units.contains(note_id) ||
          parent == context.state.units.end())
        continue;
      json item = child_note_data(card.note);
      ItemData local = card_item_data(map_context(context), note_id).value_or(item);
      item["itemType"] = "note";
      item["parentItem"] = parent->second.key;
      writes.push_back(PendingWrite{.unit_id = note_id, .item = std::move(item), .local = local, .new_item = true});
    }

    const bool sent = !writes.empty();
    if (sent) TRY(write_item_batches(context, std::move(writes), true));
    bool converted = false;
    if (context.options.upload_files) {
      auto uploads = upload_changed_files(context);
      if (!uploads) return uploads.error();
      converted = *uploads;
    }
    if (!sent && !converted) return kDone;
  }
  return kDone;
}

}  // namespace vask::zotero
