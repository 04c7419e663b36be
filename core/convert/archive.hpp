// Archives that come from outside: their kind told from the first bytes, entry names checked
// before anything is written, and entries written under a size bound. Reading the formats is
// libarchive's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/result.hpp"

struct archive;

namespace vask {

enum class ArchiveKind { zip, tar, tar_gz, gzip };

enum class ArchiveErrorKind {
  new_project,
  not_an_archive,
  damaged,
  unsafe_path,
  link,
  password_protected,
  compiled_pdf,
  too_large,
  too_many_files,
  empty,
  file_system,
};

struct ArchiveError {
  ArchiveErrorKind kind = ArchiveErrorKind::damaged;
  std::string name;            // unsafe_path, link: the entry name as stored
  std::filesystem::path path;  // file_system
  int system_error = 0;        // file_system
  std::string message;         // new_project: its text; damaged: the reader's description

  static ArchiveError of(ArchiveErrorKind kind) { return ArchiveError{kind, {}, {}, 0, {}}; }
};

// The file-system kind, with a copy of the path.
ArchiveError path_error_with_cause(const std::filesystem::path& path, int error_number);

// Reads at most 512 bytes (and, for gzip, decompresses at most 512).
Result<ArchiveKind, ArchiveError> sniff_archive(const std::filesystem::path& path);

// The entry's path relative to an extraction folder; nullopt when it names no file.
Result<std::optional<std::filesystem::path>, ArchiveError> safe_entry_path(const std::string& name);

inline constexpr std::uint64_t kArchiveEntryLimit = 524288000;  // 500 MiB

// Writes the current entry of `reader` to `destination` (created or truncated, never its
// folders). More than `limit` bytes is too large; the file stays as written.
Result<Unit, ArchiveError> write_archive_entry(struct archive* reader, const std::filesystem::path& destination,
                                               std::uint64_t limit = kArchiveEntryLimit);

}  // namespace vask
