/*
 * Reads and writes one Zotero library over the web API, turning typed calls into requests and JSON
 * answers back into items, collections and outcomes. Every call goes through the one held client
 * and puts the library's path prefix in front of its API paths. Item writes report a result per
 * item, so a version conflict comes back as an outcome while a transport failure ends the call as
 * a RemoteError. File transfers take two hops: the API is asked first, then the bytes move to or
 * from the address it names, with the API's own headers left off that second request.
 */
#include "apps/desktop/native/zotero_sync/web_library.hpp"

#include <glib.h>

#include <algorithm>

#include "core/json/decode.hpp"

namespace vask::zotero {
namespace {

// Serves both fetch_items and write_items; 50 is the most objects the Zotero API takes in one
// write, so raising it would make whole batches fail.
constexpr std::size_t kBatch = 50;
const std::pair<std::string, std::string> kJsonContent{"Content-Type", "application/json"};

// Gives single-line JSON with non-ASCII text kept as UTF-8. The replace handler swaps invalid
// UTF-8 for U+FFFD; with the default handler, dump would throw on one bad byte in a title.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// nlohmann::json keeps signed and unsigned integers apart, so a version built from a C++ int is
// checked for its sign: 7 passes in either form, while -1 and 7.0 don't.
bool is_unsigned_integer(const nlohmann::json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Finds what happened to one item of a batch. The answer's maps are keyed by the item's position
// within its batch, as a decimal string, so `position` must restart at 0 for each request. `sent`
// is the object that was posted.
WriteOutcome outcome_at(const nlohmann::json& answer, std::size_t position, const nlohmann::json& sent,
                        std::uint64_t default_version) {
  const std::string index = std::to_string(position);
  const nlohmann::json* successful = json_member(answer, "successful");
  if (const nlohmann::json* saved = successful ? json_member(*successful, index) : nullptr) {
    if (auto item = read_remote_item(*saved)) return WriteOutcome::saved(std::move(*item));
    return WriteOutcome::failed("Zotero accepted the item but didn't return it.");
  }
  const nlohmann::json* unchanged = json_member(answer, "unchanged");
  // An unchanged entry is just the item's key, so the result is pieced together from what was
  // sent. The sent version wins; `default_version` fills in when the item carried none or an
  // unusable one.
  if (const nlohmann::json* key = unchanged ? json_member(*unchanged, index) : nullptr; key && key->is_string()) {
    const nlohmann::json* version = json_member(sent, "version");
    return WriteOutcome::saved(
        {key->get<std::string>(), version && is_unsigned_integer(*version) ? version->get<std::uint64_t>() : default_version,
         sent});
  }
  const nlohmann::json* failed = json_member(answer, "failed");
  if (const nlohmann::json* failure = failed ? json_member(*failed, index) : nullptr) {
    const nlohmann::json* code = json_member(*failure, "code");
    // Code 412 on a single entry means the item changed on the server since the sent version. It
    // becomes a conflict, not a failure, so the caller can tell the two apart.
    if (code && code->is_number_integer() && code->get<std::int64_t>() == 412) return WriteOutcome::conflict();
    if (const nlohmann::json* message = json_member(*failure, "message"); message && message->is_string())
      return WriteOutcome::failed(message->get<std::string>());
    return WriteOutcome::failed("Zotero didn't save the item.");
  }
  return WriteOutcome::failed("Zotero didn't report what happened to the item.");
}

// Rejects empty text, blanks, control characters such as CR and LF, and bytes above 0x7E. The
// range test holds whether char is signed or not: a byte like 0xC3 is either negative or too
// large.
bool is_visible_ascii(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

std::string library_prefix(const LibraryRef& library) {
  return (library.type == LibraryRef::Type::User ? "/users/" : "/groups/") + std::to_string(library.id);
}

// Accepts both the API's envelope, with the fields under "data", and a flat object. Key and
// version are taken from the outer level first and from "data" as a fallback. Without a string
// key, a string name and a non-negative integer version the result is empty.
std::optional<RemoteCollection> read_remote_collection(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const nlohmann::json* data = json_member(value, "data");
  const nlohmann::json& fields = data ? *data : value;
  const nlohmann::json* key = json_member(value, "key");
  if (!key && data) key = json_member(*data, "key");
  const nlohmann::json* version = json_member(value, "version");
  if (!version && data) version = json_member(*data, "version");
  const nlohmann::json* name = json_member(fields, "name");
  if (!key || !key->is_string() || !version || !is_unsigned_integer(*version) || !name || !name->is_string())
    return std::nullopt;
  RemoteCollection collection;
  collection.key = key->get<std::string>();
  collection.name = name->get<std::string>();
  collection.version = version->get<std::uint64_t>();
  // A top-level collection has false here instead of a key, so anything but a string leaves
  // `parent` unset.
  if (const nlohmann::json* parent = json_member(fields, "parentCollection"); parent && parent->is_string())
    collection.parent = parent->get<std::string>();
  return collection;
}

std::string md5_hex(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_MD5);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  // The returned string belongs to the checksum, so it has to be copied before g_checksum_free.
  // Reading it also closes the checksum to further updates.
  std::string out = g_checksum_get_string(checksum);
  g_checksum_free(checksum);
  return out;
}

ZoteroWebLibrary::ZoteroWebLibrary(ZoteroWebClient client, const LibraryRef& library)
    : client_(std::move(client)), prefix_(library_prefix(library)) {}

// Entries that can't be read are skipped, unlike in fetch_items, where one of them fails the call.
RemoteResult<ChangedItems> ZoteroWebLibrary::list_changed_items(std::uint64_t since) {
  ChangedItems changed;
  // Each item is taken out of its page while the next page is on its way.
  auto version = get_all_pages(client_, prefix_, "/items?since=" + std::to_string(since) + "&format=json&includeTrashed=1",
                               [&](nlohmann::json&& value) {
                                 if (auto item = read_remote_item(std::move(value))) changed.items.push_back(std::move(*item));
                               });
  if (!version) return version.error();
  // If no page carried a version, the caller gets its own `since` back, so its next sync starts
  // from the same point.
  changed.version = version->value_or(since);
  return changed;
}

RemoteResult<std::vector<std::string>> ZoteroWebLibrary::list_deleted_items(std::uint64_t since) {
  auto answer = get_json(client_, prefix_ + "/deleted?since=" + std::to_string(since));
  if (!answer) return answer.error();
  std::vector<std::string> keys;
  // An answer without an "items" array counts as nothing deleted, and entries that aren't strings
  // are passed over.
  if (const nlohmann::json* items = json_member(answer->value, "items"); items && items->is_array())
    for (const auto& key : *items)
      if (key.is_string()) keys.push_back(key.get<std::string>());
  return keys;
}

// Asks for the keys in batches: 120 keys make requests of 50, 50 and 20, and no keys make no
// request. Keys the server leaves out are simply absent, so match the result by key, not by
// position.
RemoteResult<std::vector<RemoteItem>> ZoteroWebLibrary::fetch_items(const std::vector<std::string>& keys) {
  std::vector<RemoteItem> items;
  for (std::size_t at = 0; at < keys.size(); at += kBatch) {
    std::string joined;
    for (std::size_t i = at; i < std::min(keys.size(), at + kBatch); ++i) {
      if (i > at) joined += ',';
      joined += keys[i];
    }
    // The explicit limit equals the batch size, so a full batch isn't cut short by a smaller
    // default page.
    auto answer = get_json(client_, prefix_ + "/items?itemKey=" + joined + "&format=json&includeTrashed=1&limit=" +
                                         std::to_string(kBatch));
    if (!answer) return answer.error();
    if (!answer->value.is_array()) return RemoteError::unexpected("expected a list of items");
    for (auto& value : answer->value) {
      auto item = read_remote_item(std::move(value));
      if (!item) return RemoteError::unexpected("an item had no key or version");
      items.push_back(std::move(*item));
    }
  }
  return items;
}

RemoteResult<std::vector<RemoteCollection>> ZoteroWebLibrary::list_collections() {
  auto listing = get_all_pages(client_, prefix_, "/collections?format=json");
  if (!listing) return listing.error();
  std::vector<RemoteCollection> collections;
  for (const auto& value : listing->values)
    if (auto collection = read_remote_collection(value)) collections.push_back(std::move(*collection));
  return collections;
}

RemoteResult<RemoteCollection> ZoteroWebLibrary::create_collection(const std::string& name,
                                                                   const std::optional<std::string>& parent) {
  // The API writes "no parent" as false. Both arms are wrapped in json because the conditional
  // operator needs one common type.
  nlohmann::json object = {{"name", name}, {"parentCollection", parent ? nlohmann::json(*parent) : nlohmann::json(false)}};
  auto answer = send_api_request(client_, "POST", prefix_ + "/collections", {kJsonContent},
                                 compact(nlohmann::json::array({object})));
  if (!answer) return answer.error();
  if (answer->status != 200) return RemoteError::unexpected(status_error_text(*answer));
  auto value = parse_json_answer(answer->body);
  if (!value) return value.error();
  const nlohmann::json* successful = json_member(*value, "successful");
  // The collection was posted as a one-element array, so its result sits at index "0". A saved
  // entry that can't be read falls through to the error messages below.
  if (const nlohmann::json* made = successful ? json_member(*successful, "0") : nullptr)
    if (auto collection = read_remote_collection(*made)) return std::move(*collection);
  const nlohmann::json* failed = json_member(*value, "failed");
  const nlohmann::json* failure = failed ? json_member(*failed, "0") : nullptr;
  if (const nlohmann::json* message = failure ? json_member(*failure, "message") : nullptr; message && message->is_string())
    return RemoteError::unexpected(message->get<std::string>());
  return RemoteError::unexpected("Zotero didn't create the collection.");
}

// On success there is exactly one outcome per item, in the order of `items`. An error in any batch
// ends the call and returns that error instead of the outcomes gathered so far.
RemoteResult<std::vector<WriteOutcome>> ZoteroWebLibrary::write_items(const std::vector<nlohmann::json>& items) {
  std::vector<WriteOutcome> outcomes;
  outcomes.reserve(items.size());
  for (std::size_t at = 0; at < items.size(); at += kBatch) {
    const std::size_t end = std::min(items.size(), at + kBatch);
    nlohmann::json group = nlohmann::json::array();
    for (std::size_t i = at; i < end; ++i) group.push_back(items[i]);
    auto answer = send_api_request(client_, "POST", prefix_ + "/items", {kJsonContent}, compact(group));
    if (!answer) return answer.error();
    // The whole request was refused, so each of its items is marked as a conflict to keep outcomes
    // lined up with items; later batches are still sent.
    if (answer->status == 412) {
      outcomes.insert(outcomes.end(), end - at, WriteOutcome::conflict());
      continue;
    }
    if (answer->status == 413) return RemoteError::unexpected("the batch of items was too large");
    if (answer->status != 200) return RemoteError::unexpected(status_error_text(*answer));
    auto value = parse_json_answer(answer->body);
    if (!value) return value.error();
    const std::uint64_t default_version = header_number(*answer, "Last-Modified-Version").value_or(0);
    // `i - at` turns the overall index into the batch position: item 53 is in the batch starting
    // at 50, so its result is under "3".
    for (std::size_t i = at; i < end; ++i) outcomes.push_back(outcome_at(*value, i - at, items[i], default_version));
  }
  return outcomes;
}

RemoteResult<WriteOutcome> ZoteroWebLibrary::trash_item(const std::string& key, std::uint64_t version) {
  auto answer = send_api_request(client_, "PATCH", prefix_ + "/items/" + key,
                                 {kJsonContent, {"If-Unmodified-Since-Version", std::to_string(version)}},
                                 std::string(R"({"deleted":1})"));
  if (!answer) return answer.error();
  // A 404 counts as done, since the item is already gone. The returned data holds just the key and
  // the deleted flag, not the full item, and the version falls back to the one passed in when the
  // header is missing.
  if (answer->status == 200 || answer->status == 204 || answer->status == 404)
    return WriteOutcome::saved({key, header_number(*answer, "Last-Modified-Version").value_or(version),
                                nlohmann::json{{"key", key}, {"deleted", 1}}});
  if (answer->status == 412) return WriteOutcome::conflict();
  return WriteOutcome::failed(status_error_text(*answer));
}

// Returns the bytes either straight from the API or from the address in its redirect. The same
// size limit covers both requests, and the second one must answer 200.
RemoteResult<std::string> ZoteroWebLibrary::download_file(const std::string& key) {
  const std::uint64_t limit = client_.file_answer_limit();
  auto answer = send_request(client_, "GET", client_.base_address() + prefix_ + "/items/" + key + "/file", {},
                             std::nullopt, limit, true);
  if (!answer) return answer.error();
  switch (answer->status) {
    case 200: return std::move(answer->body);
    case 301:
    case 302:
    case 303:
    case 307:
    case 308: {
      const std::string* location = answer->header("Location");
      if (!location || !is_visible_ascii(*location)) return RemoteError::unexpected("Zotero sent a redirect without an address");
      // The storage host gets neither the key nor the API's headers.
      auto stored = send_request(client_, "GET", *location, {}, std::nullopt, limit, false);
      if (!stored) return stored.error();
      if (stored->status != 200) return RemoteError::unexpected("the file download failed with " + status_error_text(*stored));
      return std::move(stored->body);
    }
    case 404: return RemoteError::unexpected("Zotero has no file for this attachment");
    default: return RemoteError::unexpected(status_error_text(*answer));
  }
}

// Runs in order: ask for authorization, send the bytes to the storage address, then register the
// upload. It ends early with Exists when the server already holds the same content, in which case
// no bytes are sent.
RemoteResult<UploadOutcome> ZoteroWebLibrary::upload_file(const std::string& key, const std::string& filename,
                                                          const std::string& bytes, std::uint64_t mtime) {
  const std::string digest = md5_hex(bytes);
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"md5", digest}, {"filename", filename}, {"filesize", std::to_string(bytes.size())}, {"mtime", std::to_string(mtime)}};
  // Says the attachment is expected to have no file yet. The variable is kept because registration
  // must repeat whichever precondition won the authorization.
  std::pair<std::string, std::string> precondition{"If-None-Match", "*"};
  auto authorization = post_form(client_, prefix_, key, precondition, fields);
  if (!authorization) return authorization.error();

  if (authorization->status == 412) {
    // The attachment already has a file: the same one, or one to replace.
    auto current = get_json(client_, prefix_ + "/items/" + key + "?format=json");
    if (!current) return current.error();
    const nlohmann::json* data = json_member(current->value, "data");
    const nlohmann::json* stored = data && data->is_object() ? json_member(*data, "md5") : nullptr;
    if (!stored || !stored->is_string()) return RemoteError::unexpected(status_error_text(*authorization));
    if (stored->get<std::string>() == digest) return UploadOutcome::Exists;
    // Replaces just the file whose hash was read a moment ago. If that file changes in between,
    // the second request gets another 412, which ends below as an error instead of a retry.
    precondition = {"If-Match", stored->get<std::string>()};
    authorization = post_form(client_, prefix_, key, precondition, fields);
    if (!authorization) return authorization.error();
  }
  if (authorization->status == 413) return UploadOutcome::StorageFull;
  if (authorization->status != 200) return RemoteError::unexpected(status_error_text(*authorization));
  auto value = parse_json_answer(authorization->body);
  if (!value) return value.error();
  if (!value->is_object()) return RemoteError::unexpected("the upload authorization had no url");
  // The flag is accepted as true or as the number 1.
  if (const nlohmann::json* exists = json_member(*value, "exists");
      exists && ((exists->is_boolean() && exists->get<bool>()) || (exists->is_number_integer() && exists->get<std::int64_t>() == 1)))
    return UploadOutcome::Exists;
  std::vector<std::string> parts;
  // The order of names fixes the indexes used below: 0 is the address, 1 the content type, 2 the
  // prefix and 3 the suffix.
  for (const char* name : {"url", "contentType", "prefix", "suffix"}) {
    const nlohmann::json* part = json_member(*value, name);
    if (!part || !part->is_string()) return RemoteError::unexpected(std::string("the upload authorization had no ") + name);
    parts.push_back(part->get<std::string>());
  }
  auto upload_key = read_upload_key(*value);
  if (!upload_key) return upload_key.error();

  std::string body;
  // The storage host expects the file wrapped between prefix and suffix exactly as given.
  // Reserving the sum, say 300 + 1000 + 50 = 1350 bytes, avoids regrowing the buffer for large
  // files.
  body.reserve(parts[2].size() + bytes.size() + parts[3].size());
  body += parts[2];
  body += bytes;
  body += parts[3];
  auto uploaded = send_request(client_, "POST", parts[0], {{"Content-Type", parts[1]}}, std::move(body),
                               kApiAnswerLimit, false);
  if (!uploaded) return uploaded.error();
  if (uploaded->status != 200 && uploaded->status != 201 && uploaded->status != 204)
    return RemoteError::unexpected("the file upload failed with " + status_error_text(*uploaded));

  // Until this succeeds the stored bytes aren't tied to the attachment, so Uploaded is returned
  // only from here.
  auto registered = post_form(client_, prefix_, key, precondition, {{"upload", *upload_key}});
  if (!registered) return registered.error();
  if (registered->status == 200 || registered->status == 204) return UploadOutcome::Uploaded;
  if (registered->status == 413) return UploadOutcome::StorageFull;
  return RemoteError::unexpected(status_error_text(*registered));
}

}  // namespace vask::zotero
