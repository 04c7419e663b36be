// The one way the sync engine reaches a Zotero library: nine blocking operations and the
// records they exchange. The web library implements it; tests hand the engine doubles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.hpp"
#include "core/zotero/sync_error.hpp"

namespace vask::zotero {

// An item as the server holds it. `data` is the item's data object as the web API gives it,
// null when the server sent none.
struct RemoteItem {
  std::string key;
  std::uint64_t version = 0;
  nlohmann::json data;
  bool operator==(const RemoteItem&) const = default;
};

struct RemoteCollection {
  std::string key;
  std::string name;
  std::optional<std::string> parent;  // absent for a top-level collection
  std::uint64_t version = 0;
  bool operator==(const RemoteCollection&) const = default;
};

// What became of one written item, or of a trash request.
struct WriteOutcome {
  enum class Kind { Saved, Conflict, Failed };
  Kind kind = Kind::Failed;
  RemoteItem item;      // Saved
  std::string message;  // Failed: shown to the user unchanged

  static WriteOutcome saved(RemoteItem item) { return {Kind::Saved, std::move(item), {}}; }
  static WriteOutcome conflict() { return {Kind::Conflict, {}, {}}; }
  static WriteOutcome failed(std::string message) { return {Kind::Failed, {}, std::move(message)}; }
  bool operator==(const WriteOutcome&) const = default;
};

enum class UploadOutcome { Uploaded, Exists, StorageFull };

struct ChangedItems {
  std::vector<RemoteItem> items;
  std::uint64_t version = 0;  // the library version the answer reflects
};

template <class T>
using RemoteResult = Result<T, RemoteError>;

// One library, for one sync, used from the sync's thread only. Every operation blocks until
// Zotero has answered.
class ZoteroRemote {
 public:
  virtual ~ZoteroRemote() = default;

  // Every item changed after `since`, trashed ones included; entries without key or version
  // are left out. The version is `since` when the server names none.
  virtual RemoteResult<ChangedItems> list_changed_items(std::uint64_t since) = 0;
  // Keys of items deleted (not merely trashed) after `since`.
  virtual RemoteResult<std::vector<std::string>> list_deleted_items(std::uint64_t since) = 0;
  // The items with these keys that exist, trashed ones included.
  virtual RemoteResult<std::vector<RemoteItem>> fetch_items(const std::vector<std::string>& keys) = 0;
  virtual RemoteResult<std::vector<RemoteCollection>> list_collections() = 0;
  virtual RemoteResult<RemoteCollection> create_collection(const std::string& name,
                                                           const std::optional<std::string>& parent) = 0;
  // One outcome per object, in the order sent.
  virtual RemoteResult<std::vector<WriteOutcome>> write_items(const std::vector<nlohmann::json>& items) = 0;
  // Saved also when the item no longer exists.
  virtual RemoteResult<WriteOutcome> trash_item(const std::string& key, std::uint64_t version) = 0;
  virtual RemoteResult<std::string> download_file(const std::string& key) = 0;
  // `mtime` in milliseconds since 1970.
  virtual RemoteResult<UploadOutcome> upload_file(const std::string& key, const std::string& filename,
                                                  const std::string& bytes, std::uint64_t mtime) = 0;
};

}  // namespace vask::zotero
