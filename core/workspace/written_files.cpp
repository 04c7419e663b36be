/*
 * Remembers what was written as SHA-256 digests and filters batches of changes against them.
 * record_written_bytes files a digest under its path, and drop_own_writes later hashes the file on
 * disk and compares. Both work on one WrittenFiles, whose lock guards the digests and the quiet
 * set together.
 */
#include "core/workspace/written_files.hpp"

#include <optional>

#include "core/base/file_io.hpp"

namespace vask::watch {
namespace fs = std::filesystem;

void record_written_bytes(WrittenFiles& written, const std::string& key, std::string_view bytes,
                          bool quiet_when_created) {
  // Hashed before locking, so a large buffer doesn't hold up a running drop_own_writes.
  const Sha256Digest digest = sha256(bytes);
  std::lock_guard guard(written.lock);
  written.records.insert_or_assign(key, digest);
  if (quiet_when_created) written.quiet_when_created.insert(key);
  else written.quiet_when_created.erase(key);
}

namespace {

std::optional<std::string> read_whole(const fs::path& path) {
  return read_file_if_readable(path);
}

}  // namespace

void drop_own_writes(const fs::path& root, WrittenFiles& written,
                     std::vector<ProjectChange>& changes) {
  std::lock_guard guard(written.lock);
  auto& records = written.records;
  std::vector<ProjectChange> kept;
  kept.reserve(changes.size());
  for (auto& change : changes) {
    if (change.folder) {
      kept.push_back(std::move(change));
      continue;
    }
    if (change.kind == ProjectChangeKind::removed) {
      records.erase(change.path);
      written.quiet_when_created.erase(change.path);
      kept.push_back(std::move(change));
      continue;
    }
    // The record moves before the lookup below, which searches under the new path.
    if (change.kind == ProjectChangeKind::renamed && change.from) {
      if (auto node = records.extract(*change.from)) {
        node.key() = change.path;
        records.insert_or_assign(change.path, node.mapped());
      }
    }
    const auto record = records.find(change.path);
    if (record != records.end()) {
      if (const auto bytes = read_whole(root / change.path)) {
        const Sha256Digest digest = sha256(*bytes);
        // The test of the kind comes first, so only a creation uses up the quiet mark, even if the
        // digests then differ.
        const bool quiet = change.kind == ProjectChangeKind::created && written.quiet_when_created.erase(change.path) > 0;
        if ((change.kind == ProjectChangeKind::modified || quiet) && digest == record->second) continue;
        record->second = digest;
      }
    }
    kept.push_back(std::move(change));
  }
  changes = std::move(kept);
}

}  // namespace vask::watch
