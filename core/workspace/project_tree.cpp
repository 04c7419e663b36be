/*
 * Walks a project folder by recursion and collects the entries the file tree shows. Every level
 * appends to the same list, which therefore carries the size limit across the whole walk, and each
 * folder is listed ahead of its contents.
 */
#include "core/workspace/project_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/workspace/project.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {
namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Json to_json(const TreeEntry& entry) { return Json{{"path", entry.path}, {"folder", entry.folder}}; }

std::error_code walk_project_files(const std::filesystem::path& folder, const std::filesystem::path& root,
                                   unsigned depth, std::vector<TreeEntry>& list) {
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return {errno, std::generic_category()};
  // A failed read ends the listing of this folder, as an entry that can't be read is skipped.
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // This ends only the current level without an error; an enclosing call stops when it meets its
    // next entry and finds the list still full.
    if (list.size() >= tree_entry_limit) return {};
    if (name.starts_with('.') || name == "target" || name == "node_modules") continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (depth == 0 && name == "research" && S_ISDIR(info.st_mode)) continue;
    const std::filesystem::path path = folder / name;
    std::string relative = relative_slash_path(path.lexically_relative(root));
    if (S_ISDIR(info.st_mode)) {
      list.push_back({std::move(relative), true});
      // A folder at depth 7 is entered and its entries are listed at depth 8; a folder among those
      // is listed but not entered.
      if (depth <= tree_walk_depth) {
        // An error below ends the whole walk, and what was listed so far stays in `list`.
        if (auto error = walk_project_files(path, root, depth + 1, list)) return error;
      }
    } else if (S_ISREG(info.st_mode)) {
      if (!is_build_artifact_name(name)) list.push_back({std::move(relative), false});
    } else if (S_ISLNK(info.st_mode)) {
      // Links to folders are not entered, so a link to a parent can't make the walk go round.
      struct stat target {};
      if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode) && !is_build_artifact_name(name))
        list.push_back({std::move(relative), false});
    }
  }
  return {};
}

}  // namespace vask
