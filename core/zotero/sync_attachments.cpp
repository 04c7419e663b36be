// Attachment cards in the push: how each is stored in Zotero, and uploads of changed files.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "core/base/file_io.hpp"

#include "core/zotero/card_item.hpp"
#include "core/zotero/remote_data.hpp"
#include "core/zotero/sync_round.hpp"

namespace vask::zotero {
namespace {

using json = nlohmann::json;

// A URL made only of white space counts as no address. The unsigned char parameter matters, since
// std::isspace is undefined for negative values.
bool has_web_address(const Card& card) {
  if (!card.url) return false;
  return std::any_of(card.url->begin(), card.url->end(), [](unsigned char c) { return !std::isspace(c); });
}

// Parsing runs with exceptions off: broken JSON gives a discarded value, which isn't an object, so
// the caller gets an empty object it can add members to.
json kept_fields(const Card& card) {
  if (!card.zotero_fields) return json::object();
  auto parsed = json::parse(*card.zotero_fields, nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

// Starts from the fields already kept, so changing the mode passes the others along with it.
void set_link_mode(Card& card, const std::string& mode) {
  json fields = kept_fields(card);
  fields["linkMode"] = mode;
  keep_other_item_fields(card, std::move(fields));
}

std::uint64_t now_seconds(const SyncContext& context) {
  if (context.options.now_seconds) return context.options.now_seconds();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

bool is_attachment_kind(CardKind kind) {
  return kind == CardKind::pdf || kind == CardKind::image || kind == CardKind::file;
}

// Only the text after the last dot counts, in lower case: "Paper.PDF" gives application/pdf, while
// "data.tar.gz" looks up "gz", isn't found and falls back to application/octet-stream.
std::string content_type_for_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::string> types{
      {"md", "text/plain"},       {"txt", "text/plain"},     {"pdf", "application/pdf"},  {"png", "image/png"},
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},    {"gif", "image/gif"},        {"webp", "image/webp"},
      {"svg", "image/svg+xml"},   {"tif", "image/tiff"},     {"tiff", "image/tiff"},      {"heic", "image/heic"},
      {"htm", "text/html"},       {"html", "text/html"},     {"csv", "text/csv"},         {"zip", "application/zip"},
  };
  const auto found = types.find(extension);
  return found == types.end() ? "application/octet-stream" : found->second;
}

// Picks how the card is stored and records the mode on the card in memory; saving it is left to
// the caller. An upload needs the setting on, a file, and a card not already in linked_url mode.
// Every other case becomes a link, and nullopt means there is no address to link to, with the card
// left unchanged.
std::optional<std::string> prepare_attachment(SyncContext& context, Card& card) {
  std::string mode = "linked_url";
  if (card_link_mode(card) != "linked_url" && context.options.upload_files && card.file) mode = "imported_file";
  if (mode == "linked_url" && !has_web_address(card)) {
    // The insert succeeds only for an id not yet in `told`, so the notice isn't repeated for the
    // same card.
    if (context.state.told.insert(card.id).second)
      add_notice(context, card_label(card) +
                              " isn't in Zotero yet because file uploads are off and it has no web address. Turn on "
                              "file uploads in Settings to add it.");
    return std::nullopt;
  }
  set_link_mode(card, mode);
  return mode;
}

// Uploads each imported file whose signature differs from the one in its unit. The result is true
// when at least one card was turned into a web link, which leaves that card without a unit or an
// item binding.
Result<bool, SyncFailure> upload_changed_files(SyncContext& context) {
  bool converted = false;
  for (std::size_t i = 0; i < context.cards.size(); ++i) {
    const Card& card = context.cards[i].card;
    if (!is_attachment_kind(card.kind) || card_link_mode(card) != "imported_file" || !card.file) continue;
    const auto unit = context.state.units.find(card.id);
    if (unit == context.state.units.end()) continue;
    auto path = resolve_attachment_path(context.cards_folder, *card.file);
    if (!path) continue;
    const auto signature = file_signature(*path);
    if (!signature || unit->second.file == signature) continue;
    // After a storage-full answer the card rests for 86400 seconds, one day: refused at 1000000,
    // it is tried again from 1086400 on.
    if (const auto refused = context.state.quota.find(card.id);
        refused != context.state.quota.end() && now_seconds(context) < refused->second + 86400)
      continue;
    auto bytes = read_file_bytes(*path);
    if (!bytes) return sync_error_from_io(path->string() + ": " + std::strerror(bytes.error()));
    auto answer = context.remote.upload_file(unit->second.key, upload_file_name(card), *bytes, signature->second);
    if (!answer) {
      // An unexpected answer concerns this file alone, so it becomes a notice and the loop goes
      // on; the old signature stays and the file is tried again later. Other errors end the whole
      // step.
      if (answer.error().kind != RemoteError::Kind::Unexpected) return SyncFailure::from_remote(answer.error());
      add_notice(context, "Vask couldn't upload the file for " + card_label(card) + ": " + answer.error().detail);
    } else if (*answer != UploadOutcome::StorageFull) {
      // This signature was taken before the bytes were read, so a file edited in between differs
      // again next time and is sent once more.
      unit->second.file = signature;
      unit->second.md5.reset();
      context.state.quota.erase(card.id);
    } else if (has_web_address(card)) {
      // Prefers the version received this round, as the one in the unit may be older.
      const auto seen = context.items.find(unit->second.key);
      const std::uint64_t version = seen != context.items.end() ? seen->second.version : unit->second.version;
      auto trashed = context.remote.trash_item(unit->second.key, version);
      if (!trashed) return SyncFailure::from_remote(trashed.error());
      // The item is already in the trash here, so a failed request leaves the card and its unit
      // untouched. The edits go to a copy because save_card_if_changed compares against the loaded
      // card that `card` refers to.
      Card linked = card;
      set_link_mode(linked, "linked_url");
      linked.zotero.reset();
      // Ends the use of `unit`: the iterator is invalid after this.
      context.state.units.erase(unit);
      unlink_card(context, linked.id);
      if (auto saved = save_card_if_changed(context, i, linked); !saved) return saved.error();
      add_notice(context, "Your Zotero storage is full, so " + card_label(linked) +
                              " links to its web address in Zotero instead of keeping a copy of the file.");
      converted = true;
    } else {
      context.state.quota[card.id] = now_seconds(context);
      add_notice(context, "Your Zotero storage is full, so the file for " + card_label(card) +
                              " wasn't uploaded. Free up space in Zotero, or turn off file uploads in Settings.");
    }
    // Saved after each attempted upload, so an error on a later file doesn't lose the signatures
    // and refusals recorded so far.
    if (auto written = write_sync_state(context); !written) return written.error();
  }
  return converted;
}

}  // namespace vask::zotero
