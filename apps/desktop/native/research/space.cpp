/*
 * Turns a path into a ResearchSpace, first comparing it as text with the library folder and
 * otherwise canonicalising it and treating it as a project folder. The one-argument overload feeds
 * the remembered library folder into the two-argument one, so until that folder is remembered,
 * paths resolve as projects. The slot is shared behind a mutex and keeps the first value it is
 * given.
 */
#include "apps/desktop/native/research/space.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace vask {
namespace {

std::mutex library_lock;
std::optional<std::filesystem::path> library_slot;

// Path components with empty ones (doubled or trailing separators) left out.
std::vector<std::string> components(const std::string& path) {
  // "/a//b/" becomes "/", "a", "b"; "." and ".." stay as ordinary components.
  std::vector<std::string> out;
  if (!path.empty() && path.front() == '/') out.emplace_back("/");
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> remembered_library_folder() {
  std::lock_guard lock(library_lock);
  return library_slot;
}

void remember_library_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(library_lock);
  if (!library_slot) library_slot = folder;
}

Result<ResearchSpace, std::string> resolve_research_space(const std::string& space_path,
                                                          const std::optional<std::filesystem::path>& library) {
  if (library && !space_path.empty() && components(space_path) == components(library->string())) {
    struct stat info {};
    // A library folder that doesn't exist yet is accepted, since a failing stat passes; only an
    // existing non-directory is refused.
    if (::stat(space_path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return space_path + " isn't a folder.";
    const std::filesystem::path root(space_path);
    return ResearchSpace{root, root / ".vask", true};
  }
  char resolved[PATH_MAX];
  // realpath needs an existing path, so a missing or empty one ends here with the system's reason.
  if (::realpath(space_path.c_str(), resolved) == nullptr) return space_path + ": " + std::strerror(errno);
  const std::string canonical(resolved);
  struct stat info {};
  if (::stat(canonical.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return canonical + " isn't a folder.";
  const std::filesystem::path root(canonical);
  return ResearchSpace{root / "research", root / ".vask", false};
}

Result<ResearchSpace, std::string> resolve_research_space(const std::string& space_path) {
  return resolve_research_space(space_path, remembered_library_folder());
}

}  // namespace vask
