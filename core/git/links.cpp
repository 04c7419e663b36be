/*
 * Climbs from a path to its nearest existing ancestor; symlink_status counts a dangling link as
 * existing, so canonical() then fails on it and the answer is true.
 */
#include "core/git/links.hpp"

#include "core/workspace/project_paths.hpp"

namespace vask::git {

bool leads_outside(const std::filesystem::path& project, const std::filesystem::path& path) {
  std::filesystem::path probe = path;
  std::error_code error;
  while (!std::filesystem::exists(std::filesystem::symlink_status(probe, error)) && probe != project &&
         probe.has_relative_path())
    probe = probe.parent_path();
  const std::filesystem::path real = std::filesystem::canonical(probe, error);
  return error || !is_within(real, project);
}

}  // namespace vask::git
