// The four commands that link, read, sync and unlink a research space, and the busy set that
// keeps one sync or enabling per space at a time.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/research/references.hpp"
#include "apps/desktop/native/zotero_sync/web_client.hpp"
#include "core/zotero/link_file.hpp"

namespace vask::app {

// The cards folders of the spaces being synced or enabled. The lock guards only the set.
struct ZoteroSyncStateRecord {
  std::mutex lock;
  std::condition_variable released;
  std::set<std::string> busy;  // folder paths compared component by component
};

// Held for the length of one command's work; releasing it takes the folder out of the set.
class SyncBusyMark {
 public:
  SyncBusyMark(ZoteroSyncStateRecord& state, std::string key) : state_(&state), key_(std::move(key)) {}
  SyncBusyMark(SyncBusyMark&& other) noexcept : state_(other.state_), key_(std::move(other.key_)) { other.state_ = nullptr; }
  SyncBusyMark(const SyncBusyMark&) = delete;
  SyncBusyMark& operator=(const SyncBusyMark&) = delete;
  SyncBusyMark& operator=(SyncBusyMark&&) = delete;
  ~SyncBusyMark();

 private:
  ZoteroSyncStateRecord* state_;
  std::string key_;
};

// A folder as the busy set compares it: repeated and trailing separators and "." left out.
std::string busy_key(const std::filesystem::path& folder);

// Nothing when the folder is already marked.
std::optional<SyncBusyMark> mark_sync_busy(ZoteroSyncStateRecord& state, const std::filesystem::path& folder);
// Waits until the folder is free, then marks it.
SyncBusyMark wait_and_mark(ZoteroSyncStateRecord& state, const std::filesystem::path& folder);

// {"library", "collection", "groups"} compact, groups in byte order.
std::string serialize_link(const zotero::Link& link);

// The sub-collection name of a newly linked space.
std::string sub_collection_name(const std::string& name, bool library, const std::filesystem::path& cards);

void register_zotero_sync_commands(CommandTable& table, zotero::ZoteroApiSettings settings,
                                   ReferenceServices references);

}  // namespace vask::app
