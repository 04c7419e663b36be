/*
 * Turns what the web API says about a key into an Account, keeps that account as a JSON file in
 * the data folder, and serves the connect, refresh, disconnect and read commands from the two.
 * Connecting goes key check, fetch, keyring, file, in that order, so a key the server refuses is
 * stored nowhere. Refreshing takes the key back from the keyring and rewrites the file, while the
 * plain read needs only the file. The functions in the zotero namespace hand failures back as
 * values, and the command handlers end the command with them.
 */
#include "apps/desktop/native/zotero_sync/account.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "apps/desktop/native/zotero_sync/keyring.hpp"
#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/whitespace.hpp"
#include "core/json/decode.hpp"
#include "core/zotero/sync_error.hpp"

namespace vask {

// Reads one library as account_json writes it; the member names here and there must change
// together, or files already written stop loading.
template <>
struct Decode<zotero::Library> {
  static zotero::Library from(const Json& value) {
    if (!value.is_object()) fail_invalid_type(value, "struct Library");
    RecordReader record(value, "Library");
    zotero::Library out;
    record.required("ref", out.ref);
    record.required("name", out.name);
    record.required("writable", out.writable);
    return out;
  }
};

// Reads the form account_json writes, where the id is called userId. The libraries go through the
// Library form, which therefore has to be declared first.
template <>
struct Decode<zotero::Account> {
  static zotero::Account from(const Json& value) {
    if (!value.is_object()) fail_invalid_type(value, "struct Account");
    RecordReader record(value, "Account");
    zotero::Account out;
    record.required("username", out.username);
    record.required("userId", out.user_id);
    record.required("libraries", out.libraries);
    return out;
  }
};

}  // namespace vask

namespace vask::zotero {
namespace {

// Shared by fetch_account, which needs the id for the groups address, and account_from_key, which
// checks it again on its own input.
constexpr std::string_view kNoUserId = "Zotero didn't say which account this key belongs to.";

// A non-negative whole number without fraction or exponent that fits 64 bits.
std::optional<std::uint64_t> whole_number(const nlohmann::json* value) {
  // Null is accepted so that the result of json_member can be passed in without a check.
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Parsed non-negative integers are already unsigned; this branch covers values built from signed
  // types. So 7 passes either way, while -1, 7.0 and "7" give nothing.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

// Only a literal true grants writing. A missing entry, a missing "write" member or another type,
// such as the string "true", counts as no.
bool writes(const nlohmann::json* access) {
  const auto* write = access ? json_member(*access, "write") : nullptr;
  return write != nullptr && write->is_boolean() && write->get<bool>();
}

// An entry that isn't a whole number yields an empty optional, which never equals an id, so it is
// passed over instead of failing the list.
bool lists_user(const nlohmann::json* list, std::uint64_t user_id) {
  if (list == nullptr || !list->is_array()) return false;
  for (const auto& entry : *list)
    if (whole_number(&entry) == user_id) return true;
  return false;
}

}  // namespace

std::optional<std::string> checked_api_key(std::string_view key) {
  const std::string_view trimmed = trim_whitespace(key);
  // Measured after trimming, so a key pasted with a line break at the end still passes.
  if (trimmed.size() != 24) return std::nullopt;
  // Plain ASCII ranges keep the check independent of the locale and refuse the bytes of non-ASCII
  // letters. A space inside the key fails here too.
  for (const char c : trimmed)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
  return std::string(trimmed);
}

// ordered_json keeps insertion order, so the order of these assignments is the order in the file
// and in the command answers.
nlohmann::ordered_json account_json(const Account& account) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["username"] = account.username;
  out["userId"] = account.user_id;
  out["libraries"] = nlohmann::ordered_json::array();
  for (const auto& library : account.libraries) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["ref"] = serialize_library_ref(library.ref);
    entry["name"] = library.name;
    entry["writable"] = library.writable;
    out["libraries"].push_back(std::move(entry));
  }
  return out;
}

std::string print_account(const Account& account) {
  // With the replace handler a name holding broken UTF-8 is written with replacement characters;
  // the default handler would throw.
  return account_json(account).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Broken JSON and JSON of the wrong shape both end as nothing, so callers can't tell a damaged
// file from an absent one.
std::optional<Account> parse_account(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::nullopt;
  auto account = decode<Account>(*parsed);
  if (!account) return std::nullopt;
  return *account;
}

// Auth and Offline get wording that fits entering a key; the other kinds keep the general text.
// The return after the switch covers a kind value outside the enumeration.
std::string account_error_message(const RemoteError& error) {
  switch (error.kind) {
    case RemoteError::Kind::Auth:
      return "Zotero didn't accept this key. Check that you copied all of it, or create a new one.";
    case RemoteError::Kind::Offline:
      return "Vask couldn't reach Zotero. Check your connection and try again.";
    case RemoteError::Kind::RateLimited:
    case RemoteError::Kind::Unexpected:
      return remote_error_text(error);
  }
  return remote_error_text(error);
}

// Works on parsed answers alone and sends nothing. The user's own library is listed in any case,
// with its writable flag, but a group is listed only when the key may write to it and the group
// lets this user edit.
Result<Account, std::string> account_from_key(const nlohmann::json& key, const nlohmann::json& groups) {
  const auto user_id = whole_number(json_member(key, "userID"));
  if (!user_id) return std::string(kNoUserId);
  Account account;
  account.user_id = *user_id;
  // A missing name leaves the username empty and doesn't fail the account; only the id is
  // essential.
  if (const auto* name = json_member(key, "username"); name && name->is_string()) account.username = name->get<std::string>();
  const nlohmann::json* access = json_member(key, "access");
  const nlohmann::json* user_access = access && access->is_object() ? json_member(*access, "user") : nullptr;
  const nlohmann::json* group_access = access && access->is_object() ? json_member(*access, "groups") : nullptr;
  // Pushed before the groups, which keeps the promise that the user's own library is first.
  account.libraries.push_back({{LibraryRef::Type::User, *user_id}, "My Library",
                               user_access != nullptr && user_access->is_object() && writes(user_access)});
  if (!groups.is_array()) return account;
  for (const auto& element : groups) {
    if (!element.is_object() || element.empty()) continue;
    // The group's fields may sit in a "data" member or directly on the element. An id on the
    // element itself wins over one in the data.
    const nlohmann::json* data_member = json_member(element, "data");
    const nlohmann::json& data = data_member ? *data_member : element;
    const nlohmann::json* own_id = json_member(element, "id");
    const auto group_id = whole_number(own_id ? own_id : json_member(data, "id"));
    if (!group_id) continue;
    bool may_write = false;
    if (group_access != nullptr) {
      // A group's own entry replaces "all", even when it grants less: with "all" set to write and
      // group 12 set to not write, group 12 is dropped and the others stay.
      const nlohmann::json* entry = json_member(*group_access, std::to_string(*group_id));
      if (entry == nullptr) entry = json_member(*group_access, "all");
      may_write = writes(entry);
    }
    // The owner and the admins may edit whatever libraryEditing says, so plain membership is
    // looked at only when this fails.
    bool may_edit = whole_number(json_member(data, "owner")) == *user_id || lists_user(json_member(data, "admins"), *user_id);
    if (!may_edit) {
      const nlohmann::json* editing = json_member(data, "libraryEditing");
      // An absent or non-string setting counts as "members". With "admins", a user found only in
      // the members list may not edit, and the group is left out.
      const bool members_edit = editing == nullptr || !editing->is_string() || editing->get<std::string>() == "members";
      may_edit = members_edit && lists_user(json_member(data, "members"), *user_id);
    }
    if (!may_write || !may_edit) continue;
    const nlohmann::json* name = json_member(data, "name");
    // Only groups that passed both checks get here, hence the fixed true.
    account.libraries.push_back({{LibraryRef::Type::Group, *group_id},
                                 name && name->is_string() ? name->get<std::string>() : "Group library", true});
  }
  return account;
}

// Asks two things in turn: who the key belongs to, then which groups that user is in. The second
// address needs the id from the first answer.
Result<Account, std::string> fetch_account(ZoteroWebClient& client) {
  auto answer = send_api_request(client, "GET", "/keys/current");
  if (!answer) return account_error_message(answer.error());
  nlohmann::json key;
  if (answer->status == 200) {
    auto parsed = parse_json_answer(answer->body);
    if (!parsed) return account_error_message(parsed.error());
    key = std::move(*parsed);
  } else if (answer->status == 404) {
    // A 404 here gets the same message as a refused key. Statuses 401 and 403 don't reach this
    // point, because send_request has already made them an Auth error.
    return account_error_message(RemoteError::auth());
  } else {
    return account_error_message(RemoteError::unexpected(status_error_text(*answer)));
  }
  const auto user_id = whole_number(json_member(key, "userID"));
  if (!user_id) return std::string(kNoUserId);
  nlohmann::json groups = nlohmann::json::array();
  auto listed = get_json(client, "/users/" + std::to_string(*user_id) + "/groups?limit=100");
  // A key that isn't allowed to list groups still connects: the list stays empty and the account
  // holds only the user's own library. Other failures end the fetch.
  if (listed) {
    groups = std::move(listed->value);
  } else if (listed.error().kind != RemoteError::Kind::Auth) {
    return account_error_message(listed.error());
  }
  return account_from_key(key, groups);
}

Result<std::filesystem::path, std::string> account_file_path(const std::filesystem::path& data_dir) {
  // An empty folder would make the joined path relative, and the file would land in the working
  // directory.
  if (data_dir.empty()) return std::string("Vask couldn't find the folder for its data.");
  return data_dir / kAccountFileName;
}

Result<vask::Unit, std::string> write_account_file(const std::filesystem::path& data_dir, const Account& account) {
  auto path = account_file_path(data_dir);
  if (!path) return path.error();
  std::error_code error;
  // An existing folder is no error here, so this runs before each write.
  std::filesystem::create_directories(path->parent_path(), error);
  if (error) return os_error_text(error.value());
  // Rewritten in place: a reader during the write may see part of it and reads no account.
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  if (!out) return os_error_text(errno);
  const std::string text = print_account(account);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed by hand so that buffered text is flushed and a failure, such as a full disk, shows in
  // the stream state below. The destructor would swallow it.
  out.close();
  // EIO stands in when no error number was set, since 0 would read as success.
  if (!out) return os_error_text(errno ? errno : EIO);
  return vask::Unit{};
}

std::optional<Account> read_account_file(const std::filesystem::path& data_dir) {
  auto path = account_file_path(data_dir);
  if (!path) return std::nullopt;
  auto text = read_file_if_readable(*path);
  if (!text) return std::nullopt;
  return parse_account(*text);
}

}  // namespace vask::zotero

namespace vask::app {
namespace {

using zotero::Account;

// No account is sent as JSON null, which is a valid answer and not a failure.
Answer account_answer(const std::optional<Account>& account) {
  const std::string text = account ? zotero::account_json(*account).dump() : "null";
  return Answer::json_text(std::make_shared<const std::string>(text));
}

// The refresh command fails with a sync error object, unlike connect and disconnect, which fail
// with a plain message.
[[noreturn]] void fail_sync(std::string message) {
  throw CommandFailure{Json::parse(zotero::sync_error_json(zotero::SyncError::other(std::move(message))).dump())};
}

}  // namespace

void register_zotero_account_commands(CommandTable& table, zotero::ZoteroApiSettings settings) {
  // The handlers outlive this call, so they share ownership of one constant copy of the settings.
  auto shared = std::make_shared<const zotero::ZoteroApiSettings>(std::move(settings));

  table.set_handler("zotero_connect", [shared](CommandContext& context) {
    auto key = zotero::checked_api_key(context.arg<std::string>("key"));
    if (!key) fail(std::string(zotero::kBadKeyMessage));
    auto client = zotero::new_web_client(*key, *shared);
    auto account = zotero::fetch_account(client);
    if (!account) fail(account.error());
    auto entry = zotero::zotero_key_entry();
    if (!entry) fail("Vask couldn't open the system keychain: " + entry.error().text);
    // The key is saved before the file is written. If the file then fails, the key is still in the
    // keyring and a refresh can write the file from it.
    if (auto stored = entry->set_secret(*key); !stored)
      fail("Vask couldn't save the key in the system keychain: " + stored.error().text);
    if (auto written = zotero::write_account_file(context.app().data_dir(), *account); !written) fail(written.error());
    return account_answer(*account);
  });

  table.set_handler("zotero_refresh_account", [shared](CommandContext& context) {
    try {
      auto key = zotero::read_api_key();
      if (!key) fail_sync(key.error());
      // Two layers: the outer result tells a keyring failure, the inner optional tells that no key
      // is stored. Without a key nothing is fetched and the file isn't touched.
      if (!*key) return account_answer(std::nullopt);
      auto client = zotero::new_web_client(**key, *shared);
      auto account = zotero::fetch_account(client);
      if (!account) fail_sync(account.error());
      if (auto written = zotero::write_account_file(context.app().data_dir(), *account); !written)
        fail_sync(written.error());
      return account_answer(*account);
    } catch (const std::exception& fault) {
      fail_sync(std::string("the account refresh stopped: ") + fault.what());
    }
  });

  table.set_handler("zotero_disconnect", [](CommandContext& context) {
    auto entry = zotero::zotero_key_entry();
    if (!entry) fail("Vask couldn't open the system keychain: " + entry.error().text);
    // A key that is already gone counts as removed, as does a missing file below, so disconnecting
    // twice succeeds.
    if (auto removed = entry->delete_credential(); !removed && !removed.error().no_entry)
      fail("Vask couldn't remove the key from the system keychain: " + removed.error().text);
    auto path = zotero::account_file_path(context.app().data_dir());
    if (!path) fail(path.error());
    std::error_code error;
    std::filesystem::remove(*path, error);
    if (error && error != std::errc::no_such_file_or_directory) fail(os_error_text(error.value()));
    return Answer::json(nullptr);
  });

  // Answers from the file alone, without the network or the keyring, so it shows the state of the
  // last successful connect or refresh.
  table.set_handler("zotero_account", [](CommandContext& context) {
    return account_answer(zotero::read_account_file(context.app().data_dir()));
  });
}

}  // namespace vask::app
