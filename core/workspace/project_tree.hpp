// The walk behind the file tree: every file and folder of a project that the tree shows, in the
// order the system lists them, bounded in size and depth.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/json/decode.hpp"

namespace vask {

struct TreeEntry {
  std::string path;  // relative to the project, "/" between names
  bool folder = false;

  bool operator==(const TreeEntry&) const = default;
};

Json to_json(const TreeEntry& entry);

inline constexpr std::size_t tree_entry_limit = 20000;
// Folders with this depth or less are entered; the project's own entries have depth 0.
inline constexpr unsigned tree_walk_depth = 7;

// Appends the entries under `folder` to `list`, paths relative to `root`. Leaves out hidden
// names, "target" and "node_modules" everywhere, a top-level "research" folder, build
// artefacts, links to folders and special files; a link to a file is listed as a file. Stops
// quietly at tree_entry_limit entries. Fails with the error of a folder that can't be read.
std::error_code walk_project_files(const std::filesystem::path& folder, const std::filesystem::path& root,
                                   unsigned depth, std::vector<TreeEntry>& list);

}  // namespace vask
