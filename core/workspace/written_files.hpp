// The record of bytes the program itself wrote (or the watcher last saw) at project paths, so
// that the watcher can tell the editor's own saves from changes made by other programs.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/workspace/watch.hpp"

namespace vask::watch {

struct WrittenFiles {
  std::mutex lock;
  std::map<std::string, Sha256Digest> records;  // project-relative path -> digest; under lock
  // Paths whose creation with the recorded bytes isn't reported either; under lock.
  std::set<std::string> quiet_when_created;
};

// Stores the digest of `bytes` as the record of `key`, replacing an earlier one. With
// `quiet_when_created`, a file the write creates isn't reported as created (writers whose
// window follows its own files); otherwise new files still arrive, so views of the tree see them.
void record_written_bytes(WrittenFiles& written, const std::string& key, std::string_view bytes,
                          bool quiet_when_created = false);

// Drops from `changes` the modifications whose file holds exactly the recorded bytes (and such
// creations, for quiet records), and keeps the record in step: removals forget it, renames
// carry it along, other bytes replace it.
// Files without a record are never read. Takes the record's lock for the whole pass.
void drop_own_writes(const std::filesystem::path& root, WrittenFiles& written,
                     std::vector<ProjectChange>& changes);

}  // namespace vask::watch
