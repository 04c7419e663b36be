/*
 * Links a research space to a Zotero collection, syncs it, reads the link and removes it. Syncing
 * and enabling resolve the space, mark its cards folder busy, and only then read the link, the key
 * and the remote library. A folder that is already marked gets a busy answer at once, while
 * disabling waits its turn. The marks live in a set shared through the context's states, and a
 * SyncBusyMark kept as a local variable frees the folder on each way out, thrown failures
 * included.
 */
#include "apps/desktop/native/zotero_sync/sync_commands.hpp"

#include <memory>
#include <system_error>

#include "apps/desktop/native/app/state_types.hpp"
#include "apps/desktop/native/research/space.hpp"
#include "apps/desktop/native/workspace/watch.hpp"
#include "apps/desktop/native/zotero_sync/keyring.hpp"
#include "apps/desktop/native/zotero_sync/web_library.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/zotero/sync_round.hpp"

namespace vask::app {
namespace {

using zotero::SyncError;

Answer text_answer(const std::string& text) { return Answer::json_text(std::make_shared<const std::string>(text)); }

[[noreturn]] void fail_sync(const SyncError& error) {
  throw CommandFailure{Json::parse(zotero::sync_error_json(error).dump())};
}

// Being busy is an ordinary answer with its own status, not a failure.
Answer busy_answer() { return text_answer(R"({"status":"busy"})"); }

Answer done_answer(const nlohmann::ordered_json& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = "done";
  out["result"] = result;
  return text_answer(out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// The flag picks the form of the failure: a sync error object for syncing and enabling, a plain
// message for reading the link and disabling.
ResearchSpace resolved_space(const std::string& root, bool sync_error) {
  auto space = resolve_research_space(root);
  if (!space) {
    if (sync_error) fail_sync(SyncError::other(space.error()));
    fail(space.error());
  }
  return *space;
}

std::string api_key_or_fail() {
  auto key = zotero::read_api_key();
  if (!key) fail_sync(SyncError::other(key.error()));
  // A missing key has its own error, apart from a keyring that failed.
  if (!*key) fail_sync(SyncError::no_api_key());
  return **key;
}

// Faults of the work itself come back as a SyncError too.
template <class F>
Answer sync_errors(F&& work) {
  try {
    return work();
  } catch (const std::exception& fault) {
    fail_sync(SyncError::other(std::string("the Zotero command stopped: ") + fault.what()));
  }
}

ZoteroSyncState& sync_state(CommandContext& context) { return context.states().zotero_sync(); }

Answer run_sync(CommandContext& context, const zotero::ZoteroApiSettings& settings,
                const ReferenceServices& references) {
  const auto root = context.arg<std::string>("root");
  const bool upload_files = context.arg<bool>("uploadFiles");
  const auto space = resolved_space(root, true);
  // Marked before the link is read: disabling holds the same mark while it deletes the link, so
  // the link can't vanish between this read and the sync.
  auto mark = mark_sync_busy(sync_state(context), space.cards_folder);
  if (!mark) return busy_answer();
  auto link = zotero::load_link(space.cards_folder);
  if (!link) fail_sync(zotero::to_sync_error(zotero::SyncFailure::not_linked()));
  const std::string key = api_key_or_fail();
  // The client lasts for this one command, and with it any pause the server has asked for.
  zotero::ZoteroWebLibrary library(zotero::new_web_client(key, settings), link->library);
  // A fresh memo for every sync: each address is looked up at most once in it.
  auto lookup = std::make_shared<ReferenceLookup>(references);
  zotero::SyncOptions options;
  // The function holds the memo by shared pointer, so copies of the options use the same memo and
  // keep it alive.
  options.lookup = [lookup](const std::string& url) { return (*lookup)(url); };
  options.upload_files = upload_files;
  options.reference_hosts = {references.doi_host, references.doi_old_host, references.arxiv_host,
                             references.arxiv_export_host};
  auto report = zotero::sync_space(space, library, options, note_written_file_callback(context.states()));
  if (!report) fail_sync(zotero::to_sync_error(report.error()));
  return done_answer(zotero::sync_report_json(*report));
}

// Looks for each collection before creating it, so enabling a space again finds the earlier ones
// and doesn't make duplicates.
Answer run_enable(CommandContext& context, const zotero::ZoteroApiSettings& settings) {
  const auto root = context.arg<std::string>("root");
  const auto wanted = context.arg<zotero::LibraryRef>("library");
  const auto requested_name = context.arg<std::string>("name");
  const auto space = resolved_space(root, true);
  auto mark = mark_sync_busy(sync_state(context), space.cards_folder);
  if (!mark) return busy_answer();
  const std::string key = api_key_or_fail();
  zotero::ZoteroWebLibrary library(zotero::new_web_client(key, settings), wanted);
  const std::string name = sub_collection_name(requested_name, space.is_library, space.cards_folder);
  // Always throws, through fail_sync; the code after each call relies on that when it reads the
  // result.
  auto remote_failure = [](const zotero::RemoteError& error) {
    fail_sync(zotero::to_sync_error(zotero::SyncFailure::from_remote(error)));
  };
  auto collections = library.list_collections();
  if (!collections) remote_failure(collections.error());
  // An existing link to the same library is kept as it is, groups included, if its collection is
  // still on the server. The requested name plays no part then.
  if (auto link = zotero::load_link(space.cards_folder); link && link->library == wanted) {
    for (const auto& collection : *collections)
      if (collection.key == link->collection) return done_answer(nlohmann::ordered_json::parse(serialize_link(*link)));
  }
  std::optional<std::string> top;
  // Only a collection without a parent counts as the top one; the first in listing order wins if
  // there are several.
  for (const auto& collection : *collections)
    if (!collection.parent && collection.name == "Vask") {
      top = collection.key;
      break;
    }
  if (!top) {
    auto made = library.create_collection("Vask", std::nullopt);
    if (!made) remote_failure(made.error());
    top = made->key;
  }
  std::optional<std::string> sub;
  // The top key is set by now, so collections without a parent can't match. After a fresh top
  // collection the earlier listing holds no children of it, and the search finds nothing.
  for (const auto& collection : *collections)
    if (collection.parent == top && collection.name == name) {
      sub = collection.key;
      break;
    }
  if (!sub) {
    auto made = library.create_collection(name, top);
    if (!made) remote_failure(made.error());
    sub = made->key;
  }
  const zotero::Link link{wanted, *sub, {}};
  // Written last, so a remote failure above leaves the local link as it was.
  if (auto written = zotero::write_link(space.cards_folder, link, note_written_file_callback(context.states()));
      !written)
    fail_sync(zotero::to_sync_error(zotero::SyncFailure::save(written.error().message)));
  return done_answer(nlohmann::ordered_json::parse(serialize_link(link)));
}

}  // namespace

SyncBusyMark::~SyncBusyMark() {
  // A mark that was moved from owns nothing. Without this check its destructor would erase the key
  // too, and could free a folder that is still in use.
  if (state_ == nullptr) return;
  {
    std::lock_guard lock(state_->lock);
    state_->busy.erase(key_);
  }
  // Wakes every waiter, because they share one condition variable and may be waiting for different
  // folders.
  state_->released.notify_all();
}

// Works on the text of the path and asks the disk nothing. The path "/a//b/./c/" becomes "/a/b/c";
// the root part already ends in a slash, so no second one is added after it.
std::string busy_key(const std::filesystem::path& folder) {
  std::string key;
  for (const auto& part : folder) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    if (!key.empty() && key.back() != '/') key += '/';
    key += text;
  }
  return key;
}

std::optional<SyncBusyMark> mark_sync_busy(ZoteroSyncStateRecord& state, const std::filesystem::path& folder) {
  std::string key = busy_key(folder);
  std::lock_guard lock(state.lock);
  // The insertion is test and mark in one step under the lock, so two commands can't both find the
  // folder free.
  if (!state.busy.insert(key).second) return std::nullopt;
  return SyncBusyMark(state, std::move(key));
}

SyncBusyMark wait_and_mark(ZoteroSyncStateRecord& state, const std::filesystem::path& folder) {
  std::string key = busy_key(folder);
  std::unique_lock lock(state.lock);
  // Waiting gives the lock up, which lets the other mark's destructor erase its key. On return the
  // lock is held again until the insertion below, so no other command slips in between.
  state.released.wait(lock, [&] { return !state.busy.contains(key); });
  state.busy.insert(key);
  return SyncBusyMark(state, std::move(key));
}

std::string serialize_link(const zotero::Link& link) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["library"] = zotero::serialize_library_ref(link.library);
  out["collection"] = link.collection;
  // Set before the loop so that a link without groups still carries an empty object. run_enable
  // parses this text back into its result.
  out["groups"] = nlohmann::ordered_json::object();
  for (const auto& [id, key] : link.groups) out["groups"][id] = key;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The requested name comes first, then "Library" for the library space, then the last real part of
// the cards path. A blank name with the folder "/data/Notes/" gives "Notes", since the empty part
// after the trailing slash is skipped.
std::string sub_collection_name(const std::string& name, bool library, const std::filesystem::path& cards) {
  std::string chosen;
  if (!trim_whitespace(name).empty()) {
    chosen = name;
  } else if (library) {
    chosen = "Library";
  } else {
    std::filesystem::path last;
    for (const auto& part : cards)
      if (!part.empty() && part != "." && part != "/") last = part;
    chosen = last.empty() ? "Research" : to_utf8_lossy(last.string());
  }
  // Trimmed once more, as the chosen name can have blanks around it or a folder name can be
  // nothing but blanks.
  const std::string_view trimmed = trim_whitespace(chosen);
  return trimmed.empty() ? "Research" : std::string(trimmed);
}

void register_zotero_sync_commands(CommandTable& table, zotero::ZoteroApiSettings settings,
                                   ReferenceServices references) {
  auto api = std::make_shared<const zotero::ZoteroApiSettings>(std::move(settings));
  auto lookups = std::make_shared<const ReferenceServices>(std::move(references));

  table.set_handler("zotero_sync", [api, lookups](CommandContext& context) {
    return sync_errors([&] { return run_sync(context, *api, *lookups); });
  });
  table.set_handler("zotero_enable", [api](CommandContext& context) {
    return sync_errors([&] { return run_enable(context, *api); });
  });
  table.set_handler("zotero_space", [](CommandContext& context) {
    const auto space = resolved_space(context.arg<std::string>("root"), false);
    auto link = zotero::load_link(space.cards_folder);
    // Null stands for no link, and a link that can't be loaded gives the same answer.
    return text_answer(link ? serialize_link(*link) : "null");
  });
  table.set_handler("zotero_disable", [](CommandContext& context) {
    const auto space = resolved_space(context.arg<std::string>("root"), false);
    // Waits for a sync or enabling of the space to finish, and keeps new ones out meanwhile,
    // so a finishing sync can't write the link or its state back.
    auto mark = wait_and_mark(sync_state(context), space.cards_folder);
    // Removes the file in the cards folder and the one in the state folder. A file that is already
    // missing is fine, so disabling twice succeeds.
    for (const auto& file : {space.cards_folder / zotero::kZoteroFileName, space.state_folder / zotero::kZoteroFileName}) {
      std::error_code error;
      std::filesystem::remove(file, error);
      if (error && error != std::errc::no_such_file_or_directory)
        fail("Couldn't turn off Zotero sync: " + os_error_text(error.value()));
    }
    return Answer::json(nullptr);
  });
}

}  // namespace vask::app
