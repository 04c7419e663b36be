// One sync of a research space with its Zotero collection: the entry that builds the round's
// context, the pull that brings Zotero's changes into the cards, and the push that sends the
// cards' changes back.
#pragma once

#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/research/store.hpp"
#include "core/zotero/item_builder.hpp"
#include "core/zotero/sync_context.hpp"

namespace vask::zotero {

using SyncResult = Result<vask::Unit, SyncFailure>;

// The mapping's view of the round.
MapContext map_context(SyncContext& context);

// Links, loads and runs one round. Nothing is written when the space isn't linked or its
// collection is gone.
Result<SyncReport, SyncFailure> sync_space(const ResearchSpace& space, ZoteroRemote& remote,
                                           const SyncOptions& options, const WrittenFileCallback& on_written);
// The linked collection and all its descendants, in the order found.
std::vector<std::string> space_collection_keys(const std::string& root,
                                               const std::vector<RemoteCollection>& collections);
// The card id a card file name ends in ("…-{id}.md" or "…-{id}-2.md"), or empty.
std::string card_id_of_file_name(std::string_view name);

Result<SyncReport, SyncFailure> run_sync_round(SyncContext& context);

bool is_trashed_item(const nlohmann::json& data);

// Pull.
SyncResult apply_remote_item(SyncContext& context, const std::string& unit_key, const RemoteItem& item,
                             bool skip_collections);
SyncResult add_card_from_item(SyncContext& context, const std::string& card_id, const RemoteItem& item);
SyncResult apply_remote_deletion(SyncContext& context, const std::string& unit_key);
SyncResult bring_back_card(SyncContext& context, const std::string& unit_key, const RemoteItem& item);
// "YYYY-MM-DDTHH:MM:SSZ" of a file's modification time; empty when unreadable or before 1970.
std::string file_time_text(const std::filesystem::path& path);

// Push.
SyncResult trash_removed_cards(SyncContext& context);
SyncResult push_cards(SyncContext& context);
// Sends in batches of 50, saving after each; conflicts are taken in and sent once more.
SyncResult write_item_batches(SyncContext& context, std::vector<PendingWrite> writes, bool retry_on_conflict);
SyncResult record_written_item(SyncContext& context, PendingWrite write, RemoteItem saved);

bool is_attachment_kind(CardKind kind);
std::string content_type_for_name(std::string_view name);
// The link mode a new attachment card goes to Zotero with (the card's kept fields updated),
// or nothing when it is held back: no uploads and no web address.
std::optional<std::string> prepare_attachment(SyncContext& context, Card& card);
// Uploads imported attachments whose file changed; true when one was turned into a linked
// web address because the storage is full.
Result<bool, SyncFailure> upload_changed_files(SyncContext& context);

inline constexpr std::size_t kWriteBatch = 50;
inline constexpr int kPushPasses = 4;

}  // namespace vask::zotero
