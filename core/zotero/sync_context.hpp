// What one Zotero sync round works on, and the small operations on it that every step of the
// engine shares. A context lives for one round on the sync's worker thread and is dropped at
// its end; only what it wrote to files survives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/result.hpp"
#include "core/research/card.hpp"
#include "core/research/layout_file.hpp"
#include "core/zotero/link_file.hpp"
#include "core/zotero/map_context.hpp"
#include "core/zotero/reference_fields.hpp"
#include "core/zotero/remote.hpp"
#include "core/zotero/sync_error.hpp"
#include "core/zotero/sync_state.hpp"

namespace vask::zotero {

// The caller's switches for one sync.
struct SyncOptions {
  // A card's web address → the BibTeX entry of the reference it names; may make requests.
  std::function<std::optional<std::string>(const std::string& url)> lookup;
  bool upload_files = false;
  ReferenceHosts reference_hosts;
  std::function<std::uint64_t()> now_seconds;  // seconds since 1970; the system clock when empty
};

struct SyncReport {
  std::uint64_t pulled = 0;
  std::uint64_t pushed = 0;
  std::uint64_t removed = 0;
  bool changed_files = false;
  std::vector<std::string> notices;
};

// {"pulled", "pushed", "removed", "changedFiles", "notices"} in this order.
nlohmann::ordered_json sync_report_json(const SyncReport& report);

struct SyncContext {
  SyncContext(std::filesystem::path cards_folder, std::filesystem::path state_folder, ZoteroRemote& remote,
              const SyncOptions& options, const WrittenFileCallback& on_written)
      : cards_folder(std::move(cards_folder)),
        state_folder(std::move(state_folder)),
        remote(remote),
        options(options),
        on_written(on_written) {}

  Link link;
  State state;
  std::vector<LoadedCard> cards;
  CardLookup card_lookup;  // told of every change to `cards`
  Layout layout;
  std::vector<std::string> notices;  // no text twice
  std::uint64_t pulled = 0;
  std::uint64_t pushed = 0;   // items written to Zotero, trashed ones included
  std::uint64_t removed = 0;  // cards removed here because Zotero deleted their items
  bool changed_files = false;

  // The space: its cards and layout.json, and the .vask folder with the sync state.
  std::filesystem::path cards_folder;
  std::filesystem::path state_folder;
  ZoteroRemote& remote;
  const SyncOptions& options;
  const WrittenFileCallback& on_written;

  std::map<std::string, std::string> collection_names;  // every collection of the library
  std::map<std::string, RemoteItem> items;               // every item received this round
  // Always changed together, each the inverse of the other.
  std::map<std::string, std::string> item_to_card;
  std::map<std::string, std::string> card_to_item;
  std::set<std::string> space_collections;  // the linked collection and its descendants
  std::optional<std::pair<double, double>> new_card_origin;
  std::uint64_t placed = 0;
  bool link_dirty = false;
  bool layout_dirty = false;
  bool hold_version = false;  // the round keeps the state's version where it was
  // Cards whose files failed to load: their items are neither trashed nor brought back over
  // them, and any change that touches them holds the version. `hold_unloaded` covers a bad
  // file whose name carries no id: then every unit without a loaded card is held.
  std::set<std::string> held_cards;
  bool hold_unloaded = false;
  // While set, save_card_if_changed collects card files here (one entry a file, the latest
  // bytes) for write_queued_card_files, instead of writing each at once.
  std::optional<std::vector<FileReplacement>> queued_card_files;
  std::unordered_map<std::string, std::size_t> queued_at;  // a queued file's path → its place there
  // While set, queued card files handed over with hand_queued_card_files are written by it,
  // behind the sync.
  ReplaceQueue* card_writer = nullptr;
  // While set, the state is saved through it (see StateEncoder): only between the saves of one
  // run of batches, where record_written_item is the only change to units and names them.
  std::optional<StateEncoder> batch_state_encoder;
  // Batches were appended to the journal since the last save of the whole state.
  bool journaled = false;
  // Writes the journal from its first record until the journal is folded in.
  std::optional<RecordAppender> journal;

  SyncReport report() const;
};

inline constexpr std::size_t kFetchChunk = 50;

void bind_card_item(SyncContext& context, const std::string& card_id, const std::string& item_key);
// Drops the card's binding; an unbound id changes nothing.
void unlink_card(SyncContext& context, const std::string& card_id);
// The test the item builder gets for "is this key some card's item".
std::function<bool(const std::string& item_key)> is_linked_item_key(const SyncContext& context);

// Whether the card's file failed to load this round (see held_cards).
bool is_held_card(const SyncContext& context, std::string_view card_id);
// The position of the loaded card with this id in `context.cards`.
std::optional<std::size_t> loaded_index(const SyncContext& context, std::string_view card_id);

void add_notice(SyncContext& context, const std::string& text);

// `fetch_items` at most 50 keys at a time; the first error ends it. Fetched items are also
// recorded in the context's items.
RemoteResult<std::vector<RemoteItem>> fetch_items_in_chunks(SyncContext& context,
                                                           const std::vector<std::string>& keys);

// Writes the card only when it differs from the loaded one at `index` (or queues it, see
// queued_card_files).
Result<vask::Unit, SyncFailure> save_card_if_changed(SyncContext& context, std::size_t index, const Card& card);

SyncFailure sync_error_from_io(const std::string& error_text);
// Hands the card files queued so far to the card writer, and goes on queueing.
Result<vask::Unit, SyncFailure> hand_queued_card_files(SyncContext& context);
// Hands over what is queued, stops queueing and waits for the card writer: its first failure.
Result<vask::Unit, SyncFailure> write_queued_card_files(SyncContext& context);

// The whole state; a journal written since the last one is folded in and removed.
Result<vask::Unit, SyncFailure> write_sync_state(SyncContext& context);
// layout.json when dirty, the link when dirty, then the state.
Result<vask::Unit, SyncFailure> save_sync_results(SyncContext& context);
// layout.json when dirty, the link when dirty.
Result<vask::Unit, SyncFailure> save_layout_and_link(SyncContext& context);

// The units whose items go to the Zotero trash, in unit id order: cards removed here, and
// notes their cards no longer carry.
std::vector<std::pair<std::string, Unit>> stale_units(const SyncContext& context);
// Drops a unit after its item went to the trash; a note unit also clears its card's note key.
Result<vask::Unit, SyncFailure> forget_unit(SyncContext& context, const std::string& unit_id);

}  // namespace vask::zotero
