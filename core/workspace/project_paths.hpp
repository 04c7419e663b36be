// Project-relative paths: the lexical check every project command runs on a path it is given,
// and the stricter check against the disk that keeps links from leading out of the project.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace vask {

// Why a project-relative path was refused, in the order callers test for them.
enum class ProjectPathError {
  NotRelative,  // the path is absolute
  Outside,      // a ".." climbs above the project folder
  Empty,        // nothing is left after normalising
  Hidden,       // a name starts with "." (resolve_project_path only)
  ThroughLink,  // a link leads out of the project (resolve_project_path only)
  TooLong,      // longer than the system takes for a path (PATH_MAX)
};

// The reason callers show: lower case, no final full stop.
std::string_view project_path_error_text(ProjectPathError error);

// Lexical check, no disk access: "/" is the only separator, empty names and "." are dropped,
// ".." removes the previous name. The result is one or more names joined by "/". A path
// holding a NUL byte is refused as NotRelative: the system could only see a cut-off prefix of
// it, which may end in "..". A path of PATH_MAX bytes or more is refused before it is read.
Result<std::string, ProjectPathError> normalize_relative_path(std::string_view path);

// Full check: normalises, refuses hidden names, canonicalises `project` and makes sure that
// neither the nearest existing part of the path nor a final link leads out of the project.
// The result is the canonical folder joined with the normalised path; a link inside the
// project keeps its own name.
Result<std::filesystem::path, ProjectPathError> resolve_project_path(
    const std::filesystem::path& project, std::string_view path);

// The link checks of resolve_project_path on a path already joined to the canonical folder:
// the nearest existing part of `candidate` must lie inside the folder once links are followed,
// and so must a link at `candidate` itself. nullopt when both hold.
std::optional<ProjectPathError> check_links_stay_inside(const std::filesystem::path& canonical_folder,
                                                        const std::filesystem::path& candidate);

// True when `path` equals `folder` or lies below it, compared name by name ("/p/projectx" is
// not below "/p/project"). Neither path is touched on disk.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The path's plain names ("/", "." and ".." dropped), each made valid UTF-8 with U+FFFD, joined
// by "/"; "" when no plain name is left. Never touches the disk.
std::string relative_slash_path(const std::filesystem::path& path);

// How messages show a resolved path: relative to the canonical folder when it lies below it,
// else the whole path, both written by relative_slash_path.
std::string display_project_path(const std::filesystem::path& canonical_folder,
                                 const std::filesystem::path& resolved);

}  // namespace vask
