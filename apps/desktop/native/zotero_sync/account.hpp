// The connected Zotero account: the key check, what the web API says about a key, the
// account file zotero-account.json (no secret in it) and the four account commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/zotero_sync/web_client.hpp"
#include "core/base/result.hpp"
#include "core/zotero/link_file.hpp"

namespace vask::zotero {

struct Library {
  LibraryRef ref;
  std::string name;
  bool writable = false;
  bool operator==(const Library&) const = default;
};

struct Account {
  std::string username;
  std::uint64_t user_id = 0;
  std::vector<Library> libraries;  // the user's own first
  bool operator==(const Account&) const = default;
};

inline constexpr std::string_view kAccountFileName = "zotero-account.json";
inline constexpr std::string_view kBadKeyMessage =
    "That doesn't look like a Zotero API key. A key has 24 letters and digits.";

// The trimmed key when it is 24 ASCII letters and digits.
std::optional<std::string> checked_api_key(std::string_view key);

// {"username", "userId", "libraries"} in this order, each library {"ref", "name", "writable"}.
nlohmann::ordered_json account_json(const Account& account);
// The file's form: two spaces a level, no line break at the end.
std::string print_account(const Account& account);
// Keys in any order, extra keys ignored; nothing for anything else.
std::optional<Account> parse_account(std::string_view text);

std::string account_error_message(const RemoteError& error);
Result<Account, std::string> account_from_key(const nlohmann::json& key, const nlohmann::json& groups);
Result<Account, std::string> fetch_account(ZoteroWebClient& client);

Result<std::filesystem::path, std::string> account_file_path(const std::filesystem::path& data_dir);
Result<vask::Unit, std::string> write_account_file(const std::filesystem::path& data_dir, const Account& account);
std::optional<Account> read_account_file(const std::filesystem::path& data_dir);

}  // namespace vask::zotero

namespace vask::app {
void register_zotero_account_commands(CommandTable& table, zotero::ZoteroApiSettings settings);
}
