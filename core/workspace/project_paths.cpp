/*
 * Turns a path received from a caller into one below the project, first by its text and then
 * against the disk. resolve_project_path runs normalize_relative_path, refuses dot names,
 * canonicalises the project folder and hands the joined path to check_links_stay_inside.
 * Containment is decided by is_within, which compares names only, so both sides must be canonical
 * before its answer says anything about links. The last two functions turn paths into text for
 * keys and messages.
 */
#include "core/workspace/project_paths.hpp"

#include <limits.h>
#include <sys/stat.h>

#include <iterator>
#include <system_error>
#include <vector>

#include "core/base/utf8.hpp"

namespace vask {
namespace fs = std::filesystem;

std::string_view project_path_error_text(ProjectPathError error) {
  switch (error) {
    case ProjectPathError::NotRelative: return "expected a path relative to the project";
    case ProjectPathError::Outside: return "the path points outside the project";
    case ProjectPathError::Empty: return "the path is empty";
    case ProjectPathError::Hidden: return "names that start with a dot are hidden from the project";
    case ProjectPathError::ThroughLink: return "the path leads outside the project through a link";
    case ProjectPathError::TooLong: return "File name too long (os error 36)";
  }
  return "";
}

Result<std::string, ProjectPathError> normalize_relative_path(std::string_view path) {
  if (path.size() >= PATH_MAX) return ProjectPathError::TooLong;
  if (path.starts_with('/') || path.find('\0') != std::string_view::npos)
    return ProjectPathError::NotRelative;
  std::vector<std::string_view> names;
  std::size_t start = 0;
  // The "<=" lets a path that ends in "/" yield one last empty name, which is dropped; after the
  // final name `start` is size + 1 and the loop ends. "a//b/../c.tex" pushes a and b, pops b,
  // pushes c.tex and gives "a/c.tex".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Judged at each step rather than on the end result: "a/../../p/b.tex" is refused at its
      // second "..", even if the rest would lead back into the project.
      if (names.empty()) return ProjectPathError::Outside;
      names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  if (names.empty()) return ProjectPathError::Empty;
  std::string joined;
  for (const auto name : names) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  return joined;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    // A trailing "/" shows up as an empty last name; it doesn't make the folder longer.
    if (outer->empty() && std::next(outer) == folder.end()) break;
    if (inner == path.end() || *inner != *outer) return false;
  }
  return true;
}

std::optional<ProjectPathError> check_links_stay_inside(const fs::path& folder,
                                                        const fs::path& candidate) {
  if (candidate.native().size() >= PATH_MAX) return ProjectPathError::TooLong;
  std::error_code error;
  // The nearest part of the path that exists must lie inside the project once links are
  // followed; this also covers new files below a link to the outside. A prefix exists only
  // when every shorter one does, so the longest existing one is found by halving.
  const std::string& text = candidate.native();
  // For "/p/a/b.tex" the ends are 2, 4 and 10, that is "/p", "/p/a" and the whole path.
  std::vector<std::size_t> ends;  // where each prefix ends, shortest first
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] == '/' && text[i - 1] != '/') ends.push_back(i);
  if (text.back() != '/') ends.push_back(text.size());
  struct stat info {};
  // stat follows links, so a link whose target is missing counts as not existing here.
  auto exists = [&](std::size_t end) { return ::stat(text.substr(0, end).c_str(), &info) == 0; };
  // With "/p" and "/p/a" present and b.tex new, the middle 1 exists (low = 2), then 2 doesn't
  // (high = 2), so ends[1] gives "/p/a".
  std::size_t low = 0, high = ends.size();  // prefixes below `low` exist, from `high` on not
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (exists(ends[middle])) low = middle + 1;
    else high = middle;
  }
  if (low == 0) return ProjectPathError::ThroughLink;
  const fs::path existing = text.substr(0, ends[low - 1]);
  const fs::path real = fs::canonical(existing, error);
  if (error || !is_within(real, folder)) return ProjectPathError::ThroughLink;

  // A final link whose target is missing passes the search above through its parent.
  const auto own = fs::symlink_status(candidate, error);
  // canonical fails on a link without a target, so such a link is refused even if its target would
  // lie inside: writing through it could create a file elsewhere.
  if (!error && fs::is_symlink(own)) {
    const fs::path target = fs::canonical(candidate, error);
    if (error || !is_within(target, folder)) return ProjectPathError::ThroughLink;
  }
  return std::nullopt;
}

Result<fs::path, ProjectPathError> resolve_project_path(const fs::path& project,
                                                        std::string_view path) {
  auto normalized = normalize_relative_path(path);
  if (!normalized) return normalized.error();
  const fs::path relative(*normalized);
  // Runs on the normalised names, so "./a.tex" passes while "a/.git/x" is refused.
  for (const auto& name : relative) {
    if (name.native().starts_with('.')) return ProjectPathError::Hidden;
  }

  std::error_code error;
  const fs::path folder = fs::canonical(project, error);
  if (error) return ProjectPathError::ThroughLink;
  const fs::path candidate = folder / relative;

  if (auto refused = check_links_stay_inside(folder, candidate)) return *refused;
  return candidate;
}

std::string relative_slash_path(const fs::path& path) {
  std::string out;
  for (const auto& name : path) {
    const std::string& text = name.native();
    // Dropping ".." and replacing invalid bytes loses information, so the result may not open the
    // file it came from.
    if (text.empty() || text == "/" || text == "." || text == "..") continue;
    if (!out.empty()) out += '/';
    out += to_utf8_lossy(text);
  }
  return out;
}

std::string display_project_path(const fs::path& canonical_folder, const fs::path& resolved) {
  // Without this test "/home/q/a.tex" seen from "/home/p" would become "../q/a.tex" and then
  // "q/a.tex", which reads like a file of the project.
  if (!is_within(resolved, canonical_folder)) return relative_slash_path(resolved);
  return relative_slash_path(resolved.lexically_relative(canonical_folder));
}

}  // namespace vask
