// The local history store: earlier versions of a project's text files kept outside the project,
// one index of versions and a folder of deduplicated texts per project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/decode.hpp"
#include "core/base/result.hpp"

namespace vask {

// Why a version was stored; recorded, never interpreted.
enum class SnapshotReason { save, restore, external };

std::string_view snapshot_reason_name(SnapshotReason reason);

// One stored version of one file.
struct Snapshot {
  std::string id;                     // decimal, unique within the index
  std::string file;                   // the caller's name for the file, compared byte for byte
  std::uint64_t time = 0;             // milliseconds since the Unix epoch
  std::uint64_t size = 0;             // bytes of the text
  SnapshotReason reason = SnapshotReason::save;
  std::optional<std::string> object;  // name in objects/

  bool operator==(const Snapshot&) const = default;
};

// The content of index.json.
struct Index {
  std::string project;  // informational only
  std::uint64_t next = 0;
  std::vector<Snapshot> entries;  // ascending time; equal times in the order added
};

// Where one project's history lives.
struct HistoryLocation {
  std::filesystem::path folder;
  std::filesystem::path project;  // canonical
  std::uint64_t limit = 209'715'200;
};

struct HistoryError {
  enum class Kind { missing, io, damaged, too_large };
  Kind kind = Kind::missing;
  std::filesystem::path path;
  std::string detail;  // the system's error text, or the JSON reader's
  std::uint64_t size = 0;   // too_large: the text's size
  std::uint64_t limit = 0;  // too_large: the history's cap

  static HistoryError missing() { return {}; }
  static HistoryError io(std::filesystem::path path, int error_number);
  static HistoryError damaged(std::filesystem::path path, std::string detail) {
    return {Kind::damaged, std::move(path), std::move(detail)};
  }

  // The text the user reads.
  std::string message() const;
};

template <class T>
using HistoryResult = Result<T, HistoryError>;

// 64-bit FNV-1a over the bytes followed by one 0xFF byte.
std::uint64_t history_hash(std::string_view bytes);

// The base name of a text's object: "{hash:016x}-{length:x}".
std::string object_base_name(std::string_view text);

// Loads index.json of `folder`; an empty index when the file doesn't exist. The file is read
// every time; its parsed form is kept for the last few folders and reused while the file
// holds exactly the text it came from.
HistoryResult<Index> history_index(const std::filesystem::path& folder);

// Stores one version and returns its entry, or the newest entry of `file` when its text is the
// same. Callers hold the history lock. A text larger than the location's limit is refused,
// so that one huge file can't push every other version out of the history.
HistoryResult<Snapshot> store_snapshot(const HistoryLocation& location, std::string_view file,
                                       std::string_view contents, SnapshotReason reason,
                                       std::uint64_t now);

// The text of one version of the index in `folder`: Missing when the entry has no object or
// its object is gone, Io with the object's path when it can't be read or isn't UTF-8.
HistoryResult<std::string> read_snapshot_text(const std::filesystem::path& folder,
                                              const Snapshot& snapshot);

// Replaces `target` through ".{name}.writing" beside it. With `flush`, the bytes and the
// rename reach stable storage before it returns.
HistoryResult<Unit> write_history_file(const std::filesystem::path& target, std::string_view bytes,
                                       bool flush = false);

// The index as stored: compact JSON, keys in their fixed order.
std::string index_json(const Index& index);
Json snapshot_json(const Snapshot& snapshot);

template <>
struct Decode<SnapshotReason> {
  static SnapshotReason from(const Json& value);
};
template <>
struct Decode<Snapshot> {
  static Snapshot from(const Json& value);
};
template <>
struct Decode<Index> {
  static Index from(const Json& value);
};

}  // namespace vask
