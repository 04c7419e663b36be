/*
 * Stores and serves earlier versions of project files, kept under the app's data folder. Each
 * handler turns the project argument into a HistoryLocation, then takes history_lock and holds it
 * while it reads or writes the store. The location is computed anew from the resolved path each
 * time, so a project must keep yielding the same folder name for its versions to be found again.
 */
#include "apps/desktop/native/history/history.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <glib.h>

#include "core/base/os_error.hpp"

namespace vask::app {
namespace {

constexpr std::size_t kSlugLength = 40;

// "Résumé 2024!" gives "r-sum-2024": a run of other characters becomes one "-", and those at the
// start or end are dropped. At most 40 characters are kept, and a name without ASCII letters or
// digits gives "project". Invalid UTF-8 is repaired first because the GLib calls below need valid
// text.
std::string slug_of(const std::string& name) {
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(name.data(), name.size()), &g_free);
  std::unique_ptr<gchar, decltype(&g_free)> lower(g_utf8_strdown(valid.get(), -1), &g_free);
  std::string slug;
  for (const gchar* c = lower.get(); *c != '\0' && slug.size() < kSlugLength; c = g_utf8_next_char(c)) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x80 && g_ascii_isalnum(byte)) {
      slug += static_cast<char>(byte);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "project" : slug;
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge time.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

// The hash covers the whole path, so /a/Thesis and /b/Thesis share the slug "thesis" but get
// different folders unless their hashes collide. The root "/" has no file name and gets the slug
// "project". The path must be canonical, or a symbolic link would lead to a second history.
std::string history_folder_name(const std::filesystem::path& canonical_project) {
  const std::string last = canonical_project.has_filename() ? canonical_project.filename().string() : "";
  // Sixteen hex digits and the ending zero; %016llx pads, so a hash of 255 gives 00000000000000ff.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(history_hash(canonical_project.native())));
  return slug_of(last) + "-" + hash;
}

Result<HistoryLocation> history_location(const AppHandle& app, std::string_view project) {
  const std::filesystem::path data = app.data_dir();
  // An empty base would make the folder below relative to the working directory.
  if (data.empty()) return Error{"The application data folder is unavailable."};
  const std::string given(project);
  // realpath stops at the first NUL and would resolve a shortened path.
  if (given.find('\0') != std::string::npos)
    return Error{given + ": file name contained an unexpected NUL byte"};
  std::unique_ptr<char, decltype(&std::free)> real(realpath(given.c_str(), nullptr), &std::free);
  if (!real) return Error{os_error_message(given, errno)};
  HistoryLocation location;
  location.project = real.get();
  location.folder = data / "history" / history_folder_name(location.project);
  return location;
}

std::mutex& history_lock() {
  static std::mutex lock;
  return lock;
}

void register_history_commands(CommandTable& table) {
  table.set_handler("history_snapshot", [](CommandContext& context) {
    const auto project = context.arg<std::filesystem::path>("project").string();
    const auto path = context.arg<std::string>("path");
    const auto contents = context.arg<std::string>("contents");
    const auto reason = context.arg<SnapshotReason>("reason");
    auto location = history_location(context.app(), project);
    if (!location) return Answer::message(location.error().message);
    std::lock_guard lock(history_lock());
    // Read under the lock, so that stores that follow each other carry growing times.
    auto stored = store_snapshot(*location, path, contents, reason, now_ms());
    if (!stored) return Answer::message(stored.error().message());
    return Answer::json(snapshot_json(*stored));
  });

  table.set_handler("history_list", [](CommandContext& context) {
    const auto project = context.arg<std::filesystem::path>("project").string();
    const auto path = context.arg<std::string>("path");
    auto location = history_location(context.app(), project);
    if (!location) return Answer::message(location.error().message);
    std::lock_guard lock(history_lock());
    auto index = history_index(location->folder);
    if (!index) return Answer::message(index.error().message());
    std::vector<Snapshot> versions;
    for (auto& entry : index->entries)
      if (entry.file == path) versions.push_back(std::move(entry));
    // Newest first; versions with the same time are ordered by the larger id, so the list doesn't
    // depend on the order in the index.
    std::stable_sort(versions.begin(), versions.end(), [](const Snapshot& a, const Snapshot& b) {
      if (a.time != b.time) return a.time > b.time;
      return a.id > b.id;
    });
    Json list = Json::array();
    for (const auto& version : versions) list.push_back(snapshot_json(version));
    return Answer::json(std::move(list));
  });

  table.set_handler("history_read", [](CommandContext& context) {
    const auto project = context.arg<std::filesystem::path>("project").string();
    const auto id = context.arg<std::string>("id");
    auto location = history_location(context.app(), project);
    if (!location) return Answer::message(location.error().message);
    // Held over both reads, so no other handler here can store between finding the entry and
    // reading its text.
    std::lock_guard lock(history_lock());
    auto index = history_index(location->folder);
    if (!index) return Answer::message(index.error().message());
    // Searches the entries of every file in the project, as the request names only an id.
    auto entry = std::find_if(index->entries.begin(), index->entries.end(),
                              [&](const Snapshot& snapshot) { return snapshot.id == id; });
    if (entry == index->entries.end()) return Answer::message(HistoryError::missing().message());
    auto text = read_snapshot_text(location->folder, *entry);
    if (!text) return Answer::message(text.error().message());
    return Answer::json(Json(std::move(*text)));
  });
}

}  // namespace vask::app
