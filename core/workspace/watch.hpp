// The project tree: an in-memory record of the project folder's entries with the stamps that
// tell whether one changed, and the comparison that turns reported paths into changes.
// Plain functions; the watcher thread owns the tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json/decode.hpp"
#include "core/base/result.hpp"

namespace vask::watch {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct ModifiedTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const ModifiedTime&) const = default;
};

struct EntryStamp {
  std::optional<FileIdentity> identity;
  std::optional<ModifiedTime> modified;  // absent for folders
  std::uint64_t size = 0;                // 0 for folders
  bool folder = false;
};

// Keys: names below the root joined by "/", ordered by bytes so that a path and everything
// below it form one key range.
using TreeEntries = std::map<std::string, EntryStamp>;

struct ProjectTree {
  std::filesystem::path root_dir;  // canonical
  TreeEntries entries;
};

enum class ProjectChangeKind { created, modified, removed, renamed };

std::string_view project_change_kind_name(ProjectChangeKind kind);

struct ProjectChange {
  std::string path;
  ProjectChangeKind kind = ProjectChangeKind::modified;
  bool folder = false;              // is, or for a removal was, a folder
  std::optional<std::string> from;  // renamed only

  bool operator==(const ProjectChange&) const = default;
};

// {"path", "kind", "folder", "from"}
Json to_json(const ProjectChange& change);

// The verdict on one reported path.
struct PathClass {
  enum class Kind { Ignored, Repository, Project };
  Kind kind = Kind::Ignored;
  std::string path;  // Project only; "" is the project folder itself

  bool operator==(const PathClass&) const = default;
};

// Limits of one scan: entries kept, and folder levels entered below the start (entries with
// up to nine names are recorded).
inline constexpr std::size_t tree_entry_limit = 20000;
inline constexpr unsigned tree_depth_limit = 8;

// Names that never enter the tree, at any depth: hidden names, "target", "node_modules" and
// names ending in "~". Build artefacts are kept out as files only.
bool is_never_recorded(std::string_view name);

// The path's status with links followed.
Result<EntryStamp, std::error_code> read_entry_metadata(const std::filesystem::path& path);

// Adds the entries below root/prefix to `entries`, in the system's listing order, stopping at
// tree_entry_limit entries. Folders and entries that can't be read are skipped silently.
void scan_project_tree(const std::filesystem::path& root, std::string_view prefix,
                       unsigned depth, TreeEntries& entries);

// What a reported (absolute) path means for the project: nothing, a version-control change
// inside .git, or a project path to look at again.
PathClass classify_watch_path(const std::filesystem::path& root,
                              const std::filesystem::path& path);

// Looks again at the dirty paths (the empty path: the whole tree), updates the tree and
// returns the changes sorted by path, with renames paired by identity.
std::vector<ProjectChange> diff_project_tree(ProjectTree& tree, const std::set<std::string>& dirty);

}  // namespace vask::watch
