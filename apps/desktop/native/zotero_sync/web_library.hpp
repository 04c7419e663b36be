// One library of the Zotero web API as the sync engine's remote: the requests of its nine
// operations and how their answers become results. Built by a command for the library of a
// space's link and dropped when the command ends; used from one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/native/zotero_sync/web_client.hpp"
#include "core/zotero/link_file.hpp"
#include "core/zotero/remote.hpp"

namespace vask::zotero {

// "/users/{id}" or "/groups/{id}".
std::string library_prefix(const LibraryRef& library);

std::optional<RemoteCollection> read_remote_collection(const nlohmann::json& value);

// 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

class ZoteroWebLibrary final : public ZoteroRemote {
 public:
  ZoteroWebLibrary(ZoteroWebClient client, const LibraryRef& library);

  ZoteroWebClient& client() { return client_; }
  const std::string& prefix() const { return prefix_; }

  RemoteResult<ChangedItems> list_changed_items(std::uint64_t since) override;
  RemoteResult<std::vector<std::string>> list_deleted_items(std::uint64_t since) override;
  RemoteResult<std::vector<RemoteItem>> fetch_items(const std::vector<std::string>& keys) override;
  RemoteResult<std::vector<RemoteCollection>> list_collections() override;
  RemoteResult<RemoteCollection> create_collection(const std::string& name,
                                                   const std::optional<std::string>& parent) override;
  RemoteResult<std::vector<WriteOutcome>> write_items(const std::vector<nlohmann::json>& items) override;
  RemoteResult<WriteOutcome> trash_item(const std::string& key, std::uint64_t version) override;
  RemoteResult<std::string> download_file(const std::string& key) override;
  RemoteResult<UploadOutcome> upload_file(const std::string& key, const std::string& filename,
                                          const std::string& bytes, std::uint64_t mtime) override;

 private:
  ZoteroWebClient client_;
  std::string prefix_;
};

}  // namespace vask::zotero
