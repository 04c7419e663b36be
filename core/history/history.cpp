#include "core/history/history.hpp"

#include "core/base/atomic_file.hpp"
#include "core/base/file_io.hpp"
#include "core/workspace/folder_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/base/os_error.hpp"
#include "core/json/compact.hpp"
#include "core/base/utf8.hpp"

namespace vask {
namespace {

constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::uint64_t kHourMs = 3'600'000;
constexpr std::uint64_t kWeekMs = 7 * kDayMs;
constexpr std::uint64_t kKeepMs = 90 * kDayMs;
constexpr std::string_view kIndexName = "index.json";
constexpr std::string_view kDamagedPrefix = "index.json.damaged-";

// Calls `visit` with the name of each of the folder's entries; nothing when it can't be read.
template <class Visit>
void for_each_name(const std::filesystem::path& folder, Visit visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    visit(name);
  }
  ::closedir(dir);
}

std::string hex(std::uint64_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llx", width, static_cast<unsigned long long>(value));
  return buffer;
}

// Finds the object holding exactly `contents`, writing it under the first free candidate name.
HistoryResult<std::string> find_or_write_object(const std::filesystem::path& objects,
                                               std::string_view contents) {
  const std::string base = object_base_name(contents);
  for (std::uint64_t n = 0;; ++n) {
    std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
    const auto path = objects / candidate;
    auto existing = read_file_bytes(path);
    if (!existing) {
      if (existing.error() != ENOENT) return HistoryError::io(path, existing.error());
      // Flushed before any index can name it: a crash must never leave an index pointing at
      // an object that didn't reach the disk.
      auto written = write_history_file(path, contents, /*flush=*/true);
      if (!written) return written.error();
      return candidate;
    }
    if (*existing == contents) return candidate;
  }
}

void thin(std::vector<Snapshot>& entries, std::uint64_t now) {
  std::set<std::tuple<std::string_view, bool, std::uint64_t>> slots;  // file, hourly, bucket
  std::vector<bool> keep(entries.size(), false);
  bool all_kept = true;
  for (std::size_t i = entries.size(); i-- > 0;) {
    const Snapshot& entry = entries[i];
    const std::uint64_t age = entry.time > now ? 0 : now - entry.time;
    if (age >= kKeepMs) {
      all_kept = false;
      continue;
    }
    if (age < kDayMs) {
      keep[i] = true;
      continue;
    }
    const bool hourly = age < kWeekMs;
    const std::uint64_t bucket = entry.time / (hourly ? kHourMs : kDayMs);
    keep[i] = slots.emplace(entry.file, hourly, bucket).second;
    all_kept = all_kept && keep[i];
  }
  if (all_kept) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (keep[i]) {
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    }
  entries.resize(kept);
}

void cap(std::vector<Snapshot>& entries, std::uint64_t limit) {
  struct Usage {
    std::uint64_t size = 0;
    std::size_t references = 0;
  };
  std::unordered_map<std::string_view, Usage> objects;
  objects.reserve(entries.size());
  std::uint64_t total = 0;
  for (const Snapshot& entry : entries) {
    if (!entry.object) continue;
    auto [it, added] = objects.try_emplace(*entry.object, Usage{entry.size, 0});
    if (added) total += entry.size;
    ++it->second.references;
  }
  if (total <= limit || entries.empty()) return;
  std::size_t removed = 0;
  while (removed + 1 < entries.size()) {
    const Snapshot& entry = entries[removed];
    if (entry.object) {
      Usage& usage = objects[*entry.object];
      if (--usage.references == 0) total -= usage.size;
    }
    ++removed;
    if (total <= limit) break;
  }
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(removed));
}

// Deletes every object that no entry names. Objects named by an index set aside as damaged are
// spared: such a file may still be repaired by hand, and its versions must stay readable.
void collect(const HistoryLocation& location, const Index& index) {
  const auto objects = location.folder / "objects";
  std::unordered_set<std::string_view> named;
  named.reserve(index.entries.size());
  for (const Snapshot& entry : index.entries)
    if (entry.object) named.insert(*entry.object);
  // Listing objects/ anew would cost more than the rest of the collection.
  static FolderNames listed;
  std::vector<std::string> unnamed;
  listed.for_each(objects, [&](std::string_view name) {
    if (!named.contains(name)) unnamed.emplace_back(name);
  });
  if (unnamed.empty()) return;

  std::vector<std::string> damaged;
  for_each_name(location.folder, [&](std::string_view name) {
    if (!name.starts_with(kDamagedPrefix)) return;
    auto text = read_file_bytes(location.folder / name);
    if (text) damaged.push_back(std::move(*text));
  });
  for (const auto& name : unnamed) {
    const std::string quoted = "\"" + name + "\"";
    const bool spared = std::any_of(damaged.begin(), damaged.end(), [&](const std::string& text) {
      return text.find(quoted) != std::string::npos;
    });
    if (!spared) ::unlink((objects / name).c_str());
  }
}

}  // namespace

std::string_view snapshot_reason_name(SnapshotReason reason) {
  switch (reason) {
    case SnapshotReason::save: return "save";
    case SnapshotReason::restore: return "restore";
    case SnapshotReason::external: return "external";
  }
  return "save";
}

HistoryError HistoryError::io(std::filesystem::path path, int error_number) {
  return {Kind::io, std::move(path), os_error_text(error_number)};
}

std::string HistoryError::message() const {
  switch (kind) {
    case Kind::missing: return "This version is no longer in the history.";
    case Kind::io: return "Vask couldn't access the history in " + path.string() + ": " + detail;
    case Kind::damaged: return "The history index " + path.string() + " is damaged: " + detail;
    case Kind::too_large:
      return "This version is too large for the local history: it has " + std::to_string(size) +
             " bytes and the history keeps at most " + std::to_string(limit) + " bytes.";
  }
  return detail;
}

std::uint64_t history_hash(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  hash ^= 0xFF;
  hash *= 0x100000001b3ULL;
  return hash;
}

std::string object_base_name(std::string_view text) {
  return hex(history_hash(text), 16) + "-" + hex(text.size(), 0);
}

SnapshotReason Decode<SnapshotReason>::from(const Json& value) {
  return static_cast<SnapshotReason>(decode_variant(value, {"save", "restore", "external"}));
}

Snapshot Decode<Snapshot>::from(const Json& value) {
  RecordReader reader(value, "Snapshot");
  Snapshot out;
  reader.required("id", out.id);
  reader.required("file", out.file);
  reader.required("time", out.time);
  reader.required("size", out.size);
  reader.required("reason", out.reason);
  reader.optional("object", out.object);
  return out;
}

Index Decode<Index>::from(const Json& value) {
  RecordReader reader(value, "Index");
  Index out;
  reader.required("project", out.project);
  reader.required("next", out.next);
  reader.required("entries", out.entries);
  return out;
}

namespace {

// A JSON string; invalid UTF-8 becomes U+FFFD.
void append_valid_json_string(std::string& out, std::string_view text) {
  const std::string valid = is_valid_utf8(text) ? std::string() : to_utf8_lossy(text);
  append_json_string(out, valid.empty() ? text : std::string_view(valid));
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

Json snapshot_json(const Snapshot& snapshot) {
  Json out;
  out["id"] = snapshot.id;
  out["file"] = snapshot.file;
  out["time"] = snapshot.time;
  out["size"] = snapshot.size;
  out["reason"] = snapshot_reason_name(snapshot.reason);
  if (snapshot.object) out["object"] = *snapshot.object;
  return out;
}

// Written by hand rather than through a JSON tree: the index is rewritten by every store, and
// the tree costs more than the rest of a store.
std::string index_json(const Index& index) {
  std::string out;
  out.reserve(64 + index.project.size() + index.entries.size() * 128);
  out += "{\"project\":";
  append_valid_json_string(out, index.project);
  out += ",\"next\":";
  append_number(out, index.next);
  out += ",\"entries\":[";
  bool first = true;
  for (const Snapshot& entry : index.entries) {
    out += first ? "{\"id\":" : ",{\"id\":";
    first = false;
    append_valid_json_string(out, entry.id);
    out += ",\"file\":";
    append_valid_json_string(out, entry.file);
    out += ",\"time\":";
    append_number(out, entry.time);
    out += ",\"size\":";
    append_number(out, entry.size);
    out += ",\"reason\":\"";
    out += snapshot_reason_name(entry.reason);
    out += '"';
    if (entry.object) {
      out += ",\"object\":";
      append_valid_json_string(out, *entry.object);
    }
    out += '}';
  }
  out += "]}";
  return out;
}

namespace {

// Reads an index of the usual shape straight into an Index, without building a JSON tree; the
// index is read by every store, and the tree costs more than the rest of the store. Anything
// unusual (unknown or repeated keys, other types) gives nullopt and the full decoder decides,
// so this reader is never more lenient than it and never words a failure itself.
enum class IndexKey : unsigned { none, project, next, entries, id, file, time, size, reason, object };
constexpr unsigned key_bit(IndexKey key) { return 1u << static_cast<unsigned>(key); }

class IndexReader : public nlohmann::json_sax<Json> {
  using Key = IndexKey;

 public:
  std::optional<Index> read(std::string_view text) {
    if (!Json::sax_parse(text.begin(), text.end(), this) || !finished_) return std::nullopt;
    return std::move(index_);
  }

  bool null() override { return depth_ == 3 && key_ == Key::object; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && key_ == Key::next) return index_.next = value, true;
    if (depth_ == 3 && key_ == Key::time) return entry_.time = value, true;
    if (depth_ == 3 && key_ == Key::size) return entry_.size = value, true;
    return false;
  }
  bool string(string_t& value) override {
    if (depth_ == 1) return key_ == Key::project ? (index_.project = std::move(value), true) : false;
    if (depth_ != 3) return false;
    switch (key_) {
      case Key::id: entry_.id = std::move(value); return true;
      case Key::file: entry_.file = std::move(value); return true;
      case Key::object: entry_.object = std::move(value); return true;
      case Key::reason:
        if (value == "save") entry_.reason = SnapshotReason::save;
        else if (value == "restore") entry_.reason = SnapshotReason::restore;
        else if (value == "external") entry_.reason = SnapshotReason::external;
        else return false;
        return true;
      default: return false;
    }
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (depth_ != 2) return false;
    depth_ = 3;
    top_seen_ = seen_;
    seen_ = 0;
    entry_ = Snapshot{};
    return true;
  }
  bool end_object() override {
    if (depth_ == 3) {
      constexpr unsigned required = key_bit(Key::id) | key_bit(Key::file) | key_bit(Key::time) | key_bit(Key::size) | key_bit(Key::reason);
      if ((seen_ & required) != required) return false;
      index_.entries.push_back(std::move(entry_));
      depth_ = 2;
      seen_ = top_seen_;
      return true;
    }
    constexpr unsigned required = key_bit(Key::project) | key_bit(Key::next) | key_bit(Key::entries);
    if (depth_ != 1 || (seen_ & required) != required) return false;
    depth_ = 0;
    finished_ = true;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ != 1 || key_ != Key::entries) return false;
    depth_ = 2;
    return true;
  }
  bool end_array() override {
    if (depth_ != 2) return false;
    depth_ = 1;
    return true;
  }
  bool key(string_t& name) override {
    static constexpr std::pair<std::string_view, Key> kTop[] = {
        {"project", Key::project}, {"next", Key::next}, {"entries", Key::entries}};
    static constexpr std::pair<std::string_view, Key> kEntry[] = {
        {"id", Key::id}, {"file", Key::file}, {"time", Key::time}, {"size", Key::size},
        {"reason", Key::reason}, {"object", Key::object}};
    key_ = Key::none;
    using Names = std::span<const std::pair<std::string_view, Key>>;
    for (const auto& [text, key] : depth_ == 1 ? Names(kTop) : Names(kEntry))
      if (name == text) key_ = key;
    if (key_ == Key::none || (seen_ & key_bit(key_)) != 0) return false;
    seen_ |= key_bit(key_);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  Index index_;
  Snapshot entry_;
  unsigned depth_ = 0;  // 1: the index, 2: its entries array, 3: one entry
  bool finished_ = false;
  Key key_ = Key::none;
  unsigned seen_ = 0;      // keys of the object being read
  unsigned top_seen_ = 0;  // the index's keys while an entry is read
};

}  // namespace

namespace {

// The parsed index of the folders used last, with the exact text it was read from or written
// as: the index is read back by every store, and parsing it costs more than the rest of the
// store. An entry is used only when the file still holds exactly that text, so a change by
// another writer (even one of the same size and time stamp, in place) is always seen.
class IndexCache {
 public:
  // The cached index of `folder` when `text` is what it was read from; the entry is taken out.
  std::optional<Index> take(const std::filesystem::path& folder, std::string_view text) {
    std::lock_guard lock(mutex_);
    auto slot = find(folder);
    if (slot == slots_.end()) return std::nullopt;
    std::optional<Index> index;
    if (slot->text == text) index = std::move(slot->index);
    slots_.erase(slot);
    return index;
  }

  // A copy of the cached index of `folder` when `text` is what it was read from.
  std::optional<Index> copy(const std::filesystem::path& folder, std::string_view text) {
    std::lock_guard lock(mutex_);
    auto slot = find(folder);
    if (slot == slots_.end() || slot->text != text) return std::nullopt;
    return slot->index;
  }

  void put(const std::filesystem::path& folder, std::string text, Index index) {
    std::lock_guard lock(mutex_);
    if (auto slot = find(folder); slot != slots_.end()) slots_.erase(slot);
    if (slots_.size() == kSlots) slots_.erase(slots_.begin());
    slots_.push_back(Slot{folder, std::move(text), std::move(index)});
  }

  void forget(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    if (auto slot = find(folder); slot != slots_.end()) slots_.erase(slot);
  }

 private:
  // A few projects open at once; more only cost a parse.
  static constexpr std::size_t kSlots = 4;
  struct Slot {
    std::filesystem::path folder;
    std::string text;
    Index index;
  };
  std::vector<Slot>::iterator find(const std::filesystem::path& folder) {
    return std::find_if(slots_.begin(), slots_.end(), [&](const Slot& slot) { return slot.folder == folder; });
  }

  // Guards only the slots: callers already hold the history lock around every operation.
  std::mutex mutex_;
  std::vector<Slot> slots_;  // least recently stored first
};

IndexCache& index_cache() {
  static IndexCache cache;
  return cache;
}

HistoryResult<Index> parse_index(const std::filesystem::path& path, std::string_view text) {
  if (auto quick = IndexReader().read(text)) return std::move(*quick);
  auto index = decode_document<Index>(text);
  if (!index) return HistoryError::damaged(path, index.error().message);
  return std::move(*index);
}

// The index file's text and the index, the latter taken from the cache when it's current.
struct LoadedIndex {
  std::string text;
  Index index;
};

HistoryResult<LoadedIndex> load_index(const std::filesystem::path& folder) {
  const auto path = folder / kIndexName;
  auto text = read_file_bytes(path);
  if (!text) {
    index_cache().forget(folder);
    if (text.error() == ENOENT) return LoadedIndex{};
    return HistoryError::io(path, text.error());
  }
  if (auto cached = index_cache().take(folder, *text)) return LoadedIndex{std::move(*text), std::move(*cached)};
  auto index = parse_index(path, *text);
  if (!index) return index.error();
  return LoadedIndex{std::move(*text), std::move(*index)};
}

}  // namespace

HistoryResult<Index> history_index(const std::filesystem::path& folder) {
  const auto path = folder / kIndexName;
  auto text = read_file_bytes(path);
  if (!text) {
    index_cache().forget(folder);
    if (text.error() == ENOENT) return Index{};
    return HistoryError::io(path, text.error());
  }
  if (auto cached = index_cache().copy(folder, *text)) return std::move(*cached);
  auto index = parse_index(path, *text);
  if (!index) {
    index_cache().forget(folder);
    return index.error();
  }
  index_cache().put(folder, std::move(*text), *index);
  return std::move(*index);
}

HistoryResult<std::string> read_snapshot_text(const std::filesystem::path& folder,
                                              const Snapshot& snapshot) {
  if (!snapshot.object) return HistoryError::missing();
  const auto path = folder / "objects" / *snapshot.object;
  auto text = read_file_bytes(path);
  if (!text) {
    if (text.error() == ENOENT) return HistoryError::missing();
    return HistoryError::io(path, text.error());
  }
  if (!is_valid_utf8(*text)) {
    HistoryError error;
    error.kind = HistoryError::Kind::io;
    error.path = path;
    error.detail = "stream did not contain valid UTF-8";
    return error;
  }
  return std::move(*text);
}

HistoryResult<Unit> write_history_file(const std::filesystem::path& target, std::string_view bytes,
                                       bool flush) {
  if (auto written = replace_file_bytes(target, bytes, {.ending = ".writing", .sync = flush}); !written)
    return HistoryError::io(target, written.error());
  return Unit{};
}

HistoryResult<Snapshot> store_snapshot(const HistoryLocation& location, std::string_view file,
                                       std::string_view contents, SnapshotReason reason,
                                       std::uint64_t now) {
  if (contents.size() > location.limit) {
    HistoryError error;
    error.kind = HistoryError::Kind::too_large;
    error.size = contents.size();
    error.limit = location.limit;
    return error;
  }

  auto loaded = load_index(location.folder);
  LoadedIndex current;
  if (loaded) {
    current = std::move(*loaded);
  } else if (loaded.error().kind == HistoryError::Kind::damaged) {
    const auto path = location.folder / kIndexName;
    const auto aside = location.folder / (std::string(kDamagedPrefix) + std::to_string(now));
    if (::rename(path.c_str(), aside.c_str()) != 0) return HistoryError::io(path, errno);
  } else {
    return loaded.error();
  }
  Index& index = current.index;

  const auto objects = location.folder / "objects";
  std::error_code error;
  std::filesystem::create_directories(objects, error);
  // Every early return below leaves index.json as it was, so the index read stays cached.
  auto keep_cached = [&] {
    if (!current.text.empty()) index_cache().put(location.folder, std::move(current.text), std::move(index));
  };
  if (error) {
    keep_cached();
    return HistoryError::io(objects, error.value());
  }

  auto object = find_or_write_object(objects, contents);
  if (!object) {
    keep_cached();
    return object.error();
  }

  for (auto it = index.entries.rbegin(); it != index.entries.rend(); ++it) {
    if (it->file != file) continue;
    if (it->object && *it->object == *object) {
      Snapshot existing = *it;
      keep_cached();
      return existing;
    }
    break;
  }

  // The index keeps the text as the file will hold it, so that the cached index reads as the
  // written one would.
  const auto as_written = [](std::string text) {
    return is_valid_utf8(text) ? std::move(text) : to_utf8_lossy(text);
  };
  index.project = as_written(location.project.string());
  ++index.next;
  Snapshot entry{std::to_string(index.next), std::string(file), now, contents.size(), reason,
                 std::move(*object)};
  Snapshot indexed = entry;
  indexed.file = as_written(std::move(indexed.file));
  const auto by_time = [](const Snapshot& a, const Snapshot& b) { return a.time < b.time; };
  if (std::is_sorted(index.entries.begin(), index.entries.end(), by_time)) {
    // Where a stable sort of the list with the new entry at its end would put it.
    const auto at = std::upper_bound(index.entries.begin(), index.entries.end(), indexed, by_time);
    index.entries.insert(at, std::move(indexed));
  } else {
    index.entries.push_back(std::move(indexed));
    std::stable_sort(index.entries.begin(), index.entries.end(), by_time);
  }

  thin(index.entries, now);
  cap(index.entries, location.limit);

  std::string text = index_json(index);
  auto written = write_history_file(location.folder / kIndexName, text);
  if (!written) return written.error();
  collect(location, index);
  index_cache().put(location.folder, std::move(text), std::move(index));
  return entry;
}

}  // namespace vask
