/*
 * Keeps a picture of the project as a map from "/"-joined paths to stamps, and works out what
 * changed between two looks at the disk. scan_project_tree fills the map, classify_watch_path
 * decides which reported paths count, and diff_project_tree reads the dirty parts again, puts them
 * into the tree and compares old with new. The scan, the classification and the single-path look
 * in fresh_look have to agree on names and depth; otherwise entries would appear or vanish
 * depending on which of them saw the path.
 */
#include "core/workspace/watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "core/workspace/project.hpp"
#include "core/workspace/project_paths.hpp"
#include "core/base/utf8.hpp"

namespace vask::watch {
namespace fs = std::filesystem;

std::string_view project_change_kind_name(ProjectChangeKind kind) {
  switch (kind) {
    case ProjectChangeKind::created: return "created";
    case ProjectChangeKind::modified: return "modified";
    case ProjectChangeKind::removed: return "removed";
    case ProjectChangeKind::renamed: return "renamed";
  }
  return "";
}

Json to_json(const ProjectChange& change) {
  return Json{{"path", change.path},
              {"kind", project_change_kind_name(change.kind)},
              {"folder", change.folder},
              {"from", change.from ? Json(*change.from) : Json(nullptr)}};
}

bool is_never_recorded(std::string_view name) {
  return name.starts_with('.') || name == "target" || name == "node_modules" ||
         name.ends_with('~');
}

namespace {

EntryStamp stamp_of(const struct stat& info) {
  EntryStamp stamp;
  stamp.identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                static_cast<std::uint64_t>(info.st_ino)};
  stamp.folder = S_ISDIR(info.st_mode);
  // A folder's size and time change whenever entries come and go inside it, so they are left out
  // and the folder is known by its identity alone.
  if (!stamp.folder) {
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    // A time with nanoseconds outside 0 to 999999999 stays unset, which same_file treats as
    // unknown.
    if (info.st_mtim.tv_nsec >= 0 && info.st_mtim.tv_nsec < 1000000000)
      stamp.modified = ModifiedTime{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                                    static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  }
  return stamp;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Folders a scan has entered, by device and inode: a folder reached a second time (a bind
// mount of the project inside itself) is not read again.
using EnteredFolders = std::set<std::pair<dev_t, ino_t>>;

// The entry's own status, or its target's when it is a link to something that is not a folder.
// False for entries to leave out: unreadable ones and links to folders, which are not followed.
bool entry_status(int dir_fd, const char* name, struct stat& info) {
  if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(info.st_mode)) return true;
  // A link to a file takes the stamp of its target, so an edit of the target shows as a change of
  // the link. A link without a target fails here and is left out.
  return fstatat(dir_fd, name, &info, 0) == 0 && !S_ISDIR(info.st_mode);
}

// Returns false once the entry limit is reached, so that enclosing calls stop too.
bool scan_folder(const fs::path& folder, const std::string& prefix, unsigned depth, TreeEntries& entries,
                 EnteredFolders& entered) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  // A folder that can't be opened counts as empty: its own entry stays and the scan goes on with
  // its siblings.
  if (!dir) return true;
  struct stat own {};
  if (fstat(dirfd(dir.get()), &own) != 0 || !entered.emplace(own.st_dev, own.st_ino).second) return true;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entries.size() >= tree_entry_limit) return false;
    if (is_never_recorded(name)) continue;
    struct stat info {};
    if (!entry_status(dirfd(dir.get()), entry->d_name, info)) continue;
    const EntryStamp stamp = stamp_of(info);
    if (!stamp.folder && is_build_artifact_name(name)) continue;
    const std::string shown = to_utf8_lossy(name);
    const std::string key = prefix.empty() ? shown : prefix + "/" + shown;
    // Two names that differ only in invalid bytes can share one key; the one read last is kept.
    entries.insert_or_assign(key, stamp);
    if (stamp.folder && depth < tree_depth_limit) {
      // The path on disk is built from the raw name and the key from the cleaned one, so a folder
      // with invalid bytes in its name can still be opened.
      if (!scan_folder(folder / std::string(name), key, depth + 1, entries, entered)) return false;
    }
  }
  return true;
}

bool scan_folder(const fs::path& folder, const std::string& prefix, unsigned depth, TreeEntries& entries) {
  EnteredFolders entered;
  return scan_folder(folder, prefix, depth, entries, entered);
}

std::size_t component_count(std::string_view key) {
  return static_cast<std::size_t>(std::count(key.begin(), key.end(), '/')) + 1;
}

std::string_view last_component(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

// Every key at or below `p`: the key itself and the range of keys beginning with p + "/"
// ('0' follows '/' in byte order).
template <class Visit>
void for_each_at_or_below(const TreeEntries& entries, const std::string& p, Visit visit) {
  if (p.empty()) {
    for (const auto& entry : entries) visit(entry);
    return;
  }
  // The key itself needs its own lookup because others may sort between it and its contents: "a-b"
  // and "a.tex" come after "a" but before "a/b.tex".
  if (const auto it = entries.find(p); it != entries.end()) visit(*it);
  const auto end = entries.lower_bound(p + "0");
  for (auto it = entries.lower_bound(p + "/"); it != end; ++it) visit(*it);
}

TreeEntries fresh_look(const fs::path& root, const std::string& p) {
  TreeEntries part;
  if (p.empty()) {
    scan_folder(root, "", 0, part);
    return part;
  }
  // A path of n names has depth n - 1 in the scan, so "a/b.tex" has n = 2 and depth 1. The limits
  // below therefore admit exactly the depths a full scan records.
  const std::size_t n = component_count(p);
  if (n > tree_depth_limit + 1) return part;
  struct stat own {};
  // Tested before reading the metadata, which follows links and would report a link to a folder as
  // a plain folder.
  if (lstat((root / p).c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
    struct stat target {};
    if (stat((root / p).c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return part;
  }
  const auto stamp = read_entry_metadata(root / p);
  // A path that is gone gives an empty part, which the comparison turns into removals.
  if (!stamp.ok()) return part;
  if (!stamp->folder && is_build_artifact_name(last_component(p))) return part;
  part.emplace(p, *stamp);
  if (stamp->folder && n <= tree_depth_limit) scan_folder(root / p, p, static_cast<unsigned>(n), part);
  return part;
}

bool same_file(const EntryStamp& removed, const EntryStamp& created) {
  // When both identities are known they decide alone; equal size and time serve only as a
  // substitute, and both times must then be known.
  if (removed.identity && created.identity) return *removed.identity == *created.identity;
  return removed.size == created.size && removed.modified && created.modified &&
         *removed.modified == *created.modified;
}

// One end of a possible rename. `paired` keeps an entry from being used for two renames and from
// being reported again as created or removed.
struct Candidate {
  std::string path;
  EntryStamp stamp;
  bool paired = false;
};

}  // namespace

Result<EntryStamp, std::error_code> read_entry_metadata(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::error_code(errno, std::system_category());
  return stamp_of(info);
}

void scan_project_tree(const fs::path& root, std::string_view prefix, unsigned depth,
                       TreeEntries& entries) {
  const std::string key(prefix);
  scan_folder(key.empty() ? root : root / key, key, depth, entries);
}

PathClass classify_watch_path(const fs::path& root, const fs::path& path) {
  if (!is_within(path, root)) return {};
  std::vector<std::string> names;
  const fs::path below = path.lexically_relative(root);
  for (const auto& name : below) {
    const std::string& text = name.native();
    if (text.empty() || text == "." || text == "/") continue;
    names.push_back(to_utf8_lossy(text));
  }
  // A report on the project folder itself yields the empty path, which makes the next comparison
  // cover the whole tree.
  if (names.empty()) return {PathClass::Kind::Project, ""};
  if (names.front() == ".git") {
    static const std::set<std::string, std::less<>> quiet = {"lfs", "logs", "hooks", "objects"};
    if (names.size() > 1 && quiet.contains(names[1])) return {};
    // Passes over .git/index.lock while .git/index still counts as a repository change.
    if (names.back().ends_with(".lock")) return {};
    return {PathClass::Kind::Repository, ""};
  }
  for (const auto& name : names) {
    if (is_never_recorded(name)) return {};
  }
  // Only the last name is tested, since the scan too applies this rule to files and still enters
  // folders with such names.
  if (is_build_artifact_name(names.back())) return {};
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  return {PathClass::Kind::Project, joined};
}

std::vector<ProjectChange> diff_project_tree(ProjectTree& tree, const std::set<std::string>& dirty) {
  // 1. Work paths: the top-most dirty paths.
  std::vector<std::string> work;
  if (dirty.contains("")) {
    work.push_back("");
  } else {
    // With "a", "a/b/c.tex" and "d/e.tex" dirty, the second is covered by "a" and the work paths
    // are "a" and "d/e.tex". Overlapping paths would put entries into the walks twice and report
    // them twice.
    for (const auto& p : dirty) {
      bool covered = false;
      for (std::size_t slash = p.find('/'); slash != std::string::npos && !covered;
           slash = p.find('/', slash + 1))
        covered = dirty.contains(p.substr(0, slash));
      if (!covered) work.push_back(p);
    }
  }

  // 2. Old and new parts, each walked in work-path order, then key order.
  std::vector<std::pair<std::string, EntryStamp>> old_walk, new_walk;
  TreeEntries old_parts, new_parts;
  for (const auto& p : work) {
    // The old entries are copied because step 3 erases them from the tree; the vectors keep the
    // order for the comparison and the maps serve the lookups.
    for_each_at_or_below(tree.entries, p, [&](const auto& entry) {
      old_walk.push_back(entry);
      old_parts.insert(entry);
    });
    for (auto& entry : fresh_look(tree.root_dir, p)) {
      new_walk.push_back(entry);
      new_parts.insert(entry);
    }
  }

  // 3. The tree takes the new parts in place of the old.
  for (const auto& [key, stamp] : old_walk) tree.entries.erase(key);
  // Must follow the erasing, or keys present in both parts would be lost.
  for (const auto& [key, stamp] : new_walk) tree.entries.insert_or_assign(key, stamp);

  // 4. Compare.
  std::vector<ProjectChange> changes;
  std::vector<Candidate> created, removed;
  for (const auto& [key, stamp] : new_walk) {
    const auto old = old_parts.find(key);
    if (old == old_parts.end()) {
      created.push_back({key, stamp});
    } else if (old->second.folder != stamp.folder) {
      // A file that became a folder, or the reverse, counts as a removal and a creation at the
      // same path, and either half may still become part of a rename.
      removed.push_back({key, old->second});
      created.push_back({key, stamp});
    } else if (!stamp.folder) {
      const EntryStamp& before = old->second;
      // A new identity is enough, so a file replaced by another of the same size and time is still
      // reported.
      if (before.size != stamp.size || before.modified != stamp.modified ||
          before.identity != stamp.identity)
        changes.push_back({key, ProjectChangeKind::modified, false, std::nullopt});
    }
  }
  for (const auto& [key, stamp] : old_walk) {
    if (!new_parts.contains(key)) removed.push_back({key, stamp});
  }

  // 5. Folder renames by identity.
  std::vector<std::pair<std::string, std::string>> folder_pairs;
  for (auto& gone : removed) {
    // Folders have no size or time to compare, so without an identity they stay a removal and a
    // creation.
    if (!gone.stamp.folder || !gone.stamp.identity) continue;
    for (auto& made : created) {
      if (made.paired || !made.stamp.folder || !made.stamp.identity) continue;
      if (*made.stamp.identity != *gone.stamp.identity) continue;
      gone.paired = made.paired = true;
      folder_pairs.emplace_back(gone.path, made.path);
      break;
    }
  }

  // 6. File renames; moves inside a renamed folder are told by the folder's change.
  for (auto& gone : removed) {
    if (gone.paired || gone.stamp.folder) continue;
    Candidate* chosen = nullptr;
    for (auto& made : created) {
      if (made.paired || made.stamp.folder || !same_file(gone.stamp, made.stamp)) continue;
      // The first match is only a fallback; one with the same last name wins and ends the search.
      // Several can match, for instance hard links that share an identity: for a vanished "a.tex",
      // "b/a.tex" is preferred to "b/x.tex".
      if (!chosen) chosen = &made;
      if (last_component(made.path) == last_component(gone.path)) {
        chosen = &made;
        break;
      }
    }
    if (!chosen) continue;
    gone.paired = chosen->paired = true;
    // When "old" becomes "new", "old/a.tex" pairs with "new/a.tex"; both have "a.tex" left after
    // the folder names, so no change is added. If it became "new/b.tex", the rest would differ and
    // the rename would be reported too.
    const bool inside_folder_move =
        std::any_of(folder_pairs.begin(), folder_pairs.end(), [&](const auto& pair) {
          const std::string from = pair.first + "/", to = pair.second + "/";
          return gone.path.starts_with(from) && chosen->path.starts_with(to) &&
                 gone.path.substr(from.size()) == chosen->path.substr(to.size());
        });
    if (!inside_folder_move)
      changes.push_back({chosen->path, ProjectChangeKind::renamed, false, gone.path});
  }

  // 7. Folder renames, then what stayed unpaired.
  for (const auto& [from, to] : folder_pairs)
    changes.push_back({to, ProjectChangeKind::renamed, true, from});
  for (const auto& made : created) {
    if (!made.paired) changes.push_back({made.path, ProjectChangeKind::created, made.stamp.folder, std::nullopt});
  }
  for (const auto& gone : removed) {
    if (!gone.paired) changes.push_back({gone.path, ProjectChangeKind::removed, gone.stamp.folder, std::nullopt});
  }

  // 8. By path, then by from (absent first); equal keys keep their order.
  std::stable_sort(changes.begin(), changes.end(), [](const ProjectChange& a, const ProjectChange& b) {
    // A path that changed between file and folder can appear twice without a `from`; the stable
    // sort then leaves its creation ahead of its removal, as step 7 added them.
    if (a.path != b.path) return a.path < b.path;
    if (a.from.has_value() != b.from.has_value()) return !a.from.has_value();
    return a.from.value_or("") < b.from.value_or("");
  });
  return changes;
}

}  // namespace vask::watch
